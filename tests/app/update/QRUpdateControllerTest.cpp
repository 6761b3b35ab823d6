// The update check against a local HTTPS service: each answer the service may give (a newer
// version, the same one, an unreadable answer, none in time) brings the right alert, or none for
// the quiet automatic check; a download lands whole inside its folder, under a plain name, with
// or without an announced length, and a failed or cancelled one leaves nothing behind.
#include "LocalUpdateService.h"
#include "QStringPrinting.h"
#include "TestWait.h"
#include "update/QRArchiveDownload.h"
#include "update/QRNewVersionLoader.h"
#include "update/QRUpdateController.h"
#include "update/QRUpdateService.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The array starts uninitialized and the loop sets each byte to a value from 0 to 255. Zeros and
// line ends can therefore occur, and a download that treated the archive as text would not compare
// equal.
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

QVariantMap answer(int revision, const QString& archiveName = QStringLiteral("Quor-1.0.tar.gz"))
{
    QVariantMap map{{QStringLiteral("Revision"), revision}, {QStringLiteral("Version"), QStringLiteral("1.0")}};
    // Only a null name leaves the key out. A blank name such as " " is not null and is sent as it
    // is, which lets a test tell a missing name from an empty-looking one.
    if (!archiveName.isNull())
        map.insert(QStringLiteral("ArchiveName"), archiveName);
    return map;
}

// Gives each test its own service, home directory and random archive. A test calls make() to get a
// controller for one base URL, then check() to run one check to its end, and then looks at the
// alert, the announced lines and the download folder. make() must come before check() and
// answerOffer(), which both use the current controller.
class QRUpdateControllerTest : public testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        ASSERT_TRUE(service.start(&why)) << why.toStdString();
        // The download folder is a subdirectory of home, so a file that climbs out of it by one
        // level would show up in home. The fixture only names the folder and does not create it.
        folder = home.filePath(QStringLiteral("Desktop"));
        archive = randomBytes(150000);
        // The two answers differ in their revision alone: 213 is expected to be offered as new,
        // while 212 is expected to count as the current version.
        ASSERT_TRUE(service.writeAnswer(QStringLiteral("newer"), answer(213)));
        ASSERT_TRUE(service.writeFile(QStringLiteral("newer"), QStringLiteral("Quor-1.0.tar.gz"), archive));
        ASSERT_TRUE(service.writeAnswer(QStringLiteral("same"), answer(212)));
        // Written as raw bytes under the name "version", because writeAnswer() could only produce
        // a well-formed property list.
        ASSERT_TRUE(service.writeFile(QStringLiteral("malformed"), QStringLiteral("version"),
                                      "<html><body>Moved</body></html>"));
        ASSERT_TRUE(service.writeAnswer(QStringLiteral("norevision"), {{QStringLiteral("Version"), QStringLiteral("1.0")}}));
    }
    void TearDown() override
    {
        // The loader is reached through a static accessor and belongs to no fixture member, so one
        // still open would carry over into the next test. Deleting null is fine when none is open.
        delete QRNewVersionLoader::current();
        controller.reset();
    }

    // A controller asking base, its announced lines kept. A service that is to stall is given up
    // on after a short time; the others get the usual time, which a busy machine needs.
    QRUpdateController& make(const QString& base, bool stalls = false)
    {
        // The controller gets a function that reads this member when it is called, not a copy of
        // the address, so the member is set before the controller exists.
        baseURL = base;
        announced.clear();
        // This replaces the controller of an earlier make(), and with it goes any reference that
        // call returned. Spies on the controller must therefore be created after make().
        controller = std::make_unique<QRUpdateController>(
            nullptr, [this] { return baseURL; }, [this](const QString& line) { announced.append(line); });
        controller->setDownloadFolder(folder);
        if (stalls)
            controller->setTimeout(1500);
        return *controller;
    }
    // Runs one check and waits for its end.
    bool check(bool manual)
    {
        // The spy is in place before the check starts, so an end that is signalled during the call
        // itself is counted too.
        QSignalSpy ended(controller.get(), &QRUpdateController::checkEnded);
        manual ? controller->checkForUpdatesAction() : controller->checkForUpdates();
        return waitUntil([&] { return ended.count() > 0; }, 30000);
    }
    // Answers the open "New version detected" alert with the button titled button.
    void answerOffer(const QString& button)
    {
        QMessageBox* box = controller->openAlert();
        ASSERT_TRUE(box);
        ASSERT_EQ(box->windowTitle(), QStringLiteral("New version detected"));
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == button) {
                // Returns at once, because the click closes the box and neither it nor its buttons
                // should be used afterwards.
                b->click();
                return;
            }
        }
        FAIL() << "no button " << button.toStdString();
    }
    QStringList folderEntries() const
    {
        // Hidden entries are included so that a partial file under a dot name would be noticed. A
        // folder that does not exist gives an empty list, the same as an empty one.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    QByteArray readFile(const QString& path) const
    {
        QFile file(path);
        // A file that cannot be opened reads as empty, which never equals the 150000 bytes of the
        // archive, so a missing download fails the comparison.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    LocalUpdateService service;
    QTemporaryDir home;
    QString folder;
    QByteArray archive;
    QString baseURL;
    QStringList announced;
    std::unique_ptr<QRUpdateController> controller;
};

} // namespace

// Each case runs twice on the same controller, first as the automatic check and then as the manual
// one. Only the newer version may open an alert both times; the other outcomes are reported to the
// manual check alone.
TEST_F(QRUpdateControllerTest, EachAnswerBringsItsAlert)
{
    struct Case {
        const char* caseName;
        const char* mode;
        const char* automaticTitle; // "" : the automatic check shows nothing
        const char* manualTitle;
        const char* manualTextHas;
    };
    // The case name picks the files and the mode picks how they are served, so "newer" can appear
    // both as a good answer and as one that stalls. Nothing is written for "missing".
    const Case cases[] = {
        {"newer", "ok", "New version detected", "New version detected", "A new version of Quor (1.0) is available"},
        {"same", "ok", "", "No new version detected", "Your current version of Quor is the latest available."},
        {"malformed", "ok", "", "Unable to check for updates", "cannot be read"},
        {"norevision", "ok", "", "Unable to check for updates", "no Revision"},
        {"missing", "ok", "", "Unable to check for updates", "gave no answer"},      // a 404
        {"newer", "stall", "", "Unable to check for updates", "gave no answer"},     // the time-out
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.caseName) + " " + c.mode);
        make(service.baseURL(QString::fromUtf8(c.caseName), QString::fromUtf8(c.mode)), qstrcmp(c.mode, "stall") == 0);
        ASSERT_TRUE(check(false));
        QMessageBox* box = controller->openAlert();
        // A null QString equals an empty one, so no box at all matches the "" in the table.
        EXPECT_EQ(box ? box->windowTitle() : QString(), QString::fromUtf8(c.automaticTitle));
        // The box is removed before the manual check, so that the alert found next can only come
        // from that check. It may be null here, which delete accepts.
        delete box;
        ASSERT_TRUE(check(true));
        box = controller->openAlert();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->windowTitle(), QString::fromUtf8(c.manualTitle));
        EXPECT_TRUE(box->text().contains(QString::fromUtf8(c.manualTextHas))) << box->text().toStdString();
        delete box;
    }
    EXPECT_TRUE(folderEntries().isEmpty()) << "nothing is downloaded before the user says yes";
}

TEST_F(QRUpdateControllerTest, AServiceThatIsNotSetUpOrNotHTTPSIsNeverAsked)
{
    struct Case {
        QString base;
        const char* textHas;
    };
    // The http and ftp addresses use the port of the running service, so a controller that did
    // contact them would leave a connection in its log.
    const Case cases[] = {
        {QString(), "No update service is set up"},
        {service.baseURLWithScheme(QStringLiteral("http"), QStringLiteral("newer")), "must begin with https://"},
        {service.baseURLWithScheme(QStringLiteral("ftp"), QStringLiteral("newer")), "must begin with https://"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base.toStdString());
        make(c.base);
        ASSERT_TRUE(check(false));
        EXPECT_FALSE(controller->openAlert()) << "the automatic check stays quiet";
        ASSERT_TRUE(check(true));
        QMessageBox* box = controller->openAlert();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Unable to check for updates"));
        EXPECT_TRUE(box->text().contains(QString::fromUtf8(c.textHas))) << box->text().toStdString();
        delete box;
    }
    // Connections are counted rather than requests, so even a connection that never got as far as
    // asking for a path would fail this.
    EXPECT_EQ(service.connectionCount(), 0);
}

TEST_F(QRUpdateControllerTest, YesDownloadsTheArchiveThroughTheLoaderWindow)
{
    make(service.baseURL(QStringLiteral("newer")));
    ASSERT_TRUE(check(false));
    answerOffer(QStringLiteral("Yes"));
    QRNewVersionLoader* loader = QRNewVersionLoader::current();
    ASSERT_TRUE(loader);
    EXPECT_TRUE(loader->isVisible());
    EXPECT_EQ(loader->windowTitle(), QString());
    EXPECT_EQ(loader->cancelButton()->text(), QStringLiteral("Cancel"));
    QSignalSpy succeeded(loader, &QRNewVersionLoader::downloadSucceeded);
    // The status names the download once it began; the bar counts the announced length.
    ASSERT_TRUE(waitUntil([&] { return succeeded.count() == 1; }, 30000));
    // During the transfer the maximum is the announced length, 150000 here; once the download has
    // succeeded the range ends at 1.
    EXPECT_EQ(loader->progress()->maximum(), 1);
    const QString path = QDir(folder).filePath(QStringLiteral("Quor-1.0.tar.gz"));
    EXPECT_EQ(succeeded.first().first().toString(), path);
    EXPECT_EQ(readFile(path), archive);
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("Quor-1.0.tar.gz")});
    EXPECT_EQ(loader->statusField()->text(), QStringLiteral("Saved to %1").arg(path));
    ASSERT_EQ(announced.size(), 1);
    EXPECT_TRUE(announced.first().contains(path));
    // The window goes by itself a moment later.
    ASSERT_TRUE(waitUntil([] { return !QRNewVersionLoader::current(); }, 10000));
    // The list is compared whole, so it also shows that the version was asked for once, before the
    // archive, and that the archive was fetched once.
    EXPECT_EQ(service.requests(), (QStringList{QStringLiteral("/ok/newer/downloads/Quor/version"),
                                               QStringLiteral("/ok/newer/downloads/Quor/Quor-1.0.tar.gz")}));
}

TEST_F(QRUpdateControllerTest, TheBarFollowsTheAnnouncedLengthAndWaitsWithoutOne)
{
    for (const QString& mode : {QStringLiteral("ok"), QStringLiteral("nolength")}) {
        SCOPED_TRACE(mode.toStdString());
        // Both rounds save the same bytes under the same name. Without this, the file of the first
        // round could satisfy the comparison at the end of the second.
        QDir(folder).removeRecursively();
        const QRVersionAnswer info(QStringLiteral("Quor-1.0.tar.gz"), 213, QStringLiteral("1.0"));
        // Starts the loader directly, without a controller or an offer, so that the test can
        // connect to its download before the event loop delivers any data.
        QRNewVersionLoader* loader = QRNewVersionLoader::downloadWithInfo(info, service.baseURL(QStringLiteral("newer"), mode), folder);
        QStringList seen; // the bar's range and value at every block, and the status line
        QObject::connect(loader->download(), &QRArchiveDownload::receivedData, loader, [&] {
            seen.append(QStringLiteral("%1/%2").arg(loader->progress()->value()).arg(loader->progress()->maximum()));
        });
        QString status;
        QObject::connect(loader->download(), &QRArchiveDownload::began, loader,
                         [&] { status = loader->statusField()->text(); });
        QSignalSpy succeeded(loader, &QRNewVersionLoader::downloadSucceeded);
        ASSERT_TRUE(waitUntil([&] { return succeeded.count() == 1; }, 30000));
        EXPECT_EQ(status, QStringLiteral("Downloading Quor v1.0 (213)"));
        ASSERT_FALSE(seen.isEmpty());
        if (mode == QStringLiteral("ok")) {
            // Each entry is value/maximum, so the first block must already show the announced
            // length as the maximum, and the last must read 150000/150000.
            EXPECT_TRUE(seen.first().endsWith(QStringLiteral("/150000"))) << seen.first().toStdString();
            EXPECT_EQ(seen.last(), QStringLiteral("150000/150000"));
        } else {
            // A maximum of 0 makes QProgressBar show a busy indicator. The slash is part of the
            // match because "/150000" also ends in a 0.
            for (const QString& step : seen)
                EXPECT_TRUE(step.endsWith(QStringLiteral("/0"))) << "indeterminate until the end: " << step.toStdString();
        }
        EXPECT_EQ(readFile(QDir(folder).filePath(QStringLiteral("Quor-1.0.tar.gz"))), archive);
        // downloadWithInfo() hands back a loader that is still open, so this one must go before
        // the next mode gets its own. The lambdas connected with it as context end with it, before
        // the locals they refer to.
        delete loader;
    }
}

TEST_F(QRUpdateControllerTest, MaybeLaterOrNoArchiveNameDownloadsNothing)
{
    // The null name produces an answer without ArchiveName, the blank one an answer whose
    // ArchiveName is a single space. Both still carry revision 213, so the offer opens and only
    // the Yes finds that there is nothing to fetch.
    ASSERT_TRUE(service.writeAnswer(QStringLiteral("noname"), answer(213, QString())));
    ASSERT_TRUE(service.writeAnswer(QStringLiteral("blankname"), answer(213, QStringLiteral(" "))));
    make(service.baseURL(QStringLiteral("newer")));
    ASSERT_TRUE(check(false));
    answerOffer(QStringLiteral("Maybe later"));
    for (const QString& caseName : {QStringLiteral("noname"), QStringLiteral("blankname")}) {
        make(service.baseURL(caseName));
        ASSERT_TRUE(check(true));
        answerOffer(QStringLiteral("Yes"));
        // make() empties the announced lines, so the single line expected here belongs to this
        // round.
        ASSERT_EQ(announced.size(), 1) << announced.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(announced.first().contains(QStringLiteral("names no archive")));
    }
    EXPECT_FALSE(QRNewVersionLoader::current());
    EXPECT_TRUE(folderEntries().isEmpty());
    // The service's log confirms it from the other side: no archive was even requested.
    EXPECT_EQ(service.requests().filter(QStringLiteral(".tar.gz")), QStringList());
}

TEST_F(QRUpdateControllerTest, ANameThatTriesToLeaveTheFolderLandsInsideIt)
{
    struct Case {
        QString name;
        bool manual;
    };
    // From home/Desktop the name ../../x.tar.gz would lead to the parent of home, and the last two
    // names are absolute paths. Manual and automatic checks are mixed because a Yes takes a
    // different download route after each.
    const Case cases[] = {
        {QStringLiteral("../../x.tar.gz"), false},
        {QStringLiteral("../../x.tar.gz"), true},
        {home.filePath(QStringLiteral("x.tar.gz")), false},
        {QStringLiteral("/x.tar.gz"), true},
    };
    ASSERT_TRUE(service.writeFile(QStringLiteral("escape"), QStringLiteral("x.tar.gz"), archive));
    int landed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + (c.manual ? " manual" : " automatic"));
        ASSERT_TRUE(service.writeAnswer(QStringLiteral("escape"), answer(213, c.name)));
        make(service.baseURL(QStringLiteral("escape")));
        QSignalSpy background(controller.get(), &QRUpdateController::backgroundDownloadEnded);
        ASSERT_TRUE(check(c.manual));
        answerOffer(QStringLiteral("Yes"));
        // After a manual check the controller downloads without the loader window and reports the
        // end itself. After an automatic check the loader window does the work, so its own signal
        // is awaited.
        if (c.manual) {
            ASSERT_TRUE(waitUntil([&] { return background.count() == 1; }, 30000));
        } else {
            ASSERT_TRUE(QRNewVersionLoader::current());
            QSignalSpy succeeded(QRNewVersionLoader::current(), &QRNewVersionLoader::downloadSucceeded);
            ASSERT_TRUE(waitUntil([&] { return succeeded.count() == 1; }, 30000));
            // Deleted at once instead of waiting for it to close by itself, so that the next
            // automatic case opens a new loader.
            delete QRNewVersionLoader::current();
        }
        // The folder is kept between cases, so the expected name depends on the count: the first
        // file is x.tar.gz, the second x-2.tar.gz and the fourth x-4.tar.gz.
        ++landed;
        // Each lands beside the earlier ones, never over them, never outside.
        const QString expected = landed == 1 ? QStringLiteral("x.tar.gz") : QStringLiteral("x-%1.tar.gz").arg(landed);
        EXPECT_EQ(readFile(QDir(folder).filePath(expected)), archive);
        // One entry more per case shows both that no earlier file was replaced and that no
        // temporary file was left beside it.
        EXPECT_EQ(folderEntries().size(), landed);
        ASSERT_FALSE(announced.isEmpty());
        EXPECT_TRUE(announced.last().contains(QDir(folder).filePath(expected))) << announced.last().toStdString();
    }
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("x.tar.gz"))));
    EXPECT_FALSE(QFile::exists(QStringLiteral("/x.tar.gz")));
}

TEST_F(QRUpdateControllerTest, AFailedOrCancelledDownloadLeavesNothing)
{
    // The archive never comes: the loader says so with the error's number and closes.
    const QRVersionAnswer info(QStringLiteral("Quor-1.0.tar.gz"), 213, QStringLiteral("1.0"));
    QRNewVersionLoader* loader =
        QRNewVersionLoader::downloadWithInfo(info, service.baseURL(QStringLiteral("newer"), QStringLiteral("stall")), folder);
    // Asking again while it is open gives the same loader.
    EXPECT_EQ(QRNewVersionLoader::downloadWithInfo(info, service.baseURL(QStringLiteral("same")), folder), loader);
    // The time-out is set on a download that has already been started, and shortens the wait for
    // an archive that will not complete.
    loader->download()->setTimeout(1500);
    QSignalSpy failed(loader, &QRNewVersionLoader::downloadFailed);
    ASSERT_TRUE(waitUntil([&] { return failed.count() == 1; }, 30000));
    const int code = failed.first().first().toInt();
    // The signal carries the same number that the status line shows, and it must not be 0.
    EXPECT_GT(code, 0);
    EXPECT_EQ(loader->statusField()->text(), QStringLiteral("Error during download (%1)").arg(code));
    EXPECT_TRUE(folderEntries().isEmpty()) << folderEntries().join(QLatin1Char(' ')).toStdString();
    ASSERT_TRUE(waitUntil([] { return !QRNewVersionLoader::current(); }, 10000));

    // Cancel while the bytes are on their way: the window closes and no partial file stays.
    loader = QRNewVersionLoader::downloadWithInfo(info, service.baseURL(QStringLiteral("newer"), QStringLiteral("stall")), folder);
    QSignalSpy began(loader->download(), &QRArchiveDownload::began);
    // Waiting for the start makes sure that the cancel meets a download in progress, not one that
    // has yet to begin. The stall mode keeps it from finishing first.
    ASSERT_TRUE(waitUntil([&] { return began.count() == 1; }, 10000));
    loader->cancelButton()->click();
    ASSERT_TRUE(waitUntil([] { return !QRNewVersionLoader::current(); }, 10000));
    EXPECT_TRUE(folderEntries().isEmpty()) << folderEntries().join(QLatin1Char(' ')).toStdString();

    // A 404 for the archive is an error too, not an archive made of the error page.
    make(service.baseURL(QStringLiteral("newer")));
    // The answer names gone.tar.gz, but no such file is written for this case, so the version
    // check succeeds and only the download fails.
    ASSERT_TRUE(service.writeAnswer(QStringLiteral("noarchive"), answer(213, QStringLiteral("gone.tar.gz"))));
    make(service.baseURL(QStringLiteral("noarchive")));
    QSignalSpy background(controller.get(), &QRUpdateController::backgroundDownloadEnded);
    ASSERT_TRUE(check(true));
    answerOffer(QStringLiteral("Yes"));
    ASSERT_TRUE(waitUntil([&] { return background.count() == 1; }, 30000));
    // An empty path in the signal marks a failed download; a successful one is announced with the
    // place where it was saved.
    EXPECT_EQ(background.first().first().toString(), QString());
    ASSERT_EQ(announced.size(), 1);
    EXPECT_TRUE(announced.first().startsWith(QStringLiteral("Error during download"))) << announced.first().toStdString();
    EXPECT_TRUE(folderEntries().isEmpty()) << folderEntries().join(QLatin1Char(' ')).toStdString();
}

// The update check's pieces without a network: reading the service's answer, the addresses asked
// for, and where a downloaded archive may land whatever name the service gives it.
#include "Paths.h"
#include "PythonTools.h"
#include "QStringPrinting.h"
#include "update/QRArchiveDownload.h"
#include "update/QRUpdateService.h"
#include "update/QRVersionAnswer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// An XML property list written by plistlib from a Python literal.
QByteArray plistlibAnswer(const QString& literal)
{
    bool ok = false;
    // The literal is pasted into the script as Python source, so Python itself evaluates
    // expressions such as 2**40 or 'x' * 70000. Writing through sys.stdout.buffer passes the bytes
    // of the list on as they are.
    const QByteArray xml = runPython(QStringLiteral("import plistlib, sys\n"
                                                    "sys.stdout.buffer.write(plistlib.dumps(%1))\n")
                                         .arg(literal),
                                     {}, &ok);
    // EXPECT rather than ASSERT: gtest's fatal assertions only work in functions returning void.
    // After a failure the caller still gets whatever Python printed.
    EXPECT_TRUE(ok) << literal.toStdString();
    return xml;
}

} // namespace

TEST(QRVersionAnswerTest, ReadsTheRevisionAsAnIntegerAndOffersOnlyANewerOne)
{
    if (!hasPython())
        GTEST_SKIP() << "python3 is not installed";
    struct Case {
        const char* answer;
        int revision;
        bool newer;
    };
    // The newer column is tied to QRUpdateService::BuildRevision: 212 is not newer and 213 is, so
    // these rows hold only while it is 212 and must move with it. A fraction is cut, not rounded:
    // 213.9 reads as 213. A text without a leading number reads as 0 and is still an answer, just
    // never a newer one.
    const Case cases[] = {
        {"{'ArchiveName': 'Quor.tar.gz', 'Revision': 212, 'Version': '0.9.9'}", 212, false},
        {"{'ArchiveName': 'Quor.tar.gz', 'Revision': 213, 'Version': '1.0'}", 213, true},
        {"{'Revision': 211}", 211, false},
        {"{'Revision': '213'}", 213, true},       // a text: its leading integer
        {"{'Revision': ' 300 beta'}", 300, true},
        {"{'Revision': 'beta'}", 0, false},
        {"{'Revision': 213.9}", 213, true},
        {"{'Revision': 2**40}", 2147483647, true}, // beyond an int: the largest one
        {"{'Revision': -5}", -5, false},
    };
    for (const Case& c : cases) {
        const QString literal = QString::fromUtf8(c.answer);
        QString why;
        const std::optional<QRVersionAnswer> answer = QRVersionAnswer::fromData(plistlibAnswer(literal), &why);
        // Fatal, because the lines below dereference the optional.
        ASSERT_TRUE(answer) << c.answer << ": " << why.toStdString();
        EXPECT_EQ(answer->revision(), c.revision) << c.answer;
        EXPECT_EQ(answer->isNewerThan(QRUpdateService::BuildRevision), c.newer) << c.answer;
    }
    // The β checks that text outside ASCII comes through the script, the XML and the parser
    // unchanged.
    const std::optional<QRVersionAnswer> full = QRVersionAnswer::fromData(
        plistlibAnswer(QStringLiteral("{'ArchiveName': 'Quor-1.0.tar.gz', 'Revision': 213, 'Version': '1.0 β'}")));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->archiveName(), QStringLiteral("Quor-1.0.tar.gz"));
    EXPECT_EQ(full->version(), QStringLiteral("1.0 β"));
    EXPECT_TRUE(full->hasArchive());
}

TEST(QRVersionAnswerTest, RefusesWhatIsNoAnswer)
{
    if (!hasPython())
        GTEST_SKIP() << "python3 is not installed";
    // The plistlib rows run Python while this array is being built, which is why the skip has to
    // come first. The last row carries a valid revision, so only its length of more than 70000
    // bytes is left as a ground for refusal.
    const QByteArray refused[] = {
        QByteArray(),
        QByteArray("<html><body>Not here</body></html>"),
        QByteArray("Revision = 213"),
        plistlibAnswer(QStringLiteral("['ArchiveName', 213]")),                   // not a dictionary
        plistlibAnswer(QStringLiteral("{'ArchiveName': 'Quor.tar.gz', 'Version': '1.0'}")), // no revision
        plistlibAnswer(QStringLiteral("{'Revision': [213]}")),
        plistlibAnswer(QStringLiteral("{'Revision': 213, 'Notes': 'x' * 70000}")), // longer than an answer
    };
    for (const QByteArray& data : refused) {
        // Declared anew for each row, so a reason left by an earlier refusal cannot satisfy the
        // check below.
        QString why;
        EXPECT_FALSE(QRVersionAnswer::fromData(data, &why)) << data.left(80).toStdString();
        EXPECT_FALSE(why.isEmpty());
    }
}

TEST(QRVersionAnswerTest, ABlankOrMissingArchiveNameNamesNoArchive)
{
    // Built directly, without Python. Revision and version are the same in all three, so the name
    // alone decides.
    EXPECT_FALSE(QRVersionAnswer(QString(), 213, QStringLiteral("1.0")).hasArchive());
    EXPECT_FALSE(QRVersionAnswer(QStringLiteral("  "), 213, QStringLiteral("1.0")).hasArchive());
    EXPECT_TRUE(QRVersionAnswer(QStringLiteral("Quor.zip"), 213, QStringLiteral("1.0")).hasArchive());
}

TEST(QRUpdateServiceTest, AsksOnlyAnHTTPSServiceThatIsSetUp)
{
    using State = QRUpdateService::BaseURLState;
    struct Case {
        const char* base;
        State state;
        const char* versionURL;
    };
    // An address without a scheme, or with https but no host, is Invalid; NotHTTPS is for a
    // complete address with another scheme. The scheme's case does not matter. In the last row the
    // port and path stay, while the trailing slashes, the query and the fragment go before the
    // service's own path is added.
    const Case cases[] = {
        {"", State::Empty, ""},
        {"   ", State::Empty, ""},
        {"http://updates.example.org", State::NotHTTPS, ""},
        {"HTTP://updates.example.org/quor", State::NotHTTPS, ""},
        {"ftp://updates.example.org", State::NotHTTPS, ""},
        {"updates.example.org", State::Invalid, ""},
        {"https://", State::Invalid, ""},
        {"https://updates.example.org", State::Usable, "https://updates.example.org/downloads/Quor/version"},
        {" https://updates.example.org/ ", State::Usable, "https://updates.example.org/downloads/Quor/version"},
        {"HTTPS://updates.example.org:8443/mirror//?x=1#top", State::Usable,
         "https://updates.example.org:8443/mirror/downloads/Quor/version"},
    };
    for (const Case& c : cases) {
        const QString base = QString::fromUtf8(c.base);
        // The three functions have to agree on each base: a version address exists, and the
        // refusal text is empty, exactly when the state is Usable.
        EXPECT_EQ(QRUpdateService::checkBaseURL(base), c.state) << c.base;
        EXPECT_EQ(QRUpdateService::versionURL(base).toString(), QString::fromUtf8(c.versionURL)) << c.base;
        EXPECT_EQ(QRUpdateService::refusalText(base).isEmpty(), c.state == State::Usable) << c.base;
    }
    EXPECT_TRUE(QRUpdateService::refusalText(QStringLiteral("http://updates.example.org"))
                    .contains(QStringLiteral("https://")));
    // The text names the page of the preferences window that holds the setting.
    const QString unset = QRUpdateService::refusalText(QString());
    EXPECT_TRUE(unset.contains(QStringLiteral("\"Update check service\" on the Connection page"))) << unset.toStdString();
}

TEST(QRUpdateServiceTest, TheArchiveIsAskedForUnderTheServicesFolder)
{
    const QString base = QStringLiteral("https://updates.example.org/q");
    // Compared fully encoded, since QUrl's default text form would show the space as a space and
    // hide how it is sent.
    EXPECT_EQ(QRUpdateService::archiveURL(base, QStringLiteral("Quor 1.0.tar.gz")).toString(QUrl::FullyEncoded),
              QStringLiteral("https://updates.example.org/q/downloads/Quor/Quor%201.0.tar.gz"));
    // Left unencoded, the ? would start a query and the # a fragment, and the service would be
    // asked for a file named just "a".
    EXPECT_EQ(QRUpdateService::archiveURL(base, QStringLiteral("a?b#c.zip")).toString(QUrl::FullyEncoded),
              QStringLiteral("https://updates.example.org/q/downloads/Quor/a%3Fb%23c.zip"));
    EXPECT_TRUE(QRUpdateService::archiveURL(base, QString()).isEmpty());
    EXPECT_TRUE(QRUpdateService::archiveURL(QStringLiteral("http://updates.example.org"), QStringLiteral("a.zip"))
                    .isEmpty());
}

TEST(QRArchiveDownloadTest, ANameFromTheServiceBecomesAPlainNameInsideTheFolder)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Desktop"));
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Case {
        QString name;
        QString landsAs; // empty: no download
    };
    // Only the last part of a path counts, and leading dots are dropped, so "..." leaves nothing
    // to save as. Three rows expect x.tar.gz, which also shows that asking for a destination does
    // not create the file: otherwise the second would get a number. The row with the zero byte
    // passes its length of 7, because a C string would end after the "a". The long name is cut to
    // 200 characters, and its extension goes with the rest.
    const Case cases[] = {
        {QStringLiteral("Quor-1.0.tar.gz"), QStringLiteral("Quor-1.0.tar.gz")},
        {QStringLiteral("../../x.tar.gz"), QStringLiteral("x.tar.gz")},
        {QStringLiteral("/etc/cron.d/x.tar.gz"), QStringLiteral("x.tar.gz")},
        {dir.filePath(QStringLiteral("x.tar.gz")), QStringLiteral("x.tar.gz")},
        {QStringLiteral(".bashrc"), QStringLiteral("bashrc")},
        {QStringLiteral("..."), QString()},
        {QStringLiteral(".."), QString()},
        {QStringLiteral("../"), QString()},
        {QStringLiteral("/"), QString()},
        {QString(), QString()},
        {QStringLiteral("  "), QString()},
        {QString::fromUtf8("a\0b.zip", 7), QStringLiteral("ab.zip")},
        {QString(300, QLatin1Char('q')) + QStringLiteral(".zip"), QString(200, QLatin1Char('q'))},
    };
    for (const Case& c : cases) {
        const QString path = QRArchiveDownload::freeDestination(folder, c.name);
        if (c.landsAs.isEmpty()) {
            EXPECT_TRUE(path.isEmpty()) << c.name.toStdString() << " -> " << path.toStdString();
            continue;
        }
        EXPECT_EQ(path, QDir(folder).filePath(c.landsAs)) << c.name.toStdString();
    }
}

TEST(QRArchiveDownloadTest, AnExistingFileIsNeverReplaced)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    // A failed ASSERT here leaves only the lambda; the test itself runs on.
    auto touch = [&](const QString& name) {
        QFile file(QDir(folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    touch(QStringLiteral("Quor-1.0.tar.gz"));
    // The number goes before the whole ".tar.gz", and the dot inside "1.0" is not taken for the
    // start of an extension.
    EXPECT_EQ(QRArchiveDownload::freeDestination(folder, QStringLiteral("Quor-1.0.tar.gz")),
              QDir(folder).filePath(QStringLiteral("Quor-1.0-2.tar.gz")));
    touch(QStringLiteral("Quor-1.0-2.tar.gz"));
    // Counting starts from the name asked for, so with the plain name and -2 both taken the result
    // is -3, not "-2-2".
    EXPECT_EQ(QRArchiveDownload::freeDestination(folder, QStringLiteral("Quor-1.0.tar.gz")),
              QDir(folder).filePath(QStringLiteral("Quor-1.0-3.tar.gz")));
    touch(QStringLiteral("README"));
    EXPECT_EQ(QRArchiveDownload::freeDestination(folder, QStringLiteral("README")),
              QDir(folder).filePath(QStringLiteral("README-2")));
    // A link pointing out of the folder is taken too: writing through it would leave the folder.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("../elsewhere.zip")), QDir(folder).filePath(QStringLiteral("a.zip"))));
    // Nothing here creates the link's target, and QFile::exists answers false for a link whose
    // target is missing. A check by that alone would call a.zip free.
    EXPECT_EQ(QRArchiveDownload::freeDestination(folder, QStringLiteral("a.zip")),
              QDir(folder).filePath(QStringLiteral("a-2.zip")));
}

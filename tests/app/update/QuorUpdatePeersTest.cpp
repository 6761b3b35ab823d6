// The update check of the real program under Xvfb against a local HTTPS service: a few seconds
// after launch the newer version is offered, Return (the default "Yes") downloads it to the
// desktop through the loader window, and the archive is saved, not opened. Then the menu item
// asks again and the open alert is the manual check's.
#include "LocalUpdateService.h"
#include "QuorRun.h"
#include "TestWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

class QuorUpdatePeersTest : public testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        if (!quor.startDisplay(&why))
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(service.start(&why)) << why.toStdString();
    }
    // The ids of quor's visible windows titled title.
    QStringList windowsNamed(const QString& title) const
    {
        return quor.xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                             QString::number(quor.pid()), QStringLiteral("--name"), title})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Waits for the alert titled title and until it is ready for keys, and takes a screenshot
    // named shot (when given).
    testing::AssertionResult alertReady(const QString& title, const QString& shot = QString())
    {
        // The check runs seconds after the launch and asks a server: on a loaded machine it takes a
        // while.
        if (!waitUntil([&] { return !windowsNamed(title).isEmpty(); }, 90000))
            return testing::AssertionFailure() << "no alert \"" << title.toStdString() << "\" came\n"
                                               << quor.output().toStdString();
        if (testing::AssertionResult ready = quor.windowReady(QuorWindow::titled(title)); !ready)
            return ready;
        if (!shot.isEmpty()) {
            quor.screenshot(shot);
        }
        return testing::AssertionSuccess();
    }

    QuorRun quor;
    LocalUpdateService service;
};

} // namespace

TEST_F(QuorUpdatePeersTest, TheNewerVersionIsOfferedAfterLaunchAndSavedToTheDesktop)
{
    QByteArray archive(300000, Qt::Uninitialized);
    for (char& byte : archive)
        byte = char(QRandomGenerator::global()->bounded(256));
    ASSERT_TRUE(service.writeAnswer(QStringLiteral("newer"),
                                    {{QStringLiteral("ArchiveName"), QStringLiteral("../../Quor-1.0.tar.gz")},
                                     {QStringLiteral("Revision"), 213},
                                     {QStringLiteral("Version"), QStringLiteral("1.0")}}));
    ASSERT_TRUE(service.writeFile(QStringLiteral("newer"), QStringLiteral("Quor-1.0.tar.gz"), archive));
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("UpdateCheckBaseURL"), service.baseURL(QStringLiteral("newer"))}}));
    QString why;
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();

    const QuorWindow alert = QuorWindow::titled(QStringLiteral("New version detected"));
    ASSERT_TRUE(alertReady(QStringLiteral("New version detected"), QStringLiteral("new-version-detected")));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Return"), alert)); // "Yes"

    const QString saved = quor.homeDir() + QStringLiteral("/Desktop/Quor-1.0.tar.gz");
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(saved).size() == archive.size(); }, 60000))
        << quor.output().toStdString();
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), archive);
    // Only the archive: nothing left beside it, nothing written above the desktop.
    EXPECT_EQ(QDir(quor.homeDir() + QStringLiteral("/Desktop")).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Quor-1.0.tar.gz")});
    EXPECT_FALSE(QFile::exists(quor.homeDir() + QStringLiteral("/Quor-1.0.tar.gz")));
    // The loader window closes by itself; the main window tells where the archive went.
    ASSERT_TRUE(waitUntil([&] { return quor.windows().size() == 1; }, 15000));
    quor.screenshot(QStringLiteral("saved"));
    const QStringList requests = service.requests();
    ASSERT_EQ(requests.size(), 2) << requests.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(requests.first(), QStringLiteral("/ok/newer/downloads/Quor/version"));
    EXPECT_TRUE(requests.last().endsWith(QStringLiteral("/Quor-1.0.tar.gz"))) << requests.last().toStdString();

    // The Help menu's item asks again; "Maybe later" (Escape) downloads nothing more.
    ASSERT_TRUE(quor.keyUntil(QStringLiteral("alt+h"), [&] {
        const std::optional<ShownWidget> menu = quor.openMenu();
        return menu && menu->active;
    }, QuorWindow::main())) << "the Help menu did not open";
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("u")));
    ASSERT_TRUE(alertReady(QStringLiteral("New version detected")));
    EXPECT_EQ(service.requests().size(), 3);
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Escape"), alert));
    ASSERT_TRUE(waitUntil([&] { return quor.windows().size() == 1; }, 15000));
    EXPECT_EQ(service.requests().size(), 3);
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}

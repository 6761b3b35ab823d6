// The main window and the tray, in the real program under Xvfb with a window manager and a system
// tray (trayer): closing the main window while connected hides it into the tray icon without a
// question and without leaving the channel; a click on the icon brings the window back, and the
// connection went on meanwhile. (Without a tray, closing is quitting: QuorPromptsPeersTest.)
#include "QuorPeersFixture.h"
#include "TestWait.h"

#include <csignal>
#include <gtest/gtest.h>

namespace {

class QuorTrayPeersTest : public QuorPeersFixture {
protected:
    bool mainWindowShown() const
    {
        for (const ShownWidget& widget : quor.widgets()) {
            if (widget.className == QStringLiteral("QMainWindow"))
                return true;
        }
        return false;
    }
    // Questions (message boxes) that are shown.
    int questionsShown() const
    {
        int questions = 0;
        for (const ShownWidget& widget : quor.widgets()) {
            if (widget.className == QStringLiteral("QMessageBox"))
                ++questions;
        }
        return questions;
    }
};

} // namespace

TEST_F(QuorTrayPeersTest, ClosingTheMainWindowHidesItInTheTrayAndTheIconBringsItBack)
{
    QString why;
    ASSERT_TRUE(quor.startWindowManager(&why)) << why.toStdString();
    ASSERT_TRUE(quor.startTray(&why)) << why.toStdString();
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")}}));
    ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port())}, &why)) << why.toStdString();
    ASSERT_TRUE(joined(QStringLiteral("quor"))) << irssi->logs().toStdString();
    ASSERT_TRUE(quor.waitForActiveWindow()) << "no window takes the keys";
    // The icon sits in the tray once the program runs.
    ASSERT_TRUE(waitUntil([&] { return quor.trayPlace().width() > 1; }, 15000)) << "the tray holds no icon";

    // The window manager closes the window it has focused: the main window, focused first.
    ASSERT_TRUE(quor.closeUntil(QuorWindow::main()));
    EXPECT_TRUE(quor.isRunning());
    EXPECT_EQ(questionsShown(), 0) << "hiding into the tray asks nothing";
    quor.screenshot(QStringLiteral("hidden-in-tray"));

    // Still in the channel while hidden: irssi's line is there when the window comes back.
    irssi->type(QStringLiteral("/msg #quor said while hidden"));
    // A click on the tray icon shows it again (a click that comes before the tray has taken the
    // icon is lost: tried again).
    ASSERT_TRUE(quor.clickUntil(quor.trayPlace().center(), [&] { return mainWindowShown(); }))
        << "a click on the tray icon shows no window";
    EXPECT_TRUE(waitUntil([&] { return quor.viewOf(QStringLiteral("#quor"), QStringLiteral("said while hidden")).has_value(); },
                          15000))
        << "the line irssi sent while the window was hidden is not shown";
    EXPECT_FALSE(irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("has quit")));
    quor.screenshot(QStringLiteral("back-from-tray"));

    // Minimized by the window manager, it comes back from the tray too.
    const auto mainExposed = [&] {
        const std::optional<ShownWidget> main = quor.shownWindow(QuorWindow::main());
        return main && main->exposed;
    };
    ASSERT_TRUE(waitUntil(mainExposed)) << quor.describe().toStdString();
    ASSERT_TRUE(quor.repeatUntil(QStringLiteral("minimizing the main window"), [&] {
        if (const std::optional<ShownWidget> main = quor.shownWindow(QuorWindow::main()))
            quor.xdotool({QStringLiteral("windowminimize"), main->windowId});
    }, [&] { return !mainExposed(); })) << quor.describe().toStdString();
    ASSERT_TRUE(quor.clickUntil(quor.trayPlace().center(), mainExposed)) << "a click on the tray icon leaves the window minimized";

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}

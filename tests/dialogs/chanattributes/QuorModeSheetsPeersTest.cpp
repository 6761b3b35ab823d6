// The channel modes sheet, the away sheet and the channel list window in the real program under
// Xvfb, opened and driven with the keyboard, against ngircd with irssi in the channel: a
// sheet opened as operator has its switches enabled and irssi's /deop disables them at once, the
// away sheet takes typed text, and the list shows the server's channels with their totals.
// Screenshots of each go to the test output folder.
#include "QuorPeersFixture.h"

#include <csignal>
#include <gtest/gtest.h>

namespace {

class QuorModeSheetsPeersTest : public QuorPeersFixture {
protected:
    std::optional<ShownWidget> named(const QString& name) const
    {
        for (const ShownWidget& widget : quor.widgets()) {
            if (widget.name == name)
                return widget;
        }
        return std::nullopt;
    }
    bool waitForNamed(const QString& name, const std::function<bool(const ShownWidget&)>& condition) const
    {
        return waitUntil([&] {
            const std::optional<ShownWidget> widget = named(name);
            return widget && condition(*widget);
        });
    }
    // Opens the menu of the main window's menu bar that keys open, then presses item there
    // once (an item opens its window once).
    testing::AssertionResult chooseFromMenu(const QString& keys, const QString& item) const
    {
        if (testing::AssertionResult opened =
                quor.keyUntil(keys, [&] { return quor.openMenu().has_value(); }, QuorWindow::main());
            !opened)
            return opened;
        return quor.keyOnce(item);
    }
};

} // namespace

TEST_F(QuorModeSheetsPeersTest, TheModesSheetOpensFromTheChannelMenuAndFollowsTheOperatorStatus)
{
    startWithDrawer();
    ASSERT_FALSE(HasFatalFailure());
    irssi->type(QStringLiteral("/op quor"));
    ASSERT_TRUE(irssi->waitForLog(QStringLiteral("[+o quor]")));
    ASSERT_TRUE(chooseFromMenu(QStringLiteral("alt+c"), QStringLiteral("m")));
    const QString title = QStringLiteral("Channel modes for #quor");
    ASSERT_TRUE(windowShown(title)) << quor.output().toStdString();
    ASSERT_TRUE(waitForNamed(QStringLiteral("mode_i"), [](const ShownWidget& w) { return w.enabled; }));
    quor.screenshot(QStringLiteral("channel-modes-sheet"));

    irssi->type(QStringLiteral("/deop quor"));
    EXPECT_TRUE(waitForNamed(QStringLiteral("mode_i"), [](const ShownWidget& w) { return !w.enabled; }));
    EXPECT_TRUE(waitForNamed(QStringLiteral("keyField"), [](const ShownWidget& w) { return !w.enabled; }));
    quor.screenshot(QStringLiteral("channel-modes-sheet-deopped"));
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
}

TEST_F(QuorModeSheetsPeersTest, TheListWindowRefreshedFromTheKeyboardListsTheServersChannels)
{
    startWithDrawer();
    ASSERT_FALSE(HasFatalFailure());
    // The channel list window, refreshed.
    ASSERT_TRUE(chooseFromMenu(QStringLiteral("alt+w"), QStringLiteral("l")));
    ASSERT_TRUE(windowShown(QStringLiteral("Channel List"))) << quor.output().toStdString();
    // Refresh, once.
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("alt+r"), QuorWindow::titled(QStringLiteral("Channel List"))));
    EXPECT_TRUE(waitForNamed(QStringLiteral("statsField"), [](const ShownWidget& w) {
        // #quor with its two users, and the server's own &SERVER channel.
        return w.text == QStringLiteral("Users 2 of 2 in 2 of 2 channels");
    }));
    EXPECT_TRUE(waitForNamed(QStringLiteral("refreshButton"), [](const ShownWidget& w) { return w.enabled; }));
    quor.screenshot(QStringLiteral("channel-list-window"));
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
}

TEST_F(QuorModeSheetsPeersTest, TheAwaySheetOpensFromTheChannelMenuAndTakesText)
{
    startWithDrawer();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(chooseFromMenu(QStringLiteral("alt+c"), QStringLiteral("a")));
    ASSERT_TRUE(windowShown(QStringLiteral("Away message for users"))) << quor.output().toStdString();
    ASSERT_TRUE(quor.type(QStringLiteral("out for lunch"), false, QuorWindow::titled(QStringLiteral("Away message for users"))));
    EXPECT_TRUE(waitUntil([&] {
        for (const ShownWidget& widget : quor.widgets()) {
            if (widget.focused && widget.window == QStringLiteral("Away message for users"))
                return true;
        }
        return false;
    }));
    quor.screenshot(QStringLiteral("away-sheet"));
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
}

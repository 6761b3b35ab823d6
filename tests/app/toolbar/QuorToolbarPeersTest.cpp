// The toolbar and the channels bar of the real program under Xvfb, against ngircd and irssi: the
// toolbar's connect item opens the quick connection sheet and connects, and then reads
// Disconnect; the join field joins channels irssi sees; a line irssi says in a channel that is
// not shown puts an orange badge on that channel's button in the channels bar, and a click on the
// button shows the channel and takes the badge off; the connect item then disconnects. Screenshots of each step are kept; where the
// items and buttons are, and the badges' counts, come from the program's test probe.
#include "QuorPeersFixture.h"

#include <csignal>
#include <functional>
#include <gtest/gtest.h>

namespace {

class QuorToolbarPeersTest : public QuorPeersFixture {
protected:
    // The widget of class className with text, once it is shown and condition holds for it.
    std::optional<ShownWidget> shown(const QString& className, const QString& text,
                                     const std::function<bool(const ShownWidget&)>& condition = {}) const
    {
        std::optional<ShownWidget> found;
        waitUntil([&] {
            const std::optional<ShownWidget> widget = quor.widget(className, text);
            if (widget && (!condition || condition(*widget)))
                found = widget;
            return found.has_value();
        }, 15000);
        return found;
    }
    // The toolbar's connection item, reading text.
    std::optional<ShownWidget> connectionItem(const QString& text) const
    {
        return shown(QStringLiteral("QToolButton"), text);
    }
    // A click into the field selects the name joined before: the new one replaces it. (A second
    // click would put the caret among it: the click is made once.)
    void typeIntoJoinField(const QString& name) const
    {
        const std::optional<ShownWidget> field = shown(QStringLiteral("QRComboTextField"), QString());
        ASSERT_TRUE(field) << "no join field";
        ASSERT_TRUE(quor.clickOnce(*field));
        ASSERT_TRUE(quor.type(name));
    }
    // The channels bar's button of channel once condition holds for it.
    std::optional<ShownWidget> barButton(const QString& channel,
                                         const std::function<bool(const ShownWidget&)>& condition) const
    {
        return shown(QStringLiteral("QRChannelsBarCell"), channel, condition);
    }
    // Waits until the main window shows channel with its own lines ("Channel synchronized").
    bool showsSynchronized(const QString& channel) const
    {
        return waitUntil([&] {
            const std::optional<ShownView> view = quor.viewOf(channel);
            return view && view->find(QStringLiteral("Channel synchronized"));
        }, 30000);
    }
};

} // namespace

TEST_F(QuorToolbarPeersTest, TheConnectItemConnectsAndTheChannelsBarShowsABadgeForABackgroundChannel)
{
    ASSERT_TRUE(irssi->join(QStringLiteral("#side")));
    // The favourites drawer stays closed: it widens the main window over the bar's place, and no
    // window manager runs here to keep the bar above it.
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("OpenChannelsBar"), true},
                                       {QStringLiteral("ShowFavorites"), false},
                                       {QStringLiteral("QuorChannelsBarWindow"), QStringLiteral("990 120 130 30")}}));
    QString why;
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    std::optional<ShownWidget> connect = connectionItem(QStringLiteral("Connect"));
    ASSERT_TRUE(connect) << "no Connect item";
    quor.screenshot(QStringLiteral("toolbar-offline"));

    // Connect: the quick connection sheet, filled in, connects; the item then reads Disconnect.
    const QuorWindow sheet = QuorWindow::titled(QStringLiteral("Connect to a server"));
    ASSERT_TRUE(quor.clickUntil(connect->rect.center(), [&] { return quor.shownWindow(sheet).has_value(); }))
        << quor.output().toStdString();
    ASSERT_TRUE(quor.windowReady(sheet));
    ASSERT_TRUE(fillQuickConnectionSheet(QStringLiteral("toolbar"), QStringLiteral("Tool Bar")));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Return"), sheet));
    ASSERT_TRUE(onServer(QStringLiteral("toolbar"))) << irssi->logs().toStdString() << quor.output().toStdString();
    const std::optional<ShownWidget> disconnect = connectionItem(QStringLiteral("Disconnect"));
    EXPECT_TRUE(disconnect) << "the item does not read Disconnect";
    quor.screenshot(QStringLiteral("toolbar-registered"));

    // The join field joins #quor, then #side, which is then shown: #quor is in the background.
    typeIntoJoinField(QStringLiteral("#quor"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(joined(QStringLiteral("toolbar"))) << irssi->logs().toStdString();
    // The channel's own lines that follow a join land while #quor is still shown.
    ASSERT_TRUE(showsSynchronized(QStringLiteral("#quor"))) << quor.output().toStdString();
    typeIntoJoinField(QStringLiteral("#side"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitUntil([&] { return irssi->windowLog(QStringLiteral("#side")).contains(QStringLiteral("-!- toolbar [")); },
                          15000))
        << irssi->logs().toStdString();
    ASSERT_TRUE(showsSynchronized(QStringLiteral("#side"))) << quor.output().toStdString();
    const std::optional<ShownWidget> before = barButton(QStringLiteral("#quor"), [](const ShownWidget&) { return true; });
    ASSERT_TRUE(before) << "#quor has no button in the channels bar";
    EXPECT_EQ(before->unread, 0);
    quor.screenshot(QStringLiteral("channels-bar-before"));

    irssi->type(QStringLiteral("/msg #quor a line for the background"));
    irssi->type(QStringLiteral("/msg #quor and another one"));
    const std::optional<ShownWidget> badge =
        barButton(QStringLiteral("#quor"), [](const ShownWidget& b) { return b.unread >= 2; });
    ASSERT_TRUE(badge) << "no badge for the background lines";
    quor.screenshot(QStringLiteral("channels-bar-badge"));

    // Clicking #quor's button shows #quor in the main window: its lines are read, the badge goes.
    // (Showing a channel again is harmless: the click is made until it shows.)
    EXPECT_TRUE(quor.clickUntil(badge->rect.center(), [&] {
        const std::optional<ShownWidget> button = quor.widget(QStringLiteral("QRChannelsBarCell"), QStringLiteral("#quor"));
        return button && button->unread == 0 && quor.viewOf(QStringLiteral("#quor"));
    })) << "the badge stayed or #quor is not shown";
    quor.screenshot(QStringLiteral("channels-bar-clicked"));

    // Disconnect: the session quits, and the item reads Connect again.
    ASSERT_TRUE(disconnect);
    ASSERT_TRUE(quor.clickOnce(*disconnect));
    EXPECT_TRUE(waitUntil([&] { return irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("has quit")); },
                          15000))
        << irssi->windowLog(QStringLiteral("#quor")).toStdString();
    EXPECT_TRUE(connectionItem(QStringLiteral("Connect"))) << "the item does not read Connect again";
    quor.screenshot(QStringLiteral("toolbar-disconnected"));
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
    // The join field's channels, newest first, were saved with the settings at the quit.
    EXPECT_EQ(quor.readPreferences().value(QStringLiteral("RecentChannels")).toStringList(),
              (QStringList{QStringLiteral("#side"), QStringLiteral("#quor")}));
}

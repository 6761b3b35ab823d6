// The favourites drawer in the real program under Xvfb with a window manager, in #quor on ngircd
// with irssi: in an 800-pixel window the open drawer leaves the messages a good part of the width, and
// closing it gives the messages its room instead of making the window narrower (opening takes the
// room back). Sizes are what the program's test probe reports.
#include "QuorPeersFixture.h"

#include <csignal>
#include <gtest/gtest.h>

namespace {

class QuorDrawerRoomPeersTest : public QuorPeersFixture {
protected:
    struct Sizes {
        int window = 0;
        int messages = 0;
        int drawer = 0; // 0 while closed
    };
    // Once the drawer is open (or closed) and the messages of #quor are shown.
    std::optional<Sizes> sizes(bool drawerOpen) const
    {
        std::optional<Sizes> found;
        waitUntil([&] {
            const std::optional<ShownWidget> window = quor.widget(QStringLiteral("QMainWindow"));
            const std::optional<ShownWidget> drawer = quor.widgetNamed(QStringLiteral("QuorFavoritesDrawer"));
            const std::optional<ShownView> view = quor.viewOf(QStringLiteral("#quor"));
            const bool open = drawer && drawer->rect.width() > 0;
            if (!window || !view || open != drawerOpen)
                return false;
            found = Sizes{window->rect.width(), view->viewport.width(), open ? drawer->rect.width() : 0};
            return true;
        }, 15000);
        return found;
    }
};

} // namespace

TEST_F(QuorDrawerRoomPeersTest, TheDrawerTakesItsRoomFromTheMessagesNotFromTheScreen)
{
    QString why;
    ASSERT_TRUE(quor.startWindowManager(&why)) << why.toStdString();
    startWithDrawer({{QStringLiteral("QuorMainWindow"), QStringLiteral("40 40 800 600")}});
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(quor.waitForActiveWindow()) << "no window takes the keys";

    const std::optional<Sizes> open = sizes(true);
    ASSERT_TRUE(open) << "no main window with its drawer open and #quor shown";
    quor.screenshot(QStringLiteral("drawer-800-open"));
    EXPECT_EQ(open->window, 800) << "the open drawer changed the window's width";
    // The messages keep a good part of the window beside the drawer, the users list and the gutter
    // (the drawer at its narrowest).
    EXPECT_GE(open->messages * 100, open->window * 35) << open->messages << " of " << open->window << " for the messages, "
                                                << open->drawer << " for the drawer";

    // Window > Hide Favorites: the window keeps its width, the messages take the drawer's room.
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("ctrl+alt+f"), QuorWindow::main()));
    const std::optional<Sizes> closed = sizes(false);
    ASSERT_TRUE(closed) << "the drawer did not close";
    quor.screenshot(QStringLiteral("drawer-800-closed"));
    EXPECT_EQ(closed->window, 800) << "closing the drawer changed the window's width";
    EXPECT_GE(closed->messages, open->messages + open->drawer * 3 / 4) << closed->messages << " after " << open->messages;

    // Open again: as it was.
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("ctrl+alt+f"), QuorWindow::main()));
    const std::optional<Sizes> again = sizes(true);
    ASSERT_TRUE(again) << "the drawer did not open again";
    EXPECT_EQ(again->window, 800);
    EXPECT_GE(again->messages * 100, again->window * 35);

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}

// The room the messages get in an 800 x 600 main window with the favourites drawer open, in the
// real program under Xvfb with a window manager, in #quor on ngircd with irssi: the message text
// holds a useful line of characters, the users list is as wide as its nicks need, and the own nick
// is shown whole in the nick column. A width the user sets by dragging (the users list's grip, the
// nick column's edge) stays, and a nick wider than the column stays whole. Widths are what the
// program's test probe reports.
#include "QuorPeersFixture.h"

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

const QString OwnNick = QStringLiteral("quoruser");

class QuorTextColumnPeersTest : public QuorPeersFixture {
protected:
    // quor with its favourites drawer shown, in an 800 x 600 window, joined to #quor as OwnNick.
    void startAt800()
    {
        QString why;
        ASSERT_TRUE(quor.startWindowManager(&why)) << why.toStdString();
        ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), OwnNick},
                                           {QStringLiteral("ShowFavorites"), true},
                                           {QStringLiteral("QuorMainWindow"), QStringLiteral("40 40 800 600")}}));
        ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port())}, &why))
            << why.toStdString();
        ASSERT_TRUE(joined(OwnNick)) << irssi->logs().toStdString();
        ASSERT_TRUE(quor.waitForActiveWindow()) << "no window takes the keys";
    }

    // #quor's view once it shows a line holding text.
    std::optional<ShownView> viewShowing(const QString& text) const
    {
        std::optional<ShownView> found;
        waitUntil([&] {
            found = quor.viewOf(QStringLiteral("#quor"), text);
            return found && found->find(text);
        }, 15000);
        return found && found->find(text) ? found : std::nullopt;
    }

    // The users list's width once pass(width) holds.
    int usersListWidthWhen(const std::function<bool(int)>& pass) const
    {
        int width = -1;
        waitUntil([&] {
            const std::optional<ShownWidget> list = quor.widget(QStringLiteral("QRUsersTable"));
            width = list ? list->rect.width() : -1;
            return list && pass(width);
        }, 15000);
        return width;
    }
};

} // namespace

TEST_F(QuorTextColumnPeersTest, At800WithTheDrawerTheTextHoldsALineAndTheOwnNickIsWhole)
{
    startAt800();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(quor.type(QStringLiteral("hello from the first day")));
    ASSERT_TRUE(irssi->waitForLog(QStringLiteral("hello from the first day"), 15000)) << irssi->logs().toStdString();
    irssi->type(QStringLiteral("welcome"));

    const std::optional<ShownView> view = viewShowing(QStringLiteral("welcome"));
    ASSERT_TRUE(view) << "#quor never showed irssi's line";
    quor.screenshot(QStringLiteral("text-column-800"));
    ASSERT_GT(view->charWidth, 0);
    // HexChat holds 40 characters of its 9-point font here; the 11-point default font of these
    // views is wider, and the time stamps, the nick column and the users list take their share
    // (a users list of 160 pixels and a column cutting the own nick left 26).
    const int characters = view->textWidth / view->charWidth;
    EXPECT_GE(characters, 29) << view->textWidth << " pixels for the text, " << view->charWidth
                              << " a character, in a view " << view->viewport.width() << " wide";

    // The own nick, eight characters in the bold font, is whole (once the column has grown).
    std::optional<ShownView> shown;
    const bool whole = waitUntil([&] {
        shown = quor.viewOf(QStringLiteral("#quor"), QStringLiteral("hello from the first day"));
        const ShownViewLine* line = shown ? shown->find(QStringLiteral("hello from the first day")) : nullptr;
        return line && line->text.startsWith(OwnNick + QLatin1Char(':'));
    }, 15000);
    const ShownViewLine* line = shown ? shown->find(QStringLiteral("hello from the first day")) : nullptr;
    EXPECT_TRUE(whole) << (line ? line->text.toStdString() : std::string("no own line shown"));

    // The users list holds two short nicks: it is narrower than the 160 pixels a long one may get.
    const int users = usersListWidthWhen([](int width) { return width > 0 && width < 160; });
    EXPECT_LT(users, 160) << "the users list keeps " << users << " pixels for 'irssi' and '" << OwnNick.toStdString() << "'";

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}

TEST_F(QuorTextColumnPeersTest, WidthsTheUserDragsStay)
{
    startAt800();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(quor.type(QStringLiteral("first line")));
    std::optional<ShownView> view = viewShowing(QStringLiteral("first line"));
    ASSERT_TRUE(view) << "#quor never showed the own line";
    const int before = usersListWidthWhen([](int width) { return width > 0; });

    // The users list made wider with its grip: a member joining does not size it again.
    const std::optional<ShownWidget> grip = quor.widgetNamed(QStringLiteral("QRChanSplitGrip"));
    ASSERT_TRUE(grip) << "no grip under the users list";
    ASSERT_TRUE(quor.dragOnce(grip->rect.center(), grip->rect.center() - QPoint(60, 0)));
    const int dragged = usersListWidthWhen([&](int width) { return width >= before + 40; });
    ASSERT_GE(dragged, before + 40) << "the grip did not widen the list from " << before;
    std::unique_ptr<IrssiPeer> second = IrssiPeer::start(server->port(), QStringLiteral("second"), nullptr);
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->join(QStringLiteral("#quor")));
    ASSERT_TRUE(viewShowing(QStringLiteral("second")).has_value()) << "the join of 'second' was not shown";
    EXPECT_EQ(usersListWidthWhen([](int width) { return width > 0; }), dragged);

    // The nick column made narrower at its edge: it stays where it was put, for new lines too, and
    // the own nick, now wider than it, is still shown whole, its message after it.
    irssi->type(QStringLiteral("short"));
    view = viewShowing(QStringLiteral("short"));
    ASSERT_TRUE(view);
    const ShownViewLine* shortLine = view->find(QStringLiteral("short"));
    ASSERT_TRUE(shortLine && !shortLine->match.isNull());
    // The column's edge lies 5 pixels left of where the message text starts.
    const QPoint edge(shortLine->match.left() - 5, shortLine->rect.center().y());
    ASSERT_TRUE(quor.dragOnce(edge, edge - QPoint(40, 0)));
    quor.screenshot(QStringLiteral("nick-column-dragged"));
    // Where irssi's messages start: 40 pixels further left, give or take half a colon. (Kept as a
    // number: the line read belongs to a view that the next reading replaces.)
    const int draggedLeft = shortLine->match.left() - 40;
    const auto inDraggedColumn = [draggedLeft](const ShownViewLine* line) {
        return line && !line->match.isNull() && std::abs(line->match.left() - draggedLeft) <= 6;
    };
    const auto ownWhole = [](const ShownViewLine* line) {
        return line && line->text.startsWith(OwnNick + QLatin1Char(':')) && !line->nick.isNull()
            && line->match.left() >= line->nick.right();
    };
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<ShownView> now = quor.viewOf(QStringLiteral("#quor"), QStringLiteral("short"));
        return now && inDraggedColumn(now->find(QStringLiteral("short")));
    }, 15000)) << "the nick column did not follow the drag";
    view = quor.viewOf(QStringLiteral("#quor"), QStringLiteral("first line"));
    ASSERT_TRUE(view);
    EXPECT_TRUE(ownWhole(view->find(QStringLiteral("first line"))));
    ASSERT_TRUE(quor.type(QStringLiteral("second line")));
    view = viewShowing(QStringLiteral("second line"));
    ASSERT_TRUE(view);
    EXPECT_TRUE(ownWhole(view->find(QStringLiteral("second line"))));
    // Still after a line was taken in (a column growing by itself would lay it out again).
    irssi->type(QStringLiteral("after"));
    view = viewShowing(QStringLiteral("after"));
    ASSERT_TRUE(view);
    EXPECT_TRUE(inDraggedColumn(view->find(QStringLiteral("after"))));
    view = quor.viewOf(QStringLiteral("#quor"), QStringLiteral("second line"));
    ASSERT_TRUE(view);
    EXPECT_TRUE(ownWhole(view->find(QStringLiteral("second line"))));

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}

// The real program under Xvfb against ngircd and irssi: "#quor" opened in a separate window from
// the outline's menu shows irssi's lines beside the main window, a line typed into it reaches
// irssi in the channel, a click on its mode disc sets the mode irssi sees, a $window.open window
// shows what is typed into it, and leaving the channel with the window's Close key (Ctrl+W)
// closes it. The screenshots of both windows are kept; where the discs are and what the views show
// comes from the program's test probe.
#include "QuorPeersFixture.h"

#include <csignal>
#include <functional>
#include <gtest/gtest.h>

namespace {

class QuorSeparateWindowPeersTest : public QuorPeersFixture {
protected:
    // The visible window of quor titled exactly title; "" when there is none.
    QString windowNamed(const QString& title) const
    {
        for (const QString& id : quor.windows()) {
            if (quor.xdotool({QStringLiteral("getwindowname"), id}) == title)
                return id;
        }
        return {};
    }
    // The mode discs of the window titled title, once it shows them (and condition holds).
    std::optional<ShownWidget> discsOf(const QString& title, const std::function<bool(const ShownWidget&)>& condition) const
    {
        std::optional<ShownWidget> found;
        waitUntil([&] {
            for (const ShownWidget& widget : quor.widgets()) {
                if (widget.window == title && !widget.discs.isEmpty() && condition(widget))
                    found = widget;
            }
            return found.has_value();
        }, 15000);
        return found;
    }
    // Waits until a message view of the window titled title shows text.
    bool windowShows(const QString& title, const QString& text) const
    {
        return waitUntil([&] {
            for (const ShownView& view : quor.views()) {
                if (view.window == title && view.find(text))
                    return true;
            }
            return false;
        }, 15000);
    }
    // Waits until the main window's view of #quor shows text.
    bool channelShows(const QString& text) const
    {
        return waitUntil([&] {
            const std::optional<ShownView> view = quor.viewOf(QStringLiteral("#quor"));
            return view && view->find(text);
        }, 15000);
    }
    // Opens the channel shown in the main window in a separate window with the Channel menu's
    // "Duplicate <name>" (Ctrl+D); its window id. (Once: a second would open a second window.)
    testing::AssertionResult duplicateWithTheMenuKey(const QString& name, QString* window) const
    {
        if (testing::AssertionResult pressed = quor.keyOnce(QStringLiteral("ctrl+d"), QuorWindow::main()); !pressed)
            return pressed;
        if (waitUntil([&] { return !(*window = windowNamed(name)).isEmpty(); }, 15000))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "no window " << name.toStdString() << " opened\n"
                                           << quor.output().toStdString();
    }
    bool irssiSees(const QString& text) const
    {
        return waitUntil([&] { return irssi->windowLog(QStringLiteral("#quor")).contains(text); }, 15000);
    }
};

} // namespace

TEST_F(QuorSeparateWindowPeersTest, ASeparateWindowMirrorsTheChannelTakesTypedLinesAndClosesOnPart)
{
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")}}));
    QString why;
    ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port())}, &why)) << why.toStdString();
    ASSERT_TRUE(joined(QStringLiteral("quor"))) << irssi->logs().toStdString();
    irssi->type(QStringLiteral("/msg #quor said before the window opened"));
    ASSERT_TRUE(channelShows(QStringLiteral("said before the window opened")));

    QString separate;
    ASSERT_TRUE(duplicateWithTheMenuKey(QStringLiteral("#quor"), &separate));

    // What irssi says shows there as in the main window; what is typed there goes to #quor.
    irssi->type(QStringLiteral("/msg #quor said with the separate window open"));
    ASSERT_TRUE(quor.type(QStringLiteral("typed into the separate window"), true, QuorWindow::withId(separate)));
    EXPECT_TRUE(irssiSees(QStringLiteral("typed into the separate window"))) << irssi->logs().toStdString();

    // Once quor is an operator, a click on the window's "s" disc sets the mode, which irssi sees.
    irssi->type(QStringLiteral("/op quor"));
    ASSERT_TRUE(irssiSees(QStringLiteral("[+o quor]"))) << irssi->windowLog(QStringLiteral("#quor")).toStdString();
    // The "s" disc is the fourth.
    const std::optional<ShownWidget> discs = discsOf(QStringLiteral("#quor"), [](const ShownWidget& d) {
        return d.discs.size() >= 4;
    });
    ASSERT_TRUE(discs) << "the separate window shows no mode discs";
    // (It turns the mode on and off: clicked once.)
    ASSERT_TRUE(quor.clickOnce(discs->discs[3].center()));
    EXPECT_TRUE(irssiSees(QStringLiteral("[+s] by quor"))) << irssi->windowLog(QStringLiteral("#quor")).toStdString();
    EXPECT_TRUE(discsOf(QStringLiteral("#quor"), [](const ShownWidget& d) { return d.litDiscs.value(3); }))
        << "the s disc is not lit";
    // Both windows show irssi's lines.
    EXPECT_TRUE(windowShows(QStringLiteral("#quor"), QStringLiteral("said with the separate window open")));
    EXPECT_TRUE(channelShows(QStringLiteral("said with the separate window open")));
    quor.screenshot(QStringLiteral("separate-window"));

    // A script context window, and a line typed into it running there.
    ASSERT_TRUE(quor.type(QStringLiteral("/echo opened $window.open(,Notes,400,60,420,260)"), true,
                          QuorWindow::withId(separate)));
    QString notes;
    ASSERT_TRUE(waitUntil([&] { return !(notes = windowNamed(QStringLiteral("Notes"))).isEmpty(); }, 15000));
    ASSERT_TRUE(quor.type(QStringLiteral("/echo written in the notes window"), true, QuorWindow::withId(notes)));
    EXPECT_TRUE(windowShows(QStringLiteral("Notes"), QStringLiteral("written in the notes window")));
    quor.screenshot(QStringLiteral("context-window"));

    // Its Close key (Ctrl+W) leaves the channel, which closes the window; the main window stays.
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("ctrl+w"), QuorWindow::withId(separate)));
    EXPECT_TRUE(irssiSees(QStringLiteral("quor [")) && irssiSees(QStringLiteral("has left")))
        << irssi->windowLog(QStringLiteral("#quor")).toStdString();
    EXPECT_TRUE(waitUntil([&] { return windowNamed(QStringLiteral("#quor")).isEmpty(); }, 10000));
    EXPECT_FALSE(windowNamed(QStringLiteral("Notes")).isEmpty());
    quor.screenshot(QStringLiteral("after-part"));

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}

TEST_F(QuorSeparateWindowPeersTest, QuittingWithASeparateWindowOpenEndsCleanly)
{
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")}}));
    QString why;
    ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port())}, &why)) << why.toStdString();
    ASSERT_TRUE(joined(QStringLiteral("quor"))) << irssi->logs().toStdString();
    ASSERT_TRUE(channelShows(QStringLiteral("Channel synchronized")));
    QString separate;
    ASSERT_TRUE(duplicateWithTheMenuKey(QStringLiteral("#quor"), &separate));
    irssi->type(QStringLiteral("/msg #quor one more line"));
    EXPECT_TRUE(windowShows(QStringLiteral("#quor"), QStringLiteral("one more line")));
    // The connection closes with the window still showing its channel; nothing is used after
    // it was freed, nothing is left behind.
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}

// Under a window manager the window Ctrl+D opens is placed beside the main window, whole on the
// screen with its input line, not in a corner with its input line at the screen's edge.
TEST_F(QuorSeparateWindowPeersTest, TheSeparateWindowOpensOnTheScreenBesideTheMainWindow)
{
    QString why;
    ASSERT_TRUE(quor.startWindowManager(&why)) << why.toStdString();
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")},
                                       {QStringLiteral("QuorMainWindow"), QStringLiteral("200 150 900 560")}}));
    ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port())}, &why)) << why.toStdString();
    ASSERT_TRUE(joined(QStringLiteral("quor"))) << irssi->logs().toStdString();
    ASSERT_TRUE(channelShows(QStringLiteral("Channel synchronized")));

    ASSERT_TRUE(quor.keyOnce(QStringLiteral("ctrl+d"), QuorWindow::main()));
    std::optional<ShownWidget> mainWindow;
    std::optional<ShownWidget> separate;
    std::optional<ShownWidget> input;
    ASSERT_TRUE(waitUntil([&] {
        mainWindow = separate = input = std::nullopt;
        for (const ShownWidget& widget : quor.widgets()) {
            if (widget.className == QStringLiteral("QMainWindow"))
                mainWindow = widget;
            else if (widget.name == QStringLiteral("QuorChannelWindow") && widget.exposed)
                separate = widget;
            else if (widget.className == QStringLiteral("QuorTextView") && widget.window == QStringLiteral("#quor"))
                input = widget;
        }
        return mainWindow && separate && input && !input->rect.isEmpty();
    }, 20000)) << quor.describe().toStdString();
    quor.screenshot(QStringLiteral("separate-window-place"));
    const QRect screen(0, 0, 1280, 800);
    const auto text = [](const QRect& r) {
        return QStringLiteral("%1,%2 to %3,%4").arg(r.left()).arg(r.top()).arg(r.right()).arg(r.bottom()).toStdString();
    };
    EXPECT_TRUE(screen.contains(separate->rect)) << "the window at " << text(separate->rect);
    EXPECT_TRUE(screen.adjusted(0, 0, 0, -8).contains(input->rect)) << "the input line at " << text(input->rect);
    EXPECT_TRUE(mainWindow->rect.contains(separate->rect.topLeft()))
        << "the window at " << text(separate->rect) << ", the main window at " << text(mainWindow->rect);

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}

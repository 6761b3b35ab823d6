// The message view of the real program under Xvfb, with ngircd and irssi: long lines wrap under
// the hanging indent (the screenshot is kept), a click on a web address opens it through the
// desktop (an xdg-open stand-in records it), and a selection of three lines reaches the X11
// clipboard as "[time] nick: text" lines. Where the lines and the address are on the screen comes
// from the program's test probe.
#include "DesktopOpenerStandIn.h"
#include "IrssiPeer.h"
#include "Peers.h"
#include "QuorRun.h"
#include "TestWait.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <csignal>
#include <gtest/gtest.h>

namespace {

class QRChannelViewPeersTest : public testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        if (!quor.startDisplay(&why))
            GTEST_SKIP() << why.toStdString();
        if (Peers::findProgram(QStringLiteral("xclip")).isEmpty())
            GTEST_SKIP() << "xclip is not installed";
        server = Peers::startNgircd({}, &why);
        ASSERT_TRUE(server) << why.toStdString();
        irssi = IrssiPeer::start(server->port(), QStringLiteral("irssi"), &why);
        ASSERT_TRUE(irssi) << why.toStdString();
        ASSERT_TRUE(irssi->join(QStringLiteral("#quor")));
        // The desktop's opener, standing in: it writes down what it was asked to open.
        ASSERT_TRUE(opener.isValid());
    }

    QString clipboard(const QString& selection) const
    {
        const QString file = opener.filePath(QStringLiteral("clip"));
        quor.runInEnvironment(QStringLiteral("sh"),
                              {QStringLiteral("-c"), QStringLiteral("xclip -o -selection %1 > '%2'").arg(selection, file)});
        QFile out(file);
        return out.open(QIODevice::ReadOnly) ? QString::fromUtf8(out.readAll()) : QString();
    }

    // Starts quor with preferences, connected to this ngircd as "quor" in #quor, and waits until
    // the channel's own lines are shown ("Channel synchronized ..."): irssi's lines come after them.
    void startInChannel(QVariantMap preferences)
    {
        preferences.insert(QStringLiteral("DefaultNickname"), QStringLiteral("quor"));
        ASSERT_TRUE(quor.writePreferences(preferences));
        QString why;
        ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port())}, &why))
            << why.toStdString();
        ASSERT_TRUE(waitUntil(
            [&] { return irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("-!- quor [")); }, 30000));
        ASSERT_TRUE(waitUntil([&] { return shows(QStringLiteral("Channel synchronized")); }, 30000))
            << quor.output().toStdString();
    }

    // The view of #quor in the main window, with text's place in the lines that hold it.
    ShownView channel(const QString& text = {}) const
    {
        return quor.viewOf(QStringLiteral("#quor"), text).value_or(ShownView());
    }
    bool shows(const QString& text) const { return channel().find(text) != nullptr; }

    // Waits until the clipboard (or the primary selection) holds text that matches.
    QString waitForClipboard(const QString& selection, const QRegularExpression& match) const
    {
        QString text;
        waitUntil([&] { return match.match(text = clipboard(selection)).hasMatch(); }, 10000);
        return text;
    }

    QuorRun quor;
    std::unique_ptr<RunningPeer> server;
    std::unique_ptr<IrssiPeer> irssi;
    DesktopOpenerStandIn opener;
};

} // namespace

TEST_F(QRChannelViewPeersTest, WrappedLinesALinkClickAndACopyOfThreeLines)
{
    startInChannel({});
    if (HasFatalFailure())
        return;

    QString longLine;
    for (int i = 1; longLine.size() < 330; ++i)
        longLine += QStringLiteral("word%1 ").arg(i);
    irssi->type(QStringLiteral("/msg #quor ") + longLine.trimmed());
    irssi->type(QStringLiteral("/me waves with a \x03" "4red\x03 hand"));
    irssi->type(QStringLiteral("/notice #quor a notice to the channel"));
    irssi->type(QStringLiteral("/msg #quor first of three"));
    irssi->type(QStringLiteral("/msg #quor second of three"));
    irssi->type(QStringLiteral("/msg #quor https://example.org/quor-link"));
    const QString link = QStringLiteral("https://example.org/quor-link");
    ShownView view;
    ASSERT_TRUE(waitUntil([&] { return (view = channel(link)).find(link) != nullptr; }, 60000))
        << irssi->windowLog(QStringLiteral("#quor")).toStdString() << irssi->screen().toStdString();
    quor.screenshot(QStringLiteral("channel-view"));
    // The long line wraps: it is taller than the short ones.
    const ShownViewLine* wrapped = view.find(QStringLiteral("word1 "));
    const ShownViewLine* first = view.find(QStringLiteral("first of three"));
    const ShownViewLine* address = view.find(link);
    ASSERT_TRUE(wrapped && first && address);
    EXPECT_GE(wrapped->rect.height(), 2 * first->rect.height()) << "the long line is not wrapped";
    EXPECT_FALSE(first->nick.isNull()) << "irssi's nick is not in front of its line";

    // A click on the address opens it through the desktop.
    const QPoint onLink = address->match.center();
    quor.moveMouse(onLink - QPoint(2, 0));
    quor.moveMouse(onLink);
    quor.screenshot(QStringLiteral("link-hovered"));
    ASSERT_TRUE(quor.clickOnce(onLink));
    ASSERT_TRUE(waitUntil([&] { return !opener.opened().isEmpty(); }, 10000))
        << quor.output().toStdString() << " click " << onLink.x() << "," << onLink.y();
    EXPECT_EQ(opener.opened(), QStringList{link});

    // A drag from the start of "first of three" (left of the nick) to past the end of the
    // address, then Ctrl+C.
    const int left = view.viewport.left() + 2;
    const int right = view.viewport.right() - 10;
    ASSERT_TRUE(quor.pressOnce(QPoint(left, first->rect.top() + 1)));
    quor.moveMouse(QPoint(right, first->rect.bottom() + 2));
    quor.moveMouse(QPoint(right, address->rect.center().y()));
    quor.releaseMouse();
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("ctrl+c")));
    const QRegularExpression copied(QStringLiteral("^\\[\\d\\d:\\d\\d\\] irssi: first of three\n"
                                                   "\\[\\d\\d:\\d\\d\\] irssi: second of three\n"
                                                   "\\[\\d\\d:\\d\\d\\] irssi: https://example.org/quor-link$"));
    const QString text = waitForClipboard(QStringLiteral("clipboard"), copied);
    EXPECT_TRUE(copied.match(text).hasMatch()) << text.toStdString();
    const QString primary = waitForClipboard(QStringLiteral("primary"), copied);
    EXPECT_TRUE(copied.match(primary).hasMatch()) << primary.toStdString();

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}

// The numbers of the "scroll line N" lines in text, in order.
static std::vector<int> scrollLineNumbers(const QString& text)
{
    std::vector<int> numbers;
    static const QRegularExpression number(QStringLiteral("scroll line (\\d+)"));
    for (auto match = number.globalMatch(text); match.hasNext();)
        numbers.push_back(match.next().captured(1).toInt());
    return numbers;
}

// The "scroll line" lines the view shows whole, top to bottom.
static std::vector<const ShownViewLine*> wholeScrollLines(const ShownView& view)
{
    std::vector<const ShownViewLine*> lines;
    for (const ShownViewLine& line : view.lines) {
        if (view.viewport.contains(line.rect) && !scrollLineNumbers(line.text).empty())
            lines.push_back(&line);
    }
    return lines;
}

TEST_F(QRChannelViewPeersTest, ADragPastTheTopEdgeScrollsAndCopiesLinesThatWereOutOfView)
{
    // Two hundred lines at once are a flood: show them all.
    startInChannel({{QStringLiteral("ShowFavorites"), false}, {QStringLiteral("FloodProtection"), false}});
    if (HasFatalFailure())
        return;
    irssi->type(QStringLiteral("/exec -o seq -f 'scroll line %g' 1 200"));
    ASSERT_TRUE(waitUntil([&] { return shows(QStringLiteral("scroll line 200")); }, 60000))
        << irssi->screen().toStdString();
    quor.screenshot(QStringLiteral("scroll-before"));
    ShownView view = channel();
    ASSERT_TRUE(view.following);

    // Five notches of the wheel up over the text (again, should they not reach the program): the
    // view stops following.
    const QPoint middle = view.viewport.center();
    ASSERT_TRUE(quor.wheelUntil(middle, 5, [&] { return !channel().following; })) << "the wheel did not scroll the view up";
    // Then it settles: the same lines in three looks at least a fifth of a second apart (a busy
    // machine may still be taking the last notches after the first two looks agree).
    QStringList last;
    int sameLooks = 0;
    QElapsedTimer lookedAt;
    ASSERT_TRUE(waitUntil([&] {
        if (lookedAt.isValid() && lookedAt.elapsed() < 200)
            return false;
        lookedAt.start();
        view = channel();
        QStringList texts;
        for (const ShownViewLine& line : view.lines)
            texts.append(line.text);
        sameLooks = !view.following && !view.lines.isEmpty() && texts == last ? sameLooks + 1 : 0;
        last = texts;
        return sameLooks >= 2;
    }, 15000)) << "the view did not settle";
    quor.screenshot(QStringLiteral("scroll-wheeled"));
    const std::vector<const ShownViewLine*> whole = wholeScrollLines(view);
    ASSERT_GE(whole.size(), 4u);
    std::vector<int> inView;
    for (const ShownViewLine* line : whole)
        inView.push_back(scrollLineNumbers(line->text).front());
    EXPECT_LT(inView.back(), 200) << "the wheel scrolled up";

    // What is in view: a selection from the second whole line to the last, copied, is those lines.
    const int textX = view.viewport.right() - 20; // past the end of the short lines: their ends
    ASSERT_TRUE(quor.pressOnce(QPoint(view.viewport.left() + 2, whole[1]->rect.top() + 1)));
    quor.moveMouse(QPoint(textX, whole.back()->rect.center().y()));
    quor.releaseMouse();
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("ctrl+c")));
    const std::vector<int> selected(inView.begin() + 1, inView.end());
    QString copied;
    EXPECT_TRUE(waitUntil([&] { return scrollLineNumbers(copied = clipboard(QStringLiteral("clipboard"))) == selected; },
                          10000))
        << copied.toStdString();

    // A drag from the last whole line but one to above the view's top edge, held there until the
    // view has scrolled lines that were out of view into it, then Ctrl+C.
    const int pressed = inView[inView.size() - 2];
    const QRect press = whole[whole.size() - 2]->rect;
    ASSERT_TRUE(quor.pressOnce(QPoint(textX, press.center().y())));
    quor.moveMouse(QPoint(textX, middle.y()));
    quor.moveMouse(QPoint(textX, view.viewport.top() - 12));
    const bool scrolled = waitUntil([&] {
        const std::vector<int> shown = scrollLineNumbers(channel().lines.value(0).text);
        return !shown.empty() && shown.front() < inView.front() - 5;
    }, 15000);
    // The mouse moves once more where it is held before it lets go, so the selection ends at the
    // line now on top (as it does under a hand that is never quite still).
    quor.moveMouse(QPoint(textX - 4, view.viewport.top() - 14));
    quor.releaseMouse();
    ASSERT_TRUE(scrolled) << "a drag held above the top edge did not scroll the view";
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("ctrl+c")));
    std::vector<int> numbers;
    waitUntil([&] {
        numbers = scrollLineNumbers(copied = clipboard(QStringLiteral("clipboard")));
        return !numbers.empty() && numbers.front() < selected.front();
    }, 10000);
    ASSERT_GE(numbers.size(), inView.size()) << copied.toStdString();
    EXPECT_LT(numbers.front(), inView.front() - 5) << "lines out of view at the start were copied\n"
                                                   << copied.toStdString();
    for (std::size_t i = 1; i < numbers.size(); ++i)
        EXPECT_EQ(numbers[i], numbers[i - 1] + 1) << copied.toStdString();
    // The selection ends in the line where the drag began.
    EXPECT_EQ(numbers.back(), pressed) << copied.toStdString();
    // The view and its gutter after the scroll.
    quor.screenshot(QStringLiteral("scroll-dragged"));

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}

// Two messages that wrap to about six rows each among short ones: Ctrl+Home, and the wheel from
// the bottom, bring the channel's first line to the top of the view, whole.
TEST_F(QRChannelViewPeersTest, TheFirstLineIsReachedPastLongWrappedMessages)
{
    startInChannel({{QStringLiteral("ShowFavorites"), false}, {QStringLiteral("FloodProtection"), false}});
    if (HasFatalFailure())
        return;
    // The channel's first line, while everything still fits.
    const ShownView opening = channel();
    ASSERT_FALSE(opening.lines.isEmpty());
    const QString firstLine = opening.lines.front().text;

    QString longText;
    for (int i = 1; longText.size() < 440; ++i)
        longText += QStringLiteral("wrapped%1 ").arg(i);
    irssi->type(QStringLiteral("/msg #quor first message"));
    irssi->type(QStringLiteral("/msg #quor ") + longText.trimmed());
    for (int i = 1; i <= 3; ++i)
        irssi->type(QStringLiteral("/msg #quor middle %1").arg(i));
    irssi->type(QStringLiteral("/msg #quor ") + longText.trimmed());
    irssi->type(QStringLiteral("/exec -o seq -f 'tail line %g' 1 40"));
    ASSERT_TRUE(waitUntil([&] { return shows(QStringLiteral("tail line 40")); }, 60000)) << irssi->screen().toStdString();
    quor.screenshot(QStringLiteral("long-lines-bottom"));
    ASSERT_FALSE(shows(firstLine)) << "the channel's first line is still in view: the test needs more lines";

    // The top of the view holds the channel's first line, whole.
    const auto firstLineOnTop = [&] {
        return waitUntil([&] {
            const ShownView view = channel();
            return !view.lines.isEmpty() && view.lines.front().text == firstLine &&
                   view.lines.front().rect.top() >= view.viewport.top();
        }, 10000);
    };
    // A click gives the view the keyboard.
    const QPoint middle = channel().viewport.center();
    ASSERT_TRUE(quor.clickOnce(middle));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("ctrl+Home")));
    EXPECT_TRUE(firstLineOnTop()) << "Ctrl+Home did not reach the first line";
    quor.screenshot(QStringLiteral("long-lines-ctrl-home"));

    // From the bottom, the wheel alone.
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("ctrl+End")));
    ASSERT_TRUE(waitUntil([&] { return shows(QStringLiteral("tail line 40")); }, 10000));
    // Past the top the wheel does nothing: turned again until the first line is there.
    EXPECT_TRUE(quor.wheelUntil(middle, 60, [&] {
        const ShownView view = channel();
        return !view.lines.isEmpty() && view.lines.front().text == firstLine && view.lines.front().rect.top() >= view.viewport.top();
    })) << "the wheel did not reach the first line";

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}

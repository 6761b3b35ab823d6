// The channel view on the offscreen platform: the nick column and hanging indent of its layout,
// the line limit, laying out only what is in view, following the bottom, copy, links under the
// mouse and the gutter.
#include "FormatterTestStyle.h"
#include "IRCChannel.h"
#include "IRCUser.h"
#include "NotificationCenter.h"
#include "QRContext.h"
#include "QREmoticons.h"
#include "QRMessageFormatter.h"
#include "QRTextAttributes.h"
#include "QuorPreferences.h"
#include "QuorPreferencesStoredForms.h"
#include "outline/QRContextChannelTableCell.h"
#include "TestWait.h"
#include "TextAttributes.h"
#include "views/QRChannelView.h"
#include "views/QRLinkMarking.h"
#include "views/QRRulerView.h"
#include "views/QRToolTipView.h"
#include "views/ChannelViewFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMenu>
#include <QProcess>
#include <QScrollBar>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest/QTest>
#include <functional>
#include <gtest/gtest.h>
#include <set>

namespace {

using ChannelViewTesting::line;
using ChannelViewTesting::Noon;

// Drives a channel view the way a user and a chat session would: tests append formatted lines,
// force a frame with draw(), send mouse, wheel and key events, and read back layouts, visible
// lines, pixels and clipboard text. Order matters, because visibleLines() tells what is on screen
// and is mostly read after a draw(). Lines are followed by their serial where trimming shifts
// their index. Tests that show a context detach the view with setContext(nullptr) before the local
// context goes out of scope. A few plain tests need no view and check default fonts, link marking
// and the tooltip directly.
class QRChannelViewTest : public ChannelViewFixture {};

} // namespace

TEST_F(QRChannelViewTest, NickEndsAtTheEdgeAndEveryMessageRowStartsAtTheMessageX)
{
    // With an indent of 100 the nick is right-aligned to end at 108, and each message row starts
    // at 113, five pixels further on.
    view.setTextIndent(100);
    // Sixty words are far more than one row holds, so the hanging indent shows on several rows.
    // The trailing blank is trimmed so that the last row ends in a word.
    view.appendLine(line(QStringLiteral("ana"), QString(QStringLiteral("word ")).repeated(60).trimmed()));
    const QRChannelViewTypesetter::Laid& laid = view.layoutManager().laid(0);
    ASSERT_EQ(laid.nickLines, 1);
    const QTextLine nick = laid.layout.lineAt(0);
    EXPECT_NEAR(nick.x() + nick.naturalTextWidth(), 108, 0.5);
    ASSERT_GT(laid.layout.lineCount(), 3);
    const int available = view.layoutManager().typesetter().availableWidth();
    for (int i = 1; i < laid.layout.lineCount(); ++i) {
        const QTextLine row = laid.layout.lineAt(i);
        EXPECT_EQ(row.x(), 113);
        EXPECT_LE(row.naturalTextWidth(), available);
        // Wrapped at a blank: every row but the last ends after a whole word.
        if (i + 1 < laid.layout.lineCount())
            EXPECT_EQ(laid.layout.text().at(row.textStart() + row.textLength() - 1), QLatin1Char(' '));
    }
    // Nick and message are separate layout lines placed side by side, so the layout has one line
    // more than the rows a reader sees.
    EXPECT_EQ(laid.layout.lineAt(1).y(), nick.y()) << "the first message row shares the nick's row";
}

// Each run is laid out in the font it names, whatever font the runs before it named, and a run
// in the view's own font stays in it; after the view's font changes, a run in the old one keeps
// the old one.
TEST_F(QRChannelViewTest, EachRunIsLaidOutInTheFontItNames)
{
    QFont base = QApplication::font();
    base.setPointSize(11);
    QFont bold = base;
    bold.setBold(true);
    QFont italic = base;
    italic.setItalic(true);
    QFont large = base;
    large.setPointSize(17);
    // Bold and base come back after other fonts, so a run that wrongly inherits the font of the
    // run before it is caught, and so is one that reuses the font of an earlier run with other
    // traits.
    const QList<QFont> fonts{base, bold, base, italic, bold, large, bold};
    AttributedText text;
    for (qsizetype i = 0; i < fonts.size(); ++i) {
        text.append(QStringLiteral("word%1 ").arg(i), {{TextAttributes::Font, QVariant::fromValue(fonts[i])},
                                                       {TextAttributes::ForegroundColor, QColor(Qt::darkRed)}});
    }
    // The font the run starting at character at is drawn in.
    const auto drawnIn = [](const QTextLayout& layout, int at) {
        // Starts from the layout's own font, because a run in the view's font may have no font of
        // its own in its format. Later ranges over the same character win, and resolve() fills
        // what a range leaves open from the layout's font.
        QFont font = layout.font();
        for (const QTextLayout::FormatRange& range : layout.formats()) {
            if (at >= range.start && at < range.start + range.length)
                font = range.format.font().resolve(layout.font());
        }
        return font;
    };
    // Lays the same text out anew on each call and walks its runs by character position. Each run
    // is six characters long, such as "word0 ", so the runs start at 0, 6, 12 and so on up to 36.
    const auto expectRunsInTheirFonts = [&](const QRChannelViewTypesetter& typesetter) {
        const std::unique_ptr<QRChannelViewTypesetter::Laid> laid = typesetter.layout(text);
        int at = 0;
        for (qsizetype i = 0; i < fonts.size(); ++i) {
            const QFont font = drawnIn(laid->layout, at);
            EXPECT_EQ(font.bold(), fonts[i].bold()) << "run " << i;
            EXPECT_EQ(font.italic(), fonts[i].italic()) << "run " << i;
            EXPECT_EQ(font.pointSizeF(), fonts[i].pointSizeF()) << "run " << i;
            EXPECT_EQ(font.family(), fonts[i].family()) << "run " << i;
            // Every run keeps its colour.
            QColor colour;
            for (const QTextLayout::FormatRange& range : laid->layout.formats()) {
                if (at >= range.start && at < range.start + range.length)
                    colour = range.format.foreground().color();
            }
            EXPECT_EQ(colour, QColor(Qt::darkRed)) << "run " << i;
            // Builds the same string as the append above to get the run's length; if the two
            // differed, every later run would be checked at the wrong position.
            at += int(QStringLiteral("word%1 ").arg(i).size());
        }
    };
    QRChannelViewTypesetter typesetter;
    typesetter.setFont(base);
    expectRunsInTheirFonts(typesetter);
    // The second pass with an unchanged font checks that whatever the typesetter keeps from the
    // first pass does not alter the result.
    expectRunsInTheirFonts(typesetter);
    // Now the bold runs are in the view's own font and the base runs are the ones that differ, the
    // reverse of the first passes. With the large font below, only one run matches the view.
    typesetter.setFont(bold);
    expectRunsInTheirFonts(typesetter);
    typesetter.setFont(large);
    expectRunsInTheirFonts(typesetter);
}

TEST_F(QRChannelViewTest, AWordLongerThanTheWidthIsBrokenInside)
{
    // There is no blank to wrap at in 300 characters, so the row has to break within the word
    // instead of running out of the view.
    view.appendLine(line(QStringLiteral("ana"), QString(300, QLatin1Char('x'))));
    const QRChannelViewTypesetter::Laid& laid = view.layoutManager().laid(0);
    // More than two layout lines means the nick and at least two message rows. The height check
    // after it proves that the rows are stacked and counted in the line's height.
    EXPECT_GT(laid.layout.lineCount(), 2);
    EXPECT_GT(laid.height, laid.layout.lineAt(1).height() * 2);
}

TEST_F(QRChannelViewTest, TheLimitDropsTheOldestLinesAtTheNextAppend)
{
    view.setLineLimit(5);
    for (int i = 1; i <= 6; ++i)
        view.appendLine(line(QStringLiteral("ana"), QStringLiteral("line %1").arg(i)));
    ASSERT_EQ(view.lineCount(), 5);
    EXPECT_EQ(view.copyText(0), QStringLiteral("[%1] ana: line 2").arg(time()));
    view.setLineLimit(3);
    view.appendLine(line(QStringLiteral("bob"), QStringLiteral("one\ntwo")));
    ASSERT_EQ(view.lineCount(), 3) << "a message of two lines counts twice";
    EXPECT_EQ(view.copyText(0), QStringLiteral("[%1] ana: line 6").arg(time()));
    EXPECT_EQ(view.copyText(2), QStringLiteral("[%1] bob: two").arg(time()));
}

TEST_F(QRChannelViewTest, ABatchPastTheLimitLeavesExactlyTheLastLinesInOrder)
{
    // Appends between two frames: more display lines than the limit, some messages of two lines.
    view.setLineLimit(10);
    view.appendLine(line(QStringLiteral("old"), QStringLiteral("shown before")));
    // Puts one line on screen first, so that the batch also has to replace a line that was already
    // laid out and visible.
    draw();
    QStringList expected;
    // Of the 500 messages, 167 have two lines, which makes 667 display lines for a limit of ten.
    for (int i = 0; i < 500; ++i) {
        const QString text = i % 3 == 0 ? QStringLiteral("top %1\nbottom %1").arg(i) : QStringLiteral("line %1").arg(i);
        view.appendLine(line(QStringLiteral("ana"), text));
        for (const QString& part : text.split(QLatin1Char('\n')))
            expected << QStringLiteral("[%1] ana: %2").arg(time(), part);
    }
    expected = expected.mid(expected.size() - 10);
    ASSERT_EQ(view.lineCount(), 10);
    QStringList shown;
    for (qsizetype i = 0; i < view.lineCount(); ++i)
        shown << view.copyText(i);
    EXPECT_EQ(shown, expected);
    // The serials still rise by one from line to line.
    const QRChannelViewLayoutManager& lines = view.layoutManager();
    // Consecutive serials show that no line was lost or doubled within the kept ones, and visible
    // entries depend on serials to be matched with their lines.
    for (qsizetype i = 1; i < lines.count(); ++i)
        EXPECT_EQ(lines.line(i).serial, lines.line(i - 1).serial + 1);
    // Only what the frame shows is laid out, not the lines dropped before it.
    const quint64 before = lines.typesetter().layoutsMade();
    draw();
    EXPECT_LE(lines.typesetter().layoutsMade() - before, 10u);
    EXPECT_EQ(view.copyText(view.visibleLines().back().index), expected.back());
    view.selectAll();
    EXPECT_EQ(view.selectedText(), expected.join(QLatin1Char('\n')));
}

TEST_F(QRChannelViewTest, LinesTakenFromTheContextsBufferJoinInOrderWithLinesHandedOver)
{
    // The shown context's new lines are taken from its buffer at the next frame; a line handed
    // to the view itself between them keeps its place, and past the limit exactly the last
    // lines stay.
    QRContext context;
    // This line is in the context before the view shows it, so it comes in through setContext()
    // and not through the appends that follow.
    context.appendLine(line(QStringLiteral("old"), QStringLiteral("shown before")));
    view.setLineLimit(10);
    view.setContext(&context);
    draw();
    QStringList expected{QStringLiteral("[%1] old: shown before").arg(time())};
    const int limits[] = {500, 4};
    for (const int count : limits) {
        for (int i = 0; i < count; ++i) {
            const QString text = i % 3 == 0 ? QStringLiteral("top %1\nbottom %1").arg(i) : QStringLiteral("line %1").arg(i);
            const AttributedText shown = line(QStringLiteral("ana"), text);
            context.appendLine(shown);
            // The view is told only how many display lines were added, two for a message with a
            // line break, and the text comes from the context. The context therefore has to hold
            // the line before this call.
            view.appendContextLines(shown.lineCount());
            for (const QString& part : text.split(QLatin1Char('\n')))
                expected << QStringLiteral("[%1] ana: %2").arg(time(), part);
            // Hands a line over in the middle of the pending ones, after message 497 in the first
            // round and after message 1 in the second. It lies within the last ten lines both
            // times, so a wrong place would show.
            if (i == count - 3) {
                view.appendLine(line(QStringLiteral("own"), QStringLiteral("handed over %1").arg(count)));
                expected << QStringLiteral("[%1] own: handed over %2").arg(time()).arg(count);
            }
        }
        SCOPED_TRACE(count);
        const QStringList last = expected.mid(expected.size() - 10);
        // Count and text are read before the draw, so pending lines have to be included already
        // when the view is asked about them, not only once a frame is painted.
        ASSERT_EQ(view.lineCount(), 10);
        QStringList shownLines;
        for (qsizetype i = 0; i < view.lineCount(); ++i)
            shownLines << view.copyText(i);
        EXPECT_EQ(shownLines, last);
        const QRChannelViewLayoutManager& lines = view.layoutManager();
        for (qsizetype i = 1; i < lines.count(); ++i)
            EXPECT_EQ(lines.line(i).serial, lines.line(i - 1).serial + 1);
        draw();
        EXPECT_EQ(view.copyText(view.visibleLines().back().index), last.back());
    }
    // Another context shown drops what was pending of the first.
    context.appendLine(line(QStringLiteral("ana"), QStringLiteral("late")));
    // Leaves one line pending on purpose. It belongs to the first context, so the empty context
    // shown next has to report zero lines.
    view.appendContextLines(1);
    QRContext other;
    view.setContext(&other);
    EXPECT_EQ(view.lineCount(), 0);
    // Both contexts are locals and are destroyed before the fixture's view, so the view is
    // detached while they still exist.
    view.setContext(nullptr);
}

TEST_F(QRChannelViewTest, ABatchPastTheLimitWhileScrolledUpKeepsTheViewOnKeptLines)
{
    view.setLineLimit(60);
    for (int i = 0; i < 60; ++i)
        view.appendLine(line(QStringLiteral("ana"), QStringLiteral("line %1").arg(i)));
    draw();
    QScrollBar* bar = view.verticalScrollBar();
    // Moving up from the maximum turns following off, which the assertion confirms before the
    // batch. Otherwise the view would just go to the new bottom and the test would prove nothing.
    bar->setValue(bar->maximum() - 20);
    ASSERT_FALSE(view.isFollowing());
    // With 200 new lines and a limit of 60, every line that was on screen is dropped, so the view
    // cannot hold its place and has to move to lines that still exist.
    for (int i = 0; i < 200; ++i)
        view.appendLine(line(QStringLiteral("bob"), QStringLiteral("more %1").arg(i)));
    draw();
    EXPECT_FALSE(view.isFollowing());
    ASSERT_EQ(view.lineCount(), 60);
    ASSERT_FALSE(view.visibleLines().empty());
    // Each visible entry has to point at a kept line with the same serial. An entry left over from
    // before the trim would have an index whose line is now a different one.
    for (const QRChannelView::Visible& v : view.visibleLines()) {
        ASSERT_LT(v.index, view.lineCount());
        EXPECT_EQ(view.layoutManager().line(v.index).serial, v.serial);
    }
    EXPECT_EQ(view.copyText(59), QStringLiteral("[%1] bob: more 199").arg(time()));
    // Lines "more 140" to "more 199" are the 60 that stay.
    EXPECT_EQ(view.copyText(0), QStringLiteral("[%1] bob: more 140").arg(time()));
}

TEST_F(QRChannelViewTest, OnlyTheLinesInViewAreLaidOut)
{
    for (int i = 0; i < 20000; ++i)
        view.appendLine(line(QStringLiteral("ana"), QStringLiteral("line %1 of the burst").arg(i)));
    const quint64 before = view.layoutManager().typesetter().layoutsMade();
    draw();
    // Counts the layouts of the first frame. The bounds allow for different font heights while
    // staying far below the number of lines appended.
    const quint64 shown = view.layoutManager().typesetter().layoutsMade() - before;
    EXPECT_GT(shown, 5u);
    EXPECT_LT(shown, 40u);
    // A page up lays out about one page more; the page kept in view is not laid out again.
    QScrollBar* bar = view.verticalScrollBar();
    bar->setValue(bar->value() - bar->pageStep());
    draw();
    // The counter still starts before the first frame, so this covers both frames together: if the
    // first laid out 20 lines, both may lay out at most 42. Laying the shared page out again would
    // go over that.
    EXPECT_LE(view.layoutManager().typesetter().layoutsMade() - before, 2 * shown + 2);
    EXPECT_FALSE(view.isFollowing());
}

TEST_F(QRChannelViewTest, FollowsNewLinesOnlyAtTheBottomAndKeepsItsPlaceWhileLinesAreTrimmed)
{
    view.setLineLimit(100);
    for (int i = 0; i < 100; ++i)
        view.appendLine(line(QStringLiteral("ana"), QStringLiteral("line %1").arg(i)));
    draw();
    EXPECT_TRUE(view.isFollowing());
    EXPECT_EQ(view.visibleLines().back().index, 99);
    QScrollBar* bar = view.verticalScrollBar();
    bar->setValue(50);
    // Remembers the serial and not the index, because ten trimmed lines move every remaining line
    // ten indexes down while its serial stays.
    const quint64 bottomSerial = view.visibleLines().back().serial;
    for (int i = 0; i < 10; ++i)
        view.appendLine(line(QStringLiteral("bob"), QStringLiteral("more %1").arg(i)));
    draw();
    EXPECT_FALSE(view.isFollowing());
    EXPECT_EQ(view.visibleLines().back().serial, bottomSerial) << "the same line stays at the bottom";
    // Going back to the maximum turns following on again. It has to happen before the append,
    // since the view decides from its current place whether to go along with a new line.
    bar->setValue(bar->maximum());
    view.appendLine(line(QStringLiteral("bob"), QStringLiteral("last")));
    draw();
    EXPECT_TRUE(view.isFollowing());
    EXPECT_EQ(view.copyText(view.visibleLines().back().index), QStringLiteral("[%1] bob: last").arg(time()));
}

TEST_F(QRChannelViewTest, ShowingAnotherContextKeepsTheOutgoingOnesScrollerValue)
{
    QRContext busy;
    QRContext quiet;
    for (int i = 0; i < 200; ++i)
        busy.appendLine(line(QStringLiteral("ana"), QStringLiteral("line %1").arg(i)));
    // The stored value runs from 0.0 at the top to 1.0 at the bottom, and a context that is left
    // while following the bottom stores 1.0.
    const struct {
        bool top;
        double expected;
    } cases[] = {{false, 1.0}, {true, 0.0}};
    for (const auto& c : cases) {
        view.setContext(&busy);
        draw();
        if (c.top)
            view.verticalScrollBar()->setValue(view.verticalScrollBar()->minimum());
        // The value is written to the outgoing context at the moment another one is shown, so it
        // is read only after this call.
        view.setContext(&quiet);
        EXPECT_EQ(busy.containerValue(QStringLiteral("ScrollerValue")).toDouble(), c.expected) << c.top;
    }
    // Showing no context also counts as leaving one: the empty context, which has nothing to
    // scroll, stores 1.0.
    view.setContext(nullptr);
    EXPECT_EQ(quiet.containerValue(QStringLiteral("ScrollerValue")).toDouble(), 1.0);
}

// Short lines around two that wrap to about six rows each: from the bottom, Ctrl+Home, Page Up
// and the wheel all reach the first line, shown whole at the top, and every line's start can be
// brought into view, also in a view lower than one long line.
TEST_F(QRChannelViewTest, EveryLineCanBeScrolledToWhateverTheViewsHeight)
{
    const QString longText = QString(QStringLiteral("wrapping words ")).repeated(30).trimmed();
    for (int i = 0; i < 24; ++i)
        view.appendLine(line(QStringLiteral("ana"), i == 3 || i == 12 ? longText : QStringLiteral("short %1").arg(i)));
    QScrollBar* bar = view.verticalScrollBar();
    // Draws first so that the visible lines match the last scroll step. A y of 0 means the first
    // line is whole at the top; a negative y would mean that part of it is cut off.
    const auto firstLineOnTop = [&] {
        draw();
        const auto& shown = view.visibleLines();
        return !shown.empty() && shown.front().index == 0 && shown.front().y == 0;
    };
    for (const int height : {300, 140, 60}) {
        SCOPED_TRACE(height);
        view.resize(600, height);
        draw();
        // Makes sure that the long line really wraps to at least five rows, for otherwise the
        // heights would not test scrolling through a tall line.
        ASSERT_GE(view.layoutManager().height(3), 5 * view.layoutManager().height(0));

        // Starts each check from the bottom and makes sure the first line is not already on top,
        // so that reaching it is the work of the key pressed next.
        QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
        EXPECT_FALSE(firstLineOnTop());
        QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
        EXPECT_TRUE(firstLineOnTop()) << "Ctrl+Home";

        const struct {
            const char* how;
            std::function<void()> step;
        } ways[] = {
            {"Page Up", [&] { QTest::keyClick(&view, Qt::Key_PageUp); }},
            {"the wheel",
             [&] {
                 const QPointF at(300, view.viewport()->height() / 2);
                 // An angle of 120 is one notch of a common mouse wheel, and a positive one
                 // scrolls up. The pixel delta is left empty, so the view has only the angle to go
                 // by.
                 QWheelEvent wheel(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                                   Qt::NoModifier, Qt::NoScrollPhase, false);
                 QApplication::sendEvent(view.viewport(), &wheel);
             }},
        };
        for (const auto& way : ways) {
            QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
            bool reached = false;
            // Thirty steps are an upper bound: scrolling that gets stuck on a long line ends as a
            // failed expectation and not as an endless loop.
            for (int step = 0; step < 30 && !reached; ++step) {
                way.step();
                reached = firstLineOnTop();
            }
            EXPECT_TRUE(reached) << way.how;
        }

        // Each value of the scroll bar in turn: every line starts in view at one of them.
        std::set<qsizetype> started;
        for (int value = bar->minimum(); value <= bar->maximum(); ++value) {
            bar->setValue(value);
            draw();
            for (const QRChannelView::Visible& v : view.visibleLines()) {
                // Counts a line only when its top edge is inside the view. A tall line of which
                // only the lower rows show has a negative y and does not count at that value.
                if (v.y >= 0 && v.y < view.viewport()->height())
                    started.insert(v.index);
            }
        }
        // The set holds each index once, however many scroll values show it, so its size equals
        // the line count only if no line was skipped.
        EXPECT_EQ(started.size(), std::size_t(view.lineCount()));
    }
}

// The default fonts of the messages and the input line are the family fontconfig gives for
// "monospace", and the outline's counters are in its "sans-serif": not the faces that stand in for
// an old typewriter or a Mac face (Nimbus Mono, Nimbus Sans).
TEST(QRDefaultFontsTest, AreTheDesktopsMonospaceAndSansSerifFamilies)
{
    // Asks fontconfig's own tool for the first family name of its best match. A missing tool or a
    // timeout of ten seconds gives an empty string, which skips the test instead of failing it.
    const auto fcMatch = [](const char* pattern) {
        QProcess match;
        match.start(QStringLiteral("fc-match"), {QStringLiteral("-f"), QStringLiteral("%{family[0]}"), QLatin1String(pattern)});
        return match.waitForFinished(10000) ? QString::fromUtf8(match.readAllStandardOutput()) : QString();
    };
    const QString monospace = fcMatch("monospace");
    const QString sans = fcMatch("sans-serif");
    if (monospace.isEmpty() || sans.isEmpty())
        GTEST_SKIP() << "fc-match gives no answer";
    const QVariantMap defaults = QuorPreferences::defaultValues();
    for (const char* key : {"ChannelViewFont", "LineViewFont"}) {
        // The defaults are held in the form in which preferences are stored, so they are turned
        // into a font first; the result is empty if that form cannot be read.
        const std::optional<QFont> font = QuorPreferencesStoredForms::toFont(defaults.value(QLatin1String(key)));
        ASSERT_TRUE(font) << key;
        // QFontInfo gives the family that is really used and not the one asked for, so a name that
        // is silently replaced by another face is noticed.
        EXPECT_EQ(QFontInfo(*font).family().toStdString(), monospace.toStdString()) << key;
    }
    EXPECT_EQ(QFontInfo(QRContextChannelTableCell::blobFont()).family().toStdString(), sans.toStdString());
}

TEST_F(QRChannelViewTest, CopyOfThreeLinesGivesTimeNickBlankAndText)
{
    view.appendLine(line(QStringLiteral("ana"), QStringLiteral("one")));
    // This line carries the attribute for a nick without a colon, so its copy reads "bob two"
    // between two lines with colons.
    view.appendLine(line(QStringLiteral("bob"), QStringLiteral("two"), {{QRNoColon, QStringLiteral("1")}}));
    view.appendLine(line(QStringLiteral("ana"), QStringLiteral("three")));
    draw();
    // A drag from the first line's nick to past the end of the last.
    const auto& shown = view.visibleLines();
    ASSERT_EQ(shown.size(), 3u);
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(2, shown[0].y + 3));
    const QPointF end(590, shown[2].y + shown[2].height - 2);
    // The move event names the left button as held, which makes it part of the drag begun by the
    // press. It ends right of the text on the last row, so that row is selected to its end.
    QMouseEvent move(QEvent::MouseMove, end, view.viewport()->mapToGlobal(end), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(view.viewport(), &move);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(590, shown[2].y + shown[2].height - 2));
    const QString t = time();
    EXPECT_EQ(view.selectedText(), QStringLiteral("[%1] ana: one\n[%1] bob two\n[%1] ana: three").arg(t));
    view.copy();
    EXPECT_EQ(QApplication::clipboard()->text(), view.selectedText());
    // The selection itself is not touched. Its text is put together on each call, so hiding the
    // times in the gutter takes them out of the same selection.
    view.gutterView()->setShowTimeStamp(false);
    EXPECT_EQ(view.selectedText(), QStringLiteral("ana: one\nbob two\nana: three"));
}

TEST_F(QRChannelViewTest, ASelectionOnLinesBeingTrimmedCopiesWhatIsLeft)
{
    view.setLineLimit(3);
    for (int i = 1; i <= 3; ++i)
        view.appendLine(line(QStringLiteral("ana"), QStringLiteral("line %1").arg(i)));
    view.selectAll();
    view.appendLine(line(QStringLiteral("ana"), QStringLiteral("line 4")));
    view.appendLine(line(QStringLiteral("ana"), QStringLiteral("line 5")));
    draw();
    EXPECT_EQ(view.selectedText(), QStringLiteral("[%1] ana: line 3").arg(time()));
    view.appendLine(line(QStringLiteral("ana"), QStringLiteral("line 6")));
    EXPECT_EQ(view.selectedText(), QString());
    view.copy(); // nothing to copy, nothing breaks
    draw();
}

TEST_F(QRChannelViewTest, AWebAddressUnderTheMouseIsLinkedWithoutTrailingPunctuationAndClicked)
{
    view.appendLine(line(QStringLiteral("ana"), QStringLiteral("see (https://example.org/a?b=1), now")));
    draw();
    const QRChannelView::Visible shown = view.visibleLines().front();
    const QTextLayout& layout = view.layoutManager().laid(shown.index).layout;
    // The index counts from the start of the whole line, nick included, as the layout's text
    // positions do.
    const qsizetype at = view.layoutManager().line(shown.index).text.string().indexOf(QStringLiteral("example"));
    const QTextLine row = layout.lineForTextPosition(int(at));
    // Three pixels to the right of the letter's left edge puts the point on the glyph. The row's y
    // is relative to its line, so the line's place in the view is added.
    const QPoint over(int(row.cursorToX(int(at))) + 3, shown.y + int(row.y() + row.height() / 2));
    const QRChannelView::Link link = view.linkAt(over);
    ASSERT_TRUE(link.isValid());
    EXPECT_TRUE(link.url);
    // The opening bracket, the closing bracket and the comma stay out of the link, while the
    // question mark and equals sign inside the address belong to it.
    EXPECT_EQ(link.target, QStringLiteral("https://example.org/a?b=1"));
    EXPECT_EQ(view.layoutManager().line(shown.index).text.string().mid(link.range.location, link.range.length),
              QStringLiteral("https://example.org/a?b=1"));
    // The spy has to exist before the click, since it records only signals sent after its
    // creation.
    QSignalSpy clicked(&view, &QRChannelView::linkClicked);
    QTest::mouseMove(view.viewport(), over);
    EXPECT_EQ(view.hoveredLink().target, link.target);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, over);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toString(), link.target);
    QStringList params;
    EXPECT_EQ(view.popupEventAt(over, &params), QStringLiteral("OnURLLinkPopup"));
    EXPECT_EQ(params, QStringList{link.target});
}

TEST_F(QRChannelViewTest, AnAddressRightAfterTheNickPrefixIsLinked)
{
    view.appendLine(line(QStringLiteral("ana"), QStringLiteral("https://example.org/first")));
    draw();
    const QRChannelView::Visible shown = view.visibleLines().front();
    // Twenty pixels into the message is well within the address, which starts at the message's
    // very first character. The target must not take in any of the nick before it.
    const int x = view.layoutManager().typesetter().messageX() + 20;
    const QRChannelView::Link link = view.linkAt(QPoint(x, shown.y + shown.height / 2));
    EXPECT_TRUE(link.url);
    EXPECT_EQ(link.target, QStringLiteral("https://example.org/first"));
}

// A nick wider than its column is laid out whole, inside the view: from the view's left edge with
// the message's first row after it, or below it when that row would keep less than half the
// message's room, or over rows of its own when it is wider than the view. The message never
// covers it, and the nick prefix links the whole nick from its first character to its last.
TEST_F(QRChannelViewTest, ANickWiderThanItsColumnIsLaidOutWholeAndLinksIt)
{
    const IRCChannelPtr channel = IRCChannel::channelWithName(QStringLiteral("#view"));
    const int viewWidth = view.viewport()->width();
    // Nick lengths are worked out from this width so that the cases hold for any font. In a view
    // 600 pixels wide with an "n" of 8 pixels, they are 25, 56 and 112 characters.
    const int charWidth = QFontMetrics(testStyle().font).horizontalAdvance(QLatin1Char('n'));
    struct Case {
        const char* what;
        int characters;
        bool besideTheNick;
        bool rowsOfItsOwn;
    };
    const Case cases[] = {
        {"a third of the view", viewWidth / 3 / charWidth, true, false},
        {"three quarters of the view", viewWidth * 3 / 4 / charWidth, false, false},
        {"wider than the view", viewWidth * 3 / 2 / charWidth, false, true},
    };
    QRMessageFormatter formatter(testStyle());
    view.setContext(channel.get());
    view.setTextIndent(60);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Different first and last letters enclose the filler, and the two are subtracted so that
        // the nick has exactly the wanted length. It has to join the channel below, because only a
        // member's nick is linked.
        const QString nick = QStringLiteral("a%1z").arg(QString(c.characters - 2, QLatin1Char('n')));
        channel->addUser(nick);
        view.appendLine(formatter.attributedStringForMessage(
            QStringLiteral("hi there"), {{QRNickName, nick}, {QRDate, Noon}}, 60, true));
        draw();
        const QRChannelView::Visible shown = view.visibleLines().back();
        const QRChannelViewTypesetter::Laid& laid = view.layoutManager().laid(shown.index);
        ASSERT_GE(laid.nickLines, 1);
        ASSERT_GT(laid.layout.lineCount(), laid.nickLines);
        int nickCharacters = 0;
        QRectF nickBox;
        for (int i = 0; i < laid.nickLines; ++i) {
            const QTextLine row = laid.layout.lineAt(i);
            nickCharacters += row.textLength();
            EXPECT_GE(row.x(), 0);
            EXPECT_LE(row.x() + row.naturalTextWidth(), viewWidth);
            // Joins the nick's rows into one box, which is then used to tell whether the message
            // stands beside the nick or below it.
            nickBox |= QRectF(row.x(), row.y(), row.naturalTextWidth(), row.height());
        }
        // The nick's rows hold the nick and one character after it, so nothing was cut off or
        // moved into the message.
        EXPECT_EQ(nickCharacters, nick.size() + 1);
        EXPECT_EQ(laid.nickLines > 1, c.rowsOfItsOwn);
        const QTextLine message = laid.layout.lineAt(laid.nickLines);
        // A message row that starts above the lower edge of the nick's box shares a row with it.
        // In that case it also has to begin to the right of the box.
        EXPECT_EQ(message.y() < nickBox.bottom(), c.besideTheNick);
        if (message.y() < nickBox.bottom())
            EXPECT_GE(message.x(), nickBox.right());

        const QTextLine first = laid.layout.lineAt(0);
        const QTextLine last = laid.layout.lineAt(laid.nickLines - 1);
        // Tests both ends of the nick. The second point steps back one character width from the
        // end of the last row, past the character that follows the nick, to land on its last
        // letter.
        for (const QPointF at : {QPointF(first.x() + 2, first.y() + 2),
                                 QPointF(last.x() + last.naturalTextWidth() - charWidth - 2, last.y() + 2)}) {
            const QRChannelView::Link link = view.linkAt(QPoint(int(at.x()), shown.y + int(at.y())));
            ASSERT_TRUE(link.isValid()) << at.x() << "," << at.y();
            EXPECT_FALSE(link.url);
            EXPECT_EQ(link.target, nick);
        }
    }
    view.setContext(nullptr);
}

// Only a member's nick is a link: the nick column of a server line ("***", "Info") or of someone
// who left links nothing, in a channel, a query or a console.
TEST_F(QRChannelViewTest, TheNickPrefixIsALinkOnlyForAMemberOfTheChannel)
{
    const IRCChannelPtr channel = IRCChannel::channelWithName(QStringLiteral("#view"));
    channel->addUser(QStringLiteral("ana"));
    QRContext console;
    struct Case {
        QRContext* context;
        const char* nick;
        bool linked;
    };
    // The same nick "ana" is linked in the channel but not in the console or without a context, so
    // membership decides and not the look of the nick.
    const Case cases[] = {
        {channel.get(), "ana", true},     {channel.get(), "***", false}, {channel.get(), "Info", false},
        {channel.get(), "gone", false},   {&console, "ana", false},      {nullptr, "ana", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nick);
        view.setContext(c.context);
        view.appendLine(line(QString::fromUtf8(c.nick), QStringLiteral("a line")));
        draw();
        const QRChannelView::Visible shown = view.visibleLines().back();
        const QTextLine nick = view.layoutManager().laid(shown.index).layout.lineAt(0);
        const QPoint over(int(nick.x() + nick.naturalTextWidth() / 2), shown.y + int(nick.height() / 2));
        const QRChannelView::Link link = view.linkAt(over);
        EXPECT_EQ(link.isValid(), c.linked);
        QStringList params;
        // The context menu has to agree with the link: the nick popup is offered exactly where the
        // nick is linked.
        EXPECT_EQ(view.popupEventAt(over, &params) == QStringLiteral("OnNickLinkPopup"), c.linked);
    }
    view.setContext(nullptr);
}

TEST_F(QRChannelViewTest, AHighlightedLineIsDrawnOnItsBackground)
{
    view.appendLine(line(QStringLiteral("ana"), QStringLiteral("look at me"),
                         {{QRHighlightMessageAction, QColor(0, 0, 255)}}));
    const QImage image = draw();
    const QRChannelView::Visible shown = view.visibleLines().front();
    // Between the end of the text and the right side of the background.
    const QRectF text = QRChannelViewLayoutManager::glyphBounds(view.layoutManager().laid(shown.index));
    // Two pixels right of the last glyph lies only the background, so the text colour cannot
    // influence the sample. Half-transparent blue over white gives about 127, 127, 255, well above
    // the margin of 60.
    const QColor inside = image.pixelColor(int(text.right()) + 2, shown.y + shown.height / 2);
    EXPECT_GT(inside.blue(), inside.red() + 60) << "a half-transparent blue fill";
}

TEST_F(QRChannelViewTest, GutterWidthFollowsItsColumns)
{
    QRRulerView* gutter = view.gutterView();
    gutter->setShowTimeStamp(false);
    // With both columns hidden 12 pixels remain, and the status column adds ten. The width of the
    // time column depends on the font, so only a lower bound is checked for it.
    EXPECT_EQ(gutter->gutterWidth(), 12);
    gutter->setShowUserStatus(true);
    EXPECT_EQ(gutter->gutterWidth(), 22);
    gutter->setShowTimeStamp(true);
    EXPECT_GT(gutter->gutterWidth(), 22 + 15);
    // The text area begins where the gutter ends, after the frame, so a wider gutter has to move
    // the viewport as well.
    EXPECT_EQ(view.viewport()->geometry().left(), gutter->gutterWidth() + view.frameWidth());
    EXPECT_EQ(gutter->menu()->actions().at(0)->text(), QStringLiteral("Hide TimeStamp"));
    EXPECT_EQ(gutter->menu()->actions().at(1)->text(), QStringLiteral("Hide User status"));
    EXPECT_FALSE(QRRulerView::statusImage(QStringLiteral("OpAwayStatusSmall")).isNull());
    EXPECT_TRUE(QRRulerView::statusImage(QStringLiteral("Nothing")).isNull());
}

TEST_F(QRChannelViewTest, AGutterClickCopiesALineOrMarksItRead)
{
    view.appendLine(line(QStringLiteral("ana"), QStringLiteral("plain")));
    view.appendLine(line(QStringLiteral("bob"), QStringLiteral("ana: ping"),
                         {{QRHighlightMessageActionMarkAsUnRead, QStringLiteral("1")}}));
    draw();
    // Takes a copy of the visible lines, so the positions stay the same while the clicks below
    // change the view.
    const auto shown = view.visibleLines();
    ASSERT_EQ(shown.size(), 2u);
    ASSERT_TRUE(view.gutterView()->clickAt(shown[0].y + 2));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("[%1] ana: plain").arg(time()));
    // The same click does something else on a line marked as unread: it removes the mark, and the
    // check below finds the attribute gone from the line's first character.
    ASSERT_TRUE(view.gutterView()->clickAt(shown[1].y + 2));
    EXPECT_FALSE(view.layoutManager().line(1).text.attribute(QRHighlightMessageActionMarkAsUnRead, 0).isValid());
    EXPECT_FALSE(view.gutterView()->clickAt(shown[1].y + shown[1].height + 50)) << "below the last line";
}

TEST(QRLinkMarking, MarksEveryAddressFromTheEarliestOn)
{
    struct Case {
        QString text;
        QStringList links;
    } cases[] = {
        {QStringLiteral("go www.a.org then http://b.org/x"), {QStringLiteral("http://www.a.org"), QStringLiteral("http://b.org/x")}},
        {QStringLiteral("HTTPS://secure.example/p?q,x"), {QStringLiteral("https://secure.example/p?q")}},
        {QStringLiteral("(ftp://files.org) mailto:me@ex.org"), {QStringLiteral("ftp://files.org"), QStringLiteral("mailto:me@ex.org")}},
        {QStringLiteral("just http: and nothing"), {}},
        {QStringLiteral("no links here"), {}},
    };
    for (const Case& c : cases) {
        // The scan marks links in the text it is given, so each case gets an attributed text of
        // its own. Runs are read in text order, which also checks the order of the links.
        AttributedText text(c.text);
        QRLinkMarking::scanForURLLinks(text);
        QStringList found;
        for (const AttributedText::Run& run : text.runs())
            if (run.attributes.contains(TextAttributes::Link)) {
                found << run.attributes.value(TextAttributes::Link).toUrl().toString();
                EXPECT_EQ(run.attributes.value(TextAttributes::UnderlineStyle).toInt(), 1);
            }
        EXPECT_EQ(found, c.links) << c.text.toStdString();
    }
}

TEST(QRToolTipView, SizeFollowsBothBlocks)
{
    // The heights fit a first block that counts as at least 48 pixels high: 48 + 30 + 15 is 93,
    // and with a block of 60 it is 60 + 30 + 15, or 105.
    EXPECT_EQ(QRToolTipView::contentSize({100, 30}, {150, 30}), QSize(163, 93));
    EXPECT_EQ(QRToolTipView::contentSize({100, 60}, {150, 30}), QSize(163, 105));
}

TEST(QRToolTipView, ShowsTheUserAndTheDefaultPictureWithoutOne)
{
    IRCUser user;
    user.setNick(QStringLiteral("ana"));
    user.setRealname(QStringLiteral("Ana Lima"));
    user.setUserHost(QStringLiteral("ana@example.org"));
    user.setHopcount(2);
    QRToolTipView tip;
    tip.showInfoForUser(user);
    EXPECT_EQ(tip.firstBlockText(), QStringLiteral("Nick: ana\nRealname: Ana Lima"));
    EXPECT_EQ(tip.secondBlockText(), QStringLiteral("Userhost: ana@example.org\nHop Count: 2"));
    EXPECT_EQ(tip.userImage(), QRToolTipView::defaultUserImage());
    // Even with short text the tip stays high enough for the picture and the space around it.
    EXPECT_GE(tip.height(), 48 + 15);
    const QImage shot = tip.grab().toImage();
    // Samples the background near the top right corner, away from the text. The blue part of
    // 0.79215 is 202 of 255, a pale yellow.
    EXPECT_EQ(shot.pixelColor(tip.width() - 2, 2), QColor::fromRgbF(1.0f, 1.0f, 0.79215f).toRgb());
}

TEST_F(QRChannelViewTest, AnEmoticonTakesItsImageWidthAndIsCopiedAsText)
{
    QREmoticons emoticons;
    // The images are read from the source tree, so QUOR_SOURCE_DIR has to be set when the test
    // runs; otherwise the set is not found and the test stops here.
    ASSERT_TRUE(emoticons.setDefaultEmoticons(QStringLiteral("iChat"),
                                              qEnvironmentVariable("QUOR_SOURCE_DIR") + QStringLiteral("/resources")));
    const QImage image = emoticons.defaultEmoticons().value(QStringLiteral("Smile"));
    ASSERT_FALSE(image.isNull());
    view.setEmoticons(&emoticons);
    AttributedText smiling = line(QStringLiteral("ana"), QStringLiteral("so :-) then"));
    // Replaces ":-)" in place with the single character U+FFFC, which stands for the image. This
    // has to come before the append, as the line is handed over with its emoticons already found.
    emoticons.scanForEmoticons(smiling);
    ASSERT_TRUE(smiling.string().contains(QChar(0xFFFC)));
    view.appendLine(smiling);
    draw();
    const QTextLayout& layout = view.layoutManager().laid(0).layout;
    const int at = int(smiling.string().indexOf(QChar(0xFFFC)));
    const QTextLine row = layout.lineForTextPosition(at);
    // The image (and the 2-pixel gap before it) fits between the text before and after it.
    EXPECT_NEAR(row.cursorToX(at + 1) - row.cursorToX(at), image.width() + 2, 1.0);
    // Copying turns the placeholder back into the characters that were typed.
    EXPECT_EQ(view.copyText(0), QStringLiteral("[%1] ana: so :-) then").arg(time()));
}

// A new channel font and a new time format reach the lines already shown at once, without
// showing another context: the lines are laid out in the new font where they stood, and the
// gutter is as wide as the new times need.
TEST_F(QRChannelViewTest, ANewChannelFontAndTimeFormatReachTheLinesAlreadyShown)
{
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    // The preferences are shared by the whole process, so the font is kept here and put back at
    // the end for the tests that follow.
    const QFont fontBefore = preferences->channelViewFont();
    QFont small = ChannelViewTesting::style().font;
    // The small font is set before the context is shown, so the height measured below belongs to a
    // known size and not to whatever was set before.
    preferences->setChannelViewFont(small);
    QRContext context;
    for (int i = 0; i < 3; ++i)
        context.appendLine(line(QStringLiteral("ana"), QStringLiteral("line %1").arg(i)));
    view.setContext(&context);
    draw();
    ASSERT_FALSE(view.visibleLines().empty());
    const int heightBefore = view.visibleLines().front().height;

    QFont large = small;
    large.setPointSize(small.pointSize() * 3);
    preferences->setChannelViewFont(large);
    // The change may arrive only after events are processed, so each try draws a new frame and
    // looks again. The font is three times as large, but double the height is enough, since line
    // height need not grow in exact proportion.
    EXPECT_TRUE(waitUntil([&] {
        draw();
        return !view.visibleLines().empty() && view.visibleLines().front().height >= heightBefore * 2;
    })) << view.visibleLines().front().height << " against " << heightBefore;
    // Three lines and not six: the lines are laid out again and not appended a second time, and
    // the view stays at the bottom.
    EXPECT_EQ(view.lineCount(), 3);
    EXPECT_TRUE(view.isFollowing());
    EXPECT_TRUE(view.copyText(2).endsWith(QStringLiteral("line 2"))) << view.copyText(2).toStdString();

    // The time format: seconds are added, and the gutter widens for them.
    QRRulerView* gutter = view.gutterView();
    const int gutterBefore = gutter->gutterWidth();
    preferences->setTimeFormat(QStringLiteral("%H:%M:%S"));
    // Setting the format is followed by this notification, which tells the view and its gutter to
    // measure the times again.
    NotificationCenter::defaultCenter()->post(QStringLiteral("TimeFormatDidChange"), nullptr);
    EXPECT_TRUE(waitUntil([&] { return gutter->gutterWidth() > gutterBefore; }));
    EXPECT_EQ(view.viewport()->geometry().left(), gutter->gutterWidth() + view.frameWidth());
    // The fixture's time text uses the new format too: two colons for hours, minutes and seconds,
    // where the usual format has one.
    EXPECT_EQ(time().count(QLatin1Char(':')), 2);

    view.setContext(nullptr);
    preferences->setChannelViewFont(fontBefore);
    // Puts back the format without seconds, since copied lines in other tests contain the time as
    // well.
    preferences->setTimeFormat(QStringLiteral("%H:%M"));
}

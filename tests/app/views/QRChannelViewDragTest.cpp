// A selection dragged past the top or bottom edge of the channel view: the view scrolls while
// the button is held, the selection grows with it, and lines trimmed from the front meanwhile
// never break it.
#include "views/ChannelViewFixture.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>

#include "TestWait.h"

namespace {

using ChannelViewTesting::line;

class QRChannelViewDragTest : public ChannelViewFixture {
protected:
    void fill(int count, int from = 0)
    {
        for (int i = from; i < from + count; ++i)
            view.appendLine(line(QStringLiteral("ana"), QStringLiteral("line %1").arg(i)));
        draw();
    }
    // Presses in the middle of the text of the line in view at index.
    void pressOn(qsizetype index)
    {
        for (const QRChannelView::Visible& v : view.visibleLines())
            if (v.index == index) {
                QTest::mousePress(view.viewport(), Qt::LeftButton, {},
                                  QPoint(view.layoutManager().typesetter().messageX() + 20, v.y + v.height / 2));
                return;
            }
        FAIL() << "line " << index << " is not in view";
    }
    void dragTo(QPoint point)
    {
        QMouseEvent move(QEvent::MouseMove, point, view.viewport()->mapToGlobal(point), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(view.viewport(), &move);
    }
    void release(QPoint point) { QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, point); }
    qsizetype firstShown() const { return view.visibleLines().front().index; }
    QStringList selectedLines() const { return view.selectedText().split(QLatin1Char('\n')); }
};

} // namespace

TEST_F(QRChannelViewDragTest, PastTheTopEdgeTheViewScrollsAndTheSelectionGrows)
{
    fill(200);
    const qsizetype start = firstShown();
    const qsizetype anchor = view.visibleLines().at(view.visibleLines().size() / 2).index;
    pressOn(anchor);
    dragTo(QPoint(100, -40));
    // A step every 50 ms, each laying out the lines it brings into view: a loaded machine takes
    // far longer than the steps' own time.
    ASSERT_TRUE(waitUntil([&] { return firstShown() < start - 40; }, 120000)) << firstShown();
    // The selection runs from the line at the top of the view to the press.
    const QStringList lines = selectedLines();
    const qsizetype top = firstShown();
    ASSERT_GE(lines.size(), anchor - top);
    EXPECT_EQ(lines.size(), anchor - top + 1);
    EXPECT_EQ(lines.front(), view.copyText(top));
    EXPECT_TRUE(view.copyText(anchor).startsWith(lines.back()));
    EXPECT_FALSE(view.isFollowing());

    // Back inside the view the scrolling stops; past the bottom edge it runs down to the end.
    dragTo(QPoint(100, 100));
    const qsizetype held = firstShown();
    QTest::qWait(200);
    EXPECT_EQ(firstShown(), held);
    dragTo(QPoint(100, view.viewport()->height() + 40));
    ASSERT_TRUE(waitUntil([&] { return view.isFollowing(); }, 120000));
    release(QPoint(100, view.viewport()->height() + 40));
    EXPECT_EQ(selectedLines().back(), view.copyText(199));
    EXPECT_TRUE(view.copyText(anchor).endsWith(selectedLines().front()));
    // Released, it scrolls no more.
    view.verticalScrollBar()->setValue(100);
    QTest::qWait(200);
    EXPECT_EQ(view.verticalScrollBar()->value(), 100);
}

TEST_F(QRChannelViewDragTest, LinesTrimmedWhileTheDragIsHeldNeverBreakTheSelection)
{
    view.setLineLimit(150);
    fill(150);
    const qsizetype anchor = view.visibleLines().back().index;
    const quint64 anchorSerial = view.visibleLines().back().serial;
    pressOn(anchor);
    dragTo(QPoint(100, -60));
    // Lines keep arriving while the view scrolls up towards the front, which they trim.
    for (int round = 0; round < 5; ++round) {
        fill(10, 150 + 10 * round);
        QTest::qWait(60);
    }
    ASSERT_TRUE(waitUntil([&] {
        draw();
        return firstShown() == 0;
    }, 120000));
    const qsizetype kept = view.layoutManager().indexOfSerial(anchorSerial);
    ASSERT_EQ(kept, anchor - 50);
    QStringList lines = selectedLines();
    ASSERT_EQ(lines.size(), kept + 1);
    EXPECT_EQ(lines.front(), view.copyText(0)) << "the selection starts at the first kept line";
    EXPECT_TRUE(view.copyText(kept).startsWith(lines.back()));

    // The press's own line trimmed while the button is still held: what is left is whole kept
    // lines from the front, and drawing and copying go on.
    fill(200, 200);
    draw();
    lines = view.selectedText().isEmpty() ? QStringList() : selectedLines();
    for (qsizetype i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines.at(i), view.copyText(i));
    release(QPoint(100, -60));
    view.copy();
    draw();
}

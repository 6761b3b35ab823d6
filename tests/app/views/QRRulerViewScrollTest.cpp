// The gutter follows the channel view's scrolling by moving what it has drawn: a probe records
// the regions it is asked to paint, and the pixels it shows afterwards (read back from the
// window's backing store) must equal those of a gutter painted afresh.
#include "QuorRun.h"
#include "views/ChannelViewFixture.h"

#include <QPaintEvent>
#include <QScreen>
#include <QScrollBar>

#include "TestWait.h"

namespace {

using ChannelViewTesting::line;
using ChannelViewTesting::Noon;

// Records the region of every paint event of the widget it watches.
class PaintProbe : public QObject {
public:
    explicit PaintProbe(QWidget* widget) { widget->installEventFilter(this); }
    std::vector<QRegion> regions;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            regions.push_back(static_cast<QPaintEvent*>(event)->region());
        return false;
    }
};

class QRRulerViewScrollTest : public ChannelViewFixture {
protected:
    void SetUp() override
    {
        ChannelViewFixture::SetUp();
        QuorPreferences::sharedPreferences()->setTimeFormat(QStringLiteral("%H:%M"));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        gutter = view.gutterView();
        gutter->setShowUserStatus(true);
        // A minute apart, with a status icon and highlight bars here and there: a line drawn at
        // the wrong height shows.
        for (int i = 0; i < 120; ++i) {
            AttributedText::Attributes marks{{QRDate, Noon + 60 * i}};
            if (i % 3 == 0)
                marks.insert(QRStatusImage, QStringLiteral("OpStatusSmall"));
            if (i % 5 == 0)
                marks.insert(QRHighlightPrivateMessage, QStringLiteral("1"));
            if (i % 7 == 0)
                marks.insert(QRHighlightMessageActionMarkAsUnRead, QStringLiteral("1"));
            if (i % 11 == 0)
                marks.insert(QRHighlightMessageAction, QColor(255, 170, 0));
            const QString text = i % 4 == 0 ? QString(QStringLiteral("wrapped ")).repeated(20) : QStringLiteral("line %1").arg(i);
            view.appendLine(line(QStringLiteral("ana"), text, marks));
        }
        settle();
        // The scroll bar that showed narrowed the view: its lines are laid out again.
        settle();
    }
    // Draws what is pending and waits until the gutter has painted it.
    void settle()
    {
        PaintProbe probe(gutter);
        view.flush();
        waitForPaint(probe);
    }
    static void waitForPaint(const PaintProbe& probe)
    {
        ASSERT_TRUE(waitUntil([&] { return !probe.regions.empty(); }, 5000)) << "the gutter did not paint";
    }
    // The gutter as the window shows it now.
    QImage shown() const
    {
        const QPoint at = gutter->mapTo(view.window(), QPoint(0, 0));
        return view.screen()->grabWindow(view.window()->winId(), at.x(), at.y(), gutter->width(), gutter->height()).toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    // The gutter painted afresh.
    QImage fresh() const { return gutter->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // How far up the lines moved since before, going by a line in view then and now.
    int movedBy(const std::vector<QRChannelView::Visible>& before) const
    {
        for (const QRChannelView::Visible& then : before)
            for (const QRChannelView::Visible& now : view.visibleLines())
                if (then.serial == now.serial)
                    return then.y - now.y;
        ADD_FAILURE() << "no line stayed in view";
        return 0;
    }
    int extra() const { return view.layoutManager().typesetter().emptyLineHeight(); }

    QRRulerView* gutter = nullptr;
};

} // namespace

TEST_F(QRRulerViewScrollTest, AScrollMovesTheImageAndDrawsOnlyTheBandThatCameIntoView)
{
    QScrollBar* bar = view.verticalScrollBar();
    const int w = gutter->width();
    const int h = gutter->height();
    // Scroll bar values are the index of the line at the bottom.
    const struct {
        int to;
        bool whole; // a jump past a page: nothing of the old image stays
    } steps[] = {{60, true}, {63, false}, {64, false}, {61, false}, {60, false}, {110, true}, {119, false}};
    for (const auto& step : steps) {
        const std::vector<QRChannelView::Visible> before = view.visibleLines();
        PaintProbe probe(gutter);
        bar->setValue(step.to);
        waitForPaint(probe);
        ASSERT_EQ(probe.regions.size(), 1u) << step.to;
        const QRegion painted = probe.regions.front();
        if (step.whole) {
            EXPECT_EQ(painted, QRegion(gutter->rect())) << step.to;
        } else {
            const int dy = movedBy(before);
            ASSERT_NE(dy, 0) << step.to;
            const QRect band = dy > 0 ? QRect(0, h - dy - extra(), w, dy + extra()) : QRect(0, 0, w, -dy);
            EXPECT_EQ(painted, QRegion(band)) << step.to << " moved by " << dy;
        }
        EXPECT_EQ(shown(), fresh()) << "after scrolling to " << step.to;
    }
    // The view as the window shows it after these scrolls, for a person to look at.
    const QPoint at = view.mapTo(view.window(), QPoint(0, 0));
    view.screen()->grabWindow(view.window()->winId(), at.x(), at.y(), view.width(), view.height())
        .save(QuorRun::outputDir() + QStringLiteral("/gutter-after-scroll.png"));
}

TEST_F(QRRulerViewScrollTest, LinesAppendedAtTheBottomMoveTheImageOnceAFrame)
{
    ASSERT_TRUE(view.isFollowing());
    const std::vector<QRChannelView::Visible> before = view.visibleLines();
    PaintProbe probe(gutter);
    for (int i = 0; i < 3; ++i)
        view.appendLine(line(QStringLiteral("bob"), QStringLiteral("new %1").arg(i), {{QRDate, Noon + 9000 + i}}));
    EXPECT_TRUE(probe.regions.empty()) << "appends wait for the frame";
    view.flush();
    waitForPaint(probe);
    ASSERT_EQ(probe.regions.size(), 1u);
    const int dy = movedBy(before);
    ASSERT_GT(dy, 0);
    EXPECT_EQ(probe.regions.front(), QRegion(0, gutter->height() - dy - extra(), gutter->width(), dy + extra()));
    EXPECT_EQ(shown(), fresh());
}

TEST_F(QRRulerViewScrollTest, AMoveThatDisagreesWithTheScrollerDrawsNothing)
{
    // The step alone, as a scroll reports it: how far the lines moved up, and the scroller's
    // value. The gutter was last drawn whole at the bottom (scroller value 1); a step that draws
    // takes its value as the cached one, a step that disagrees keeps the cache.
    const int w = gutter->width();
    const int h = gutter->height();
    const struct {
        int dy;
        double value;
        bool drawn;
    } steps[] = {
        {30, 1.0, true},   // down, the scroller stayed at the end
        {30, 0.5, false},  // down, but the scroller went back
        {-30, 0.4, true},  // up, the scroller went back
        {-20, 0.6, false}, // up, but the scroller went forward
        {-20, 0.4, false}, // up, but the scroller stayed
        {20, 0.4, true},   // down, the scroller stayed
        {0, 0.1, true},    // no move: nothing to draw
    };
    for (const auto& step : steps) {
        PaintProbe probe(gutter);
        EXPECT_EQ(gutter->scrollToMatchContentView(step.dy, step.value), step.drawn) << step.dy << " " << step.value;
        if (!step.drawn || step.dy == 0) {
            QTest::qWait(50);
            EXPECT_TRUE(probe.regions.empty()) << step.dy << " " << step.value;
            continue;
        }
        waitForPaint(probe);
        ASSERT_EQ(probe.regions.size(), 1u);
        const QRect band = step.dy > 0 ? QRect(0, h - step.dy - extra(), w, step.dy + extra()) : QRect(0, 0, w, -step.dy);
        EXPECT_EQ(probe.regions.front(), QRegion(band)) << step.dy << " " << step.value;
    }
}

TEST_F(QRRulerViewScrollTest, AnotherTimeFormatOfTheSameWidthIsDrawnWhole)
{
    const int width = gutter->width();
    QuorPreferences::sharedPreferences()->setTimeFormat(QStringLiteral("%M:%H"));
    gutter->calcGutterWidth();
    ASSERT_EQ(gutter->gutterWidth(), width);
    PaintProbe probe(gutter);
    view.gutterWidthChanged();
    waitForPaint(probe);
    EXPECT_EQ(probe.regions.front(), QRegion(gutter->rect()));
    EXPECT_EQ(shown(), fresh());
}

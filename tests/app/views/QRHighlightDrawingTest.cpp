// Highlighted lines: the rounded background behind a line carrying QRHighlightMessageAction (its
// outline, the half-transparent fill and the 2-pixel stroke, read back from the drawn pixels), and
// the marks the gutter draws for private, notice, action and unread lines and for the status.
#include "views/ChannelViewFixture.h"

#include <QPainterPath>
#include <cmath>

namespace {

using ChannelViewTesting::line;

class QRHighlightDrawingTest : public ChannelViewFixture {};

// The colours of the pixels of image in column x between rows top and bottom (exclusive).
QSet<QRgb> columnColours(const QImage& image, int x, int top, int bottom)
{
    QSet<QRgb> colours;
    for (int y = std::max(0, top); y < std::min(bottom, image.height()); ++y)
        colours.insert(image.pixel(x, y) | 0xff000000u);
    return colours;
}

bool near(QColor a, QColor b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

TEST(QRHighlightPath, CornersAreArcsOfRadiusFiveSixInFromTopAndBottom)
{
    const QRectF box(10, 20, 100, 30);
    const QPainterPath path = QRChannelViewLayoutManager::highlightPath(box);
    const QRectF bounds = path.boundingRect();
    // The arcs reach the sides, and 1 short of the top and bottom.
    EXPECT_NEAR(bounds.left(), 10, 0.01);
    EXPECT_NEAR(bounds.right(), 110, 0.01);
    EXPECT_NEAR(bounds.top(), 21, 0.01);
    EXPECT_NEAR(bounds.bottom(), 49, 0.01);
    const struct {
        QPointF point;
        bool inside;
    } points[] = {
        {{60, 35}, true},     {{60, 21.2}, true},  {{10.2, 35}, true},  {{109.8, 35}, true},
        {{10.6, 21.6}, false}, // the corners are cut
        {{109.4, 21.6}, false}, {{10.6, 48.4}, false}, {{109.4, 48.4}, false},
        {{15, 21.2}, true},    // the arc's top is at its centre's x
        {{11, 26}, true},      // its side at its centre's y
    };
    for (const auto& p : points)
        EXPECT_EQ(path.contains(p.point), p.inside) << p.point.x() << "," << p.point.y();
}

TEST_F(QRHighlightDrawingTest, AHighlightedLineGetsAHalfAlphaFillAndATwoPixelStroke)
{
    const QColor blue(0, 0, 255);
    // Two rows: the second is short, so the fill shows right of its text.
    const QString text = QString(QStringLiteral("highlighted ")).repeated(9) + QStringLiteral("end");
    view.appendLine(line(QStringLiteral("ana"), text, {{QRHighlightMessageAction, blue}}));
    view.appendLine(line(QStringLiteral("bob"), QStringLiteral("plain line")));
    const QImage image = draw();
    const QRChannelView::Visible shown = view.visibleLines().front();
    const QRChannelViewTypesetter::Laid& laid = view.layoutManager().laid(shown.index);
    ASSERT_GE(laid.layout.lineCount(), 3) << "nick and two message rows";
    const QRectF box = QRChannelViewLayoutManager::glyphBounds(laid).translated(0, shown.y).adjusted(-5, 0, 5, 0);
    const QColor background = image.pixelColor(view.viewport()->width() - 2, shown.y + shown.height + 5);
    const int left = int(std::floor(box.left()));
    const int bottomRow = int(box.bottom()) - 1; // within the 2-pixel stroke of the bottom edge
    const int middle = int(box.center().x());
    const int secondRow = int(box.bottom()) - 7;

    // The stroke at full colour on the left side and along the bottom.
    EXPECT_EQ(image.pixelColor(left, int(box.center().y())), blue);
    EXPECT_EQ(image.pixelColor(middle, bottomRow), blue);
    // The fill inside at half alpha over the background.
    const QColor half((background.red() + 0) / 2, (background.green() + 0) / 2, (background.blue() + 255) / 2);
    EXPECT_TRUE(near(image.pixelColor(middle, secondRow), half)) << image.pixelColor(middle, secondRow).name().toStdString();
    // The corners are round: the box's corner pixels keep the background.
    EXPECT_EQ(image.pixelColor(left, int(box.top())), background);
    EXPECT_EQ(image.pixelColor(left, int(box.bottom()) - 1), background);
    EXPECT_EQ(image.pixelColor(int(box.right()) - 1, int(box.top())), background);
    // Right of the box and on the next line nothing of it.
    EXPECT_EQ(image.pixelColor(int(box.right()) + 3, secondRow), background);
    const QRChannelView::Visible next = view.visibleLines().at(1);
    EXPECT_EQ(image.pixelColor(middle, next.y + next.height / 2), background);
}

TEST_F(QRHighlightDrawingTest, TheGutterMarksEachKindOfHighlight)
{
    const QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    const QColor privateColor = preferences->privateMsgColor();
    const QColor noticeColor = preferences->noticeColor();
    const QColor actionColor = preferences->ctcpActionColor();
    ASSERT_EQ(QSet<QRgb>({privateColor.rgb(), noticeColor.rgb(), actionColor.rgb()}).size(), 3);
    const QColor unread(40, 170, 60);
    QRRulerView* gutter = view.gutterView();
    gutter->setShowUserStatus(true);
    const struct {
        AttributedText::Attributes marks;
        QColor bar; // invalid: no bar
        bool status;
        bool unreadMark;
    } cases[] = {
        {{{QRHighlightPrivateMessage, QStringLiteral("1")}}, privateColor, false, false},
        {{{QRHighlightNoticeMessage, QStringLiteral("1")}}, noticeColor, false, false},
        {{{QRHighlightCTCPAction, QStringLiteral("1")}}, actionColor, false, false},
        // The first kind with a value other than 0 wins.
        {{{QRHighlightPrivateMessage, QStringLiteral("0")}, {QRHighlightNoticeMessage, QStringLiteral("1")}}, noticeColor, false, false},
        {{{QRHighlightPrivateMessage, QStringLiteral("1")}, {QRHighlightCTCPAction, QStringLiteral("1")}}, privateColor, false, false},
        {{}, QColor(), false, false},
        {{{QRHighlightMessageActionMarkAsUnRead, QStringLiteral("1")}}, QColor(), false, true},
        {{{QRStatusImage, QStringLiteral("VoiceStatusSmall")}, {QRHighlightCTCPAction, QStringLiteral("1")}}, actionColor, true, false},
    };
    for (const auto& c : cases)
        view.appendLine(line(QStringLiteral("ana"), QStringLiteral("a line"), c.marks));
    draw();
    const QImage image = gutter->grab().toImage();
    const int thickness = gutter->width();
    const auto& shown = view.visibleLines();
    ASSERT_EQ(shown.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const QRChannelView::Visible& v = shown[i];
        // The bar stands 6 from the right edge, 10 further left beside a status icon.
        const int markX = thickness - 6 - (c.status ? 10 : 0);
        const QSet<QRgb> bar = columnColours(image, markX, v.y, v.y + v.height);
        for (const QColor& kind : {privateColor, noticeColor, actionColor})
            EXPECT_EQ(bar.contains(kind.rgb()), c.bar.isValid() && kind == c.bar) << "line " << i << " " << kind.name().toStdString();
        bool unreadSeen = false;
        bool statusSeen = false;
        const QColor voice = QRRulerView::statusImage(QStringLiteral("VoiceStatusSmall")).toImage().pixelColor(4, 4);
        for (int x = thickness - 12; x < thickness; ++x)
            for (int y = v.y; y < v.y + v.height; ++y) {
                unreadSeen = unreadSeen || near(image.pixelColor(x, y), unread, 2);
                statusSeen = statusSeen || image.pixelColor(x, y) == voice;
            }
        EXPECT_EQ(unreadSeen, c.unreadMark) << "line " << i;
        EXPECT_EQ(statusSeen, c.status) << "line " << i;
    }
}

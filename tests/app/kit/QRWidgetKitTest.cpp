// The widget kit's looks and drags, offscreen: the row bands and their pitch, the selection
// gradients (their colours, tiling and top line, rebuilt with the row height), a table painted
// with a selected row, and when a drag counts as dragged out.
#include "kit/QRDragOut.h"
#include "kit/QRDraggableButton.h"
#include "kit/QRPreferencesView.h"
#include "kit/QRRankView.h"
#include "kit/QRGradient.h"
#include "kit/QRNickButtonCell.h"
#include "kit/QRRowBands.h"
#include "kit/QRTableView.h"

#include <QImage>
#include <QPainter>
#include <QHeaderView>
#include <QStandardItemModel>
#include <gtest/gtest.h>

namespace {

// Compares red, green and blue one by one and ignores alpha. The tolerance of 2 absorbs the
// rounding between floating-point colours and the 8-bit pixels read back from an image.
bool near(const QColor& a, const QColor& b, int tolerance = 2)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

// The arguments after the clip are the width, the row height and the spacing, so the pitch here is
// 18 + 2 = 20. A band's parity comes from its row's place counted from y = 0, not from the clip: a
// clip from 25 to 45 starts in row 1, so its first band is at 20 and odd. The clip's bottom is
// exclusive: one ending at 60 gets no band at 60, while one from 59 to 61 touches both 40 and 60.
TEST(QRRowBandsTest, BandsAreOneRowHighAtThePitchAndAlternateFromTheEvenColour)
{
    struct Case {
        QRectF clip;
        QList<qreal> tops;
        QList<bool> even;
    };
    const QList<Case> cases = {
        {QRectF(0, 0, 100, 60), {0, 20, 40}, {true, false, true}},
        // A clip starting inside a row starts at that row's pitch multiple.
        {QRectF(0, 25, 100, 20), {20, 40}, {false, true}},
        {QRectF(0, 59, 100, 2), {40, 60}, {true, false}},
    };
    for (const Case& c : cases) {
        const QList<QRRowBands::Band> bands = QRRowBands::bandsForClip(c.clip, 100, 18, 2);
        // Stops the test on a mismatch, since the loop below indexes the expected lists by the
        // number of bands returned.
        ASSERT_EQ(bands.size(), c.tops.size()) << c.clip.top();
        for (int i = 0; i < bands.size(); ++i) {
            EXPECT_EQ(bands[i].rect.top(), c.tops[i]);
            EXPECT_EQ(bands[i].rect.height(), 18);
            EXPECT_EQ(bands[i].even, c.even[i]) << c.tops[i];
        }
    }
    // With height and spacing both 0 the pitch is 0 and no row can be placed, so the answer must
    // be an empty list.
    EXPECT_TRUE(QRRowBands::bandsForClip(QRectF(0, 0, 10, 10), 10, 0, 0).isEmpty());
}

TEST(QRGradientTest, BlendsFromTheBottomToTheTopTilesAcrossAndDrawsItsTopLine)
{
    QRGradient gradient = QRGradient::selectedControlGradient(18);
    EXPECT_EQ(gradient.gradientSize(), QSize(128, 18));
    // Row 0 is the top, so the blend starts at row height - 1: row 17 is about (4, 96, 208) and
    // row 0 about (68, 151, 228).
    EXPECT_TRUE(near(gradient.colorAtRow(17), QColor::fromRgbF(0.0157f, 0.3765f, 0.8157f)));
    EXPECT_TRUE(near(gradient.colorAtRow(0), QColor::fromRgbF(0.2667f, 0.5922f, 0.8941f)));

    // 300 wide: the image repeats past its 128 columns; the top row is the line.
    QImage canvas(300, 18, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. Black is far from the gradient's colours, so a column
    // left unpainted fails the checks below.
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    gradient.drawInRect(&painter, QRectF(0, 0, 300, 18));
    painter.end();
    // 127 and 128 lie on either side of the first seam, 255 ends the second tile, and 299 is
    // column 43 of the third, which the rectangle cuts short.
    for (int x : {0, 127, 128, 255, 299}) {
        EXPECT_TRUE(near(canvas.pixelColor(x, 0), *gradient.topLineColor())) << x;
        EXPECT_TRUE(near(canvas.pixelColor(x, 17), gradient.colorAtRow(17))) << x;
        EXPECT_TRUE(near(canvas.pixelColor(x, 9), gradient.colorAtRow(9))) << x;
    }

    gradient.setGradientHeight(30);
    EXPECT_EQ(gradient.gradientSize(), QSize(128, 30));
    EXPECT_TRUE(near(gradient.colorAtRow(29), gradient.startColor()));
}

TEST(QRTableViewTest, PaintsBandsBelowTheRowsAndTheSelectionAsAGradient)
{
    QStandardItemModel model(3, 1);
    // The items have empty text, so no glyph can cover the pixels sampled below.
    for (int row = 0; row < 3; ++row)
        model.setItem(row, 0, new QStandardItem(QString()));
    QRTableView table;
    table.setModel(&model);
    table.setRowHeight(18);
    table.setIntercellSpacing(2);
    table.horizontalHeader()->hide();
    table.verticalHeader()->hide();
    table.resize(120, 200);
    table.selectRow(1);
    EXPECT_EQ(table.rowBands().selectedGradient().gradientSize().height(), 18);
    EXPECT_EQ(table.rowViewportPosition(1), 20);

    // grab() renders the viewport although the table is never shown. With a pitch of 20, y = 30 is
    // 10 pixels into row 1, hence colorAtRow(10); 65 and 85 fall in rows 3 and 4, which the
    // three-row model doesn't have.
    const QImage image = table.viewport()->grab().toImage();
    const int x = 60;
    EXPECT_TRUE(near(image.pixelColor(x, 5), QRRowBands::evenRowColor()));
    // Row 1 is selected; the table has no focus, so its gradient is the grey one.
    EXPECT_TRUE(near(image.pixelColor(x, 30), table.rowBands().deselectedGradient().colorAtRow(10)));
    EXPECT_TRUE(near(image.pixelColor(x, 45), QRRowBands::evenRowColor()));
    // Below the last row the bands go on.
    EXPECT_TRUE(near(image.pixelColor(x, 65), QRRowBands::oddRowColor()));
    EXPECT_TRUE(near(image.pixelColor(x, 85), QRRowBands::evenRowColor()));

    // A new height must reach both the gradients and the row positions: row 1 moves to 24 + 2 =
    // 26.
    table.setRowHeight(24);
    EXPECT_EQ(table.rowBands().selectedGradient().gradientSize().height(), 24);
    EXPECT_EQ(table.rowViewportPosition(1), 26);
}

// The result and the end point decide together. The table covers x 100 to 299 and y 100 to 399, so
// (500, 150) is outside by its x alone. A copy or link doesn't count even when it ends outside.
TEST(QRDragOutTest, OnlyADragEndingOutsideWithNoOperationOrAMoveCounts)
{
    const QRect table(100, 100, 200, 300);
    struct Case {
        Qt::DropAction result;
        QPoint end;
        bool out;
    };
    const Case cases[] = {
        {Qt::IgnoreAction, {50, 50}, true},
        {Qt::MoveAction, {500, 150}, true},
        {Qt::IgnoreAction, {150, 150}, false}, // dropped back on the table
        {Qt::CopyAction, {50, 50}, false},     // another window took it
        {Qt::LinkAction, {50, 50}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QRDragOut::endedOutside(c.result, table, c.end), c.out) << c.end.x() << "," << int(c.result);
}

TEST(QRNickButtonCellTest, SizeIsTheTitlesPlusSixteenByTwoAndTheLozengeIsInsetEight)
{
    QRNickButtonCell cell;
    QFont font;
    font.setPixelSize(12);
    cell.setFont(font);
    EXPECT_TRUE(cell.font().bold());
    // Measured with the cell's own font, because setFont made it bold and the plain font's widths
    // would differ.
    const QFontMetrics metrics(cell.font());
    EXPECT_EQ(cell.cellSize(QStringLiteral("nick")),
              QSize(metrics.horizontalAdvance(QStringLiteral("nick")) + 16, metrics.height() + 2));
    // The line runs from 10 + 8 = 18 to 90 - 8 = 82. Its y is the top plus 8, which is 28, and not
    // the middle of the 22-high rectangle, which would be 31.
    const QLineF line = QRNickButtonCell::lozengeLine(QRectF(10, 20, 80, 22));
    EXPECT_EQ(line, QLineF(18, 28, 82, 28));
}

TEST(QRPreferencesViewTest, RowsStackWithSeparatorsAndButtonsSitInTheirSlots)
{
    QRPreferencesView panel;
    panel.resize(600, 10);
    QRRankView* first = panel.addRankView();
    QRRankView* second = panel.addRankView();
    // Rows take the panel's width but not its height of 10. Each is 103 high with one pixel left
    // for the separator, so the second starts at 104.
    EXPECT_EQ(first->geometry(), QRect(0, 0, 600, 103));
    EXPECT_EQ(second->geometry(), QRect(0, 104, 600, 103));
    int clicked = 0;
    QPixmap image(32, 32);
    image.fill(Qt::blue);
    for (const QString& title : {QStringLiteral("General"), QStringLiteral("Colors"), QStringLiteral("Notifications")})
        first->addButtonWithTitle(title, title.toLower(), QIcon(image), [&] { ++clicked; });
    const QList<QRDraggableButton*> buttons = first->findChildren<QRDraggableButton*>();
    ASSERT_EQ(buttons.size(), 3);
    // Slots are 86 wide and start at 20, so a button's centre is expected at its slot plus 43.
    const int slots[] = {20, 106, 192};
    for (int i = 0; i < 3; ++i) {
        // Centred in the slot, to the pixel.
        EXPECT_LE(std::abs(buttons[i]->x() + buttons[i]->width() / 2 - (slots[i] + 43)), 1) << i;
        EXPECT_EQ(buttons[i]->y(), 30);
        EXPECT_EQ(buttons[i]->focusPolicy(), Qt::NoFocus);
    }
    EXPECT_EQ(buttons[2]->itemIdentifier(), QStringLiteral("notifications"));
    // click() runs the action before it returns, so the count can be read at once. The three
    // buttons share the counter, and 1 means that a single action ran.
    buttons[1]->click();
    EXPECT_EQ(clicked, 1);
}

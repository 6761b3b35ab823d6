/*
 * Keeps a row of discs, paints them left to right and reports which one was clicked. Adding a disc
 * fixes the widget's width again, so the row is as wide as its contents. Painting and hit testing
 * both walk the discs through discWidth(), which keeps them in step when image widths differ. A
 * click changes no disc: the receiver of modeClicked decides, and calls setModeAtIndex() for the
 * new state.
 */
#include "QRModeView.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

QRModeView::QRModeView(QWidget* parent) : QWidget(parent)
{
    m_discs.reserve(4);
    m_carFont.setBold(true);
    m_carFont.setPixelSize(9);
    setEnabled(false);
}

QColor QRModeView::onColor()
{
    return QColor::fromRgbF(0.25f, 0.25f, 0.25f, 0.8f);
}

QColor QRModeView::offColor()
{
    return QColor::fromRgbF(0.3f, 0.3f, 0.3f, 0.4f);
}

void QRModeView::addDiscWithCharacter(QChar character)
{
    m_discs.push_back({QString(character), {}, {}, false});
    resizeToThickness();
}

void QRModeView::addImage(const QPixmap& image, const QPixmap& alternateImage)
{
    // The empty character marks an image disc; discWidth() and drawDiscs() tell the two kinds
    // apart by it.
    m_discs.push_back({QString(), image, alternateImage, false});
    resizeToThickness();
}

bool QRModeView::modeAtIndex(int index) const
{
    return index >= 0 && index < discCount() && m_discs[std::size_t(index)].state;
}

void QRModeView::setModeAtIndex(int index, bool on)
{
    // The unchanged case returns early, so a whole row can be set again without a repaint.
    if (index < 0 || index >= discCount() || m_discs[std::size_t(index)].state == on)
        return;
    m_discs[std::size_t(index)].state = on;
    update();
}

void QRModeView::clearModes()
{
    for (int i = 0; i < discCount(); ++i)
        setModeAtIndex(i, false);
}

int QRModeView::discWidth(int index) const
{
    // The index is not checked here and must name an existing disc. An image counts in
    // device-independent pixels: one 26 pixels wide at ratio 2 takes 13.
    const Disc& disc = m_discs[std::size_t(index)];
    return disc.character.isEmpty() ? int(disc.data.deviceIndependentSize().width()) : DiscSize;
}

int QRModeView::discX(int index) const
{
    // With discs 13 wide the results are 2, 17, 32 and so on.
    int x = Gap;
    for (int i = 0; i < index; ++i)
        x += discWidth(i) + Gap;
    return x;
}

// The spans start at 0 and advance by a disc's width plus the gap, so the 2 pixels after each
// span select nothing.
int QRModeView::indexAtX(int x) const
{
    // With two discs 13 wide, x from 0 to 12 gives 0, 13 and 14 give NotFound, and 15 to 27 gives
    // 1.
    int start = 0;
    for (int i = 0; i < discCount(); ++i) {
        const int width = discWidth(i);
        if (x >= start && x < start + width)
            return i;
        start += width + Gap;
    }
    return NotFound;
}

void QRModeView::setBackground(bool background)
{
    m_background = background;
    update();
}

int QRModeView::modeViewThickness() const
{
    // One gap before each disc and one after the last: nine discs 13 wide take 20 + 117 = 137.
    int width = Gap * (discCount() + 1);
    for (int i = 0; i < discCount(); ++i)
        width += discWidth(i);
    return width;
}

QSize QRModeView::sizeHint() const
{
    return QSize(modeViewThickness(), DiscSize + Gap);
}

void QRModeView::resizeToThickness()
{
    // A fixed width keeps a layout from stretching or squeezing the row.
    setFixedWidth(modeViewThickness());
    updateGeometry();
    update();
}

void QRModeView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (m_background)
        painter.fillRect(event->rect(), palette().color(QPalette::Window));
    drawDiscs(&painter);
}

void QRModeView::drawDiscs(QPainter* painter) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setFont(m_carFont);
    // One pixel above the bottom, so that the row above the discs stays free.
    const int y = std::max(0, height() - DiscSize - 1);
    for (int i = 0; i < discCount(); ++i) {
        const Disc& disc = m_discs[std::size_t(i)];
        const int x = discX(i);
        if (disc.character.isEmpty()) {
            const QPixmap& image = disc.state ? disc.data2 : disc.data;
            // Images are centred by their own height, while letter discs sit near the bottom edge.
            const int top = std::max(0, (height() - int(image.deviceIndependentSize().height())) / 2);
            painter->drawPixmap(x, top, image);
            continue;
        }
        const QRectF circle(x, y, DiscSize, DiscSize);
        painter->setPen(Qt::NoPen);
        painter->setBrush(disc.state ? onColor() : offColor());
        painter->drawEllipse(circle);
        // The pen was switched off for the circle and has to come back for the letter.
        painter->setPen(Qt::white);
        painter->drawText(circle, Qt::AlignCenter, disc.character);
    }
    painter->restore();
}

void QRModeView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Stored before the signal, so a receiver can read indexOfClickedMode(). A miss overwrites the
    // previous index with NotFound.
    m_index = indexAtX(int(event->position().x()));
    if (m_index != NotFound)
        Q_EMIT modeClicked(m_index);
}

/*
 * Resizes the panel by a chain of dragTo() steps, each measured from the point the step before
 * left in m_last. The points are in screen coordinates because the grip moves along with the
 * corner it drags.
 */
#include "QRChannelsBarResizeButton.h"

#include <QMouseEvent>
#include <QPainter>

QRChannelsBarResizeButton::QRChannelsBarResizeButton(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("QuorChannelsBarResize"));
    setFixedSize(11, 11);
    setCursor(Qt::SizeFDiagCursor);
}

void QRChannelsBarResizeButton::dragTo(const QPoint& global)
{
    QWidget* panel = window();
    if (!m_last) {
        m_last = global;
        return;
    }
    const QPoint delta = global - *m_last;
    const QRect frame = panel->geometry();
    // The larger movement picks the edge to test, a tie counting as horizontal. With a panel at x
    // 100 and at its minimum width of 200, right() is 299, so a leftward pointer at 290 (below
    // 296) only moves the reference.
    const bool horizontal = std::abs(delta.x()) >= std::abs(delta.y());
    // At the minimum, the pointer that went past the edge only becomes the new reference point.
    if (horizontal && frame.width() <= panel->minimumWidth() && global.x() < frame.right() - 3) {
        m_last = global;
        return;
    }
    if (!horizontal && frame.height() <= panel->minimumHeight() && global.y() < frame.bottom() - 3) {
        m_last = global;
        return;
    }
    // Each side takes its new length whole or keeps the old one: at width 210 and minimum 200, a
    // step of -15 leaves 210.
    QSize size = frame.size();
    const int width = frame.width() + delta.x();
    const int height = frame.height() + delta.y();
    if (width >= panel->minimumWidth() && width <= panel->maximumWidth())
        size.setWidth(width);
    if (height >= panel->minimumHeight() && height <= panel->maximumHeight())
        size.setHeight(height);
    panel->resize(size);
    m_last = global;
}

void QRChannelsBarResizeButton::mousePressEvent(QMouseEvent* event)
{
    m_last.reset();
    dragTo(event->globalPosition().toPoint());
}

void QRChannelsBarResizeButton::mouseMoveEvent(QMouseEvent* event)
{
    // Move events carry the held buttons in buttons(); button() is empty for them.
    if (event->buttons() & Qt::LeftButton)
        dragTo(event->globalPosition().toPoint());
}

void QRChannelsBarResizeButton::mouseReleaseEvent(QMouseEvent*)
{
    endDrag();
}

// Three diagonal lines, as a resize grip draws them.
void QRChannelsBarResizeButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(120, 120, 120), 1));
    for (int offset = 3; offset <= 9; offset += 3)
        painter.drawLine(QPointF(width() - 1, height() - 1 - offset), QPointF(width() - 1 - offset, height() - 1));
}

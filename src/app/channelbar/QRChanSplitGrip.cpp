/*
 * Turns mouse drags on a small striped handle into divider moves of a split view. A press stores
 * the distance from divider to pointer, each move subtracts it again, and the release ends the
 * drag. Positions go from global to split coordinates, so the result does not depend on where the
 * grip itself sits.
 */
#include "QRChanSplitGrip.h"

#include "QRChanSplitView.h"

#include <QMouseEvent>
#include <QPainter>

QRChanSplitGrip::QRChanSplitGrip(QRChanSplitView* split, QWidget* parent) : QWidget(parent), m_split(split)
{
    setObjectName(QStringLiteral("QRChanSplitGrip"));
    setCursor(Qt::OpenHandCursor);
    setToolTip(tr("Drag to resize the users list, double-click to hide it"));
    setFixedSize(sizeHint());
}

void QRChanSplitGrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    // At the fixed width of 12 this draws three lines, at x 3, 6 and 9.
    for (int x = 3; x < width() - 2; x += 3)
        painter.drawLine(x, 3, x, height() - 4);
}

void QRChanSplitGrip::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = true;
    setCursor(Qt::ClosedHandCursor);
    // The divider's x under the pointer when the drag began.
    const int divider = m_split->sizes().value(0);
    // With the divider at 760 and the pointer at 775 the offset is 15, so moving the pointer to
    // 705 asks for 690. Without it the divider would jump to the pointer on the first move.
    m_grabOffset = int(m_split->mapFromGlobal(event->globalPosition()).x()) - divider;
}

void QRChanSplitGrip::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging)
        m_split->moveDividerTo(int(m_split->mapFromGlobal(event->globalPosition()).x()) - m_grabOffset);
}

void QRChanSplitGrip::mouseReleaseEvent(QMouseEvent*)
{
    m_dragging = false;
    setCursor(Qt::OpenHandCursor);
}

void QRChanSplitGrip::mouseDoubleClickEvent(QMouseEvent* event)
{
    m_dragging = false;
    if (event->button() == Qt::LeftButton)
        m_split->collapseRightSubview();
}

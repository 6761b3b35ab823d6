/*
 * Keeps a clamped level and paints it as a row of coloured segments, asking for a repaint only
 * when the level changes.
 */
#include "QRLevelMeterView.h"

#include <QPainter>
#include <algorithm>

QRLevelMeterView::QRLevelMeterView(QWidget* parent) : QWidget(parent)
{
    setFixedSize(203, 16);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // m_lastPeek starts at -1, so this call already counts as one redraw.
    setLevel(0);
}

void QRLevelMeterView::setLevel(int level)
{
    m_peek = std::clamp(level, 0, 255);
    if (m_peek == m_lastPeek)
        return;
    m_lastPeek = m_peek;
    ++m_redraws;
    update();
}

void QRLevelMeterView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(24, 24, 24));
    // Whole division: 16 lights nothing, 17 lights one, 255 lights 15.
    const int lit = m_lastPeek / 17;
    for (int i = 0; i < Segments; ++i) {
        const QRect segment(i * SegmentWidth + 1, 2, SegmentWidth - 2, height() - 4);
        QColor colour = i < 10 ? QColor(40, 200, 60) : i < 13 ? QColor(230, 200, 40) : QColor(230, 50, 40);
        if (i >= lit)
            colour = colour.darker(400);
        painter.fillRect(segment, colour);
    }
}

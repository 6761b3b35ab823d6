// The channel view's painting: the lines in view, with the link under the mouse and the selection
// drawn over them. Main thread only.
#include "QRChannelView.h"

#include <QPainter>

// Paints the lines in view, each with the overlays that fall on it. paintEvent has computeVisible
// bring the list of lines up to date, then passes each line's overlays to drawLine. overlaysFor
// matches the hovered link and the selection to a line by serial and gives character ranges within
// that line.
std::vector<QRChannelViewLayoutManager::Overlay>
QRChannelView::overlaysFor(const QRChannelViewLayoutManager::Line& line) const
{
    std::vector<QRChannelViewLayoutManager::Overlay> overlays;
    if (m_link.isValid() && m_link.serial == line.serial) {
        QTextCharFormat format;
        format.setForeground(m_link.url ? QColor(255, 128, 0) : QColor(Qt::blue));
        format.setFontUnderline(true);
        overlays.push_back({m_link.range.location, m_link.range.length, format});
    }
    if (m_hasSelection) {
        // A drag upward leaves the cursor before the anchor, so the ends are put in order first.
        const Position from = std::min(m_anchor, m_cursor);
        const Position to = std::max(m_anchor, m_cursor);
        if (line.serial >= from.serial && line.serial <= to.serial) {
            const qsizetype start = line.serial == from.serial ? from.character : 0;
            const qsizetype end = line.serial == to.serial ? to.character : line.text.length() + 1;
            if (end > start) {
                QTextCharFormat format;
                format.setBackground(palette().highlight());
                format.setForeground(palette().highlightedText());
                overlays.push_back({start, end - start, format});
            }
        }
    }
    return overlays;
}

void QRChannelView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), m_background);
    computeVisible();
    for (const Visible& v : m_visible) {
        const QRChannelViewLayoutManager::Line& line = m_lines.line(v.index);
        m_lines.drawLine(painter, v.index, QPointF(0, v.y), overlaysFor(line));
    }
}

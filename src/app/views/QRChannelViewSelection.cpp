// The channel view's selection while it is dragged: its free end follows the mouse, and held
// past the top or bottom edge the view scrolls on its own. Main thread only.
#include "QRChannelView.h"

#include <QScrollBar>

namespace {

// Lines scrolled per step at most, however far past the edge the mouse is.
constexpr int AutoScrollMostLines = 10;

} // namespace

void QRChannelView::extendSelection()
{
    m_cursor = positionAt(m_dragPoint);
    m_hasSelection = m_anchor.serial != m_cursor.serial || m_anchor.character != m_cursor.character;
    viewport()->update();
}

int QRChannelView::autoScrollLines() const
{
    const int step = std::max(1, m_lines.typesetter().emptyLineHeight());
    if (m_dragPoint.y() < 0)
        return -std::min(AutoScrollMostLines, 1 + -m_dragPoint.y() / step);
    const int below = m_dragPoint.y() - viewport()->height() + 1;
    if (below > 0)
        return std::min(AutoScrollMostLines, 1 + below / step);
    return 0;
}

void QRChannelView::autoScrollStep()
{
    const int lines = m_selecting ? autoScrollLines() : 0;
    if (lines == 0) {
        m_autoScroll.stop();
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() + lines);
    // The selection reaches the line that came into view at the edge.
    extendSelection();
}

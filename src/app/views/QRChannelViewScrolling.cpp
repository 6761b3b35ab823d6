// The channel view's scrolling: the scroll bar kept to the lines, following new lines at the
// bottom, and the lines in view laid out on demand. Main thread only.
#include "QRChannelView.h"

#include "QRRulerView.h"

#include <QScrollBar>

void QRChannelView::syncScrollBar()
{
    QScrollBar* bar = verticalScrollBar();
    m_syncing = true;
    const int last = int(std::max<qsizetype>(0, m_lines.count() - 1));
    // The value is the line at the bottom; the first page's bottom line is the least of them
    // (the first page shows from its top). Until the first page has been shown its bottom line is
    // not known (finding it would lay out lines far from view): the range starts at 0, whose value
    // shows the first page as well. While every line is in view there is nothing to scroll.
    const int page = std::max(1, int(m_visible.size()));
    int first = m_firstPage >= 0 ? int(std::min<qsizetype>(m_firstPage, last)) : 0;
    if (m_follow && (m_visible.empty() || (m_visible.front().index == 0 && m_visible.front().y >= 0)))
        first = last;
    bar->setRange(first, last);
    bar->setPageStep(page);
    if (!m_follow && m_bottom < first)
        m_bottom = first;
    bar->setValue(m_follow ? last : int(std::min<qsizetype>(m_bottom, last)));
    m_syncing = false;
}

double QRChannelView::scrollerValue() const
{
    const QScrollBar* bar = verticalScrollBar();
    if (m_follow || bar->maximum() <= bar->minimum())
        return 1.0;
    return double(bar->value() - bar->minimum()) / double(bar->maximum() - bar->minimum());
}

void QRChannelView::scrollToBottom()
{
    m_follow = true;
    flush();
}

void QRChannelView::scrollContentsBy(int, int)
{
    // The scroll bar's value is a line number: valueChanged has taken it; nothing moves by pixels.
}

const std::vector<QRChannelView::Visible>& QRChannelView::visibleLines() const
{
    computeVisible();
    return m_visible;
}

void QRChannelView::computeVisible() const
{
    settle();
    if (!m_visibleDirty)
        return;
    m_visibleDirty = false;
    m_visible.clear();
    const qsizetype count = m_lines.count();
    if (count == 0)
        return;
    const int height = viewport()->height();
    // Lines from from on, the first at the top edge, as many as reach the bottom edge.
    const auto fillDownFrom = [&](qsizetype from) {
        m_visible.clear();
        int y = 0;
        for (qsizetype below = from; below < count && y < height; ++below) {
            const int h = m_lines.height(below);
            m_visible.push_back({below, m_lines.line(below).serial, y, h});
            y += h;
        }
        // Shown from the top, the line that reaches the bottom edge ends the first page.
        if (from == 0 && y >= height)
            m_firstPage = m_visible.back().index;
    };
    qsizetype index = m_follow ? count - 1 : std::clamp<qsizetype>(m_bottom, 0, count - 1);
    if (!m_follow && (index == 0 || (m_firstPage >= 0 && index <= m_firstPage))) {
        // The first page: the first line stands at the top, whole.
        fillDownFrom(0);
    } else if (!m_follow && m_lines.height(index) > height) {
        // A line taller than the view shows from its start.
        fillDownFrom(index);
    } else {
        // The line at the bottom ends at the bottom edge, the lines before it above.
        int y = height;
        for (; index >= 0 && y > 0; --index) {
            const int h = m_lines.height(index);
            y -= h;
            m_visible.push_back({index, m_lines.line(index).serial, y, h});
        }
        std::reverse(m_visible.begin(), m_visible.end());
        // The first line came into view: it stands at the top, whole, with the lines below it
        // after it; while following, only when the lines do not fill the view.
        if (index < 0 && (y > 0 || !m_follow))
            fillDownFrom(0);
    }
    m_lines.trimLayouts(m_visible.front().index, m_visible.back().index);
}

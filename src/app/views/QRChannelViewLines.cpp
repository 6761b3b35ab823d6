// The channel view's lines: appends gathered for a frame and taken at it (lines the limit drops
// before then never copied), the line limit, and the frame itself. Main thread only.
#include "QRChannelView.h"

#include "QRContext.h"
#include "QRRulerView.h"
#include "QRTextAttributes.h"
#include "TextAttributes.h"

#include <QScrollBar>

namespace {

// One frame: appends arriving faster are drawn together. While lines keep streaming in (the last
// frame is recent), frames come at a reading pace: nobody reads a flood at sixty frames a second,
// and each frame of a flood lays out a whole page of new lines.
constexpr int FrameMilliseconds = 16;
constexpr int StreamingFrameMilliseconds = 40;
// A frame that took more new lines than the view keeps showed none of the lines before its last
// page for even one frame: the lines then pass faster than anyone can read or scroll back to
// them, and each frame copies and frees a whole line limit's worth. Until the flood slows, frames
// come ten a second.
constexpr int FloodFrameMilliseconds = 100;
constexpr qint64 StreamingMilliseconds = 100;

} // namespace

void QRChannelView::addDisplayLines(const AttributedText& text, qsizetype from)
{
    for (qsizetype at = from; at < text.length();) {
        const TextRange range = text.lineRange(at);
        if (range.isNotFound() || range.length == 0)
            break;
        qsizetype length = range.length;
        if (text.at(range.end() - 1) == QLatin1Char('\n'))
            --length;
        m_lines.appendLine(text.mid({range.location, length}));
        at = range.end();
    }
}

void QRChannelView::trimToLimit()
{
    if (m_limit <= 0 || m_lines.count() <= m_limit)
        return;
    dropOldestLines(m_lines.count() - m_limit);
}

void QRChannelView::dropOldestLines(qsizetype count)
{
    const qsizetype gone = m_lines.deleteLines(count);
    if (gone <= 0)
        return;
    m_firstPage = -1;
    if (!m_follow) {
        // The same line stays at the bottom; the scroll bar, whose value is that line's index,
        // follows at once so that a scroll before the next frame starts from the right line.
        m_bottom = std::max<qsizetype>(0, m_bottom - gone);
        syncScrollBar();
    }
}

void QRChannelView::appendLine(const AttributedText& line)
{
    appendLine(AttributedText(line));
}

void QRChannelView::appendLine(AttributedText&& line)
{
    if (line.isEmpty())
        return;
    // Lines of both kinds join in the order they came.
    if (m_pendingContextLines > 0)
        settlePending();
    m_pendingLines += line.lineCount();
    m_pending.push_back(std::move(line));
    // Pending lines that the limit would drop at once are dropped now, never copied or laid out.
    if (m_limit > 0) {
        while (m_pending.size() > 1 && m_pendingLines - m_pending.front().lineCount() >= m_limit) {
            m_pendingLines -= m_pending.front().lineCount();
            m_pending.pop_front();
        }
    }
    scheduleFrame();
}

void QRChannelView::appendContextLines(qsizetype lines)
{
    if (!m_context || lines <= 0)
        return;
    if (!m_pending.empty())
        settlePending();
    m_pendingContextLines += lines;
    // Lines the limit would drop at once are never taken.
    if (m_limit > 0)
        m_pendingContextLines = std::min<qsizetype>(m_pendingContextLines, m_limit);
    scheduleFrame();
}

void QRChannelView::settlePending()
{
    // The kept lines that the coming ones push past the limit go first: a frame that takes a
    // burst's lines never holds the old and the new together.
    m_flooded = false;
    if (m_limit > 0) {
        const qsizetype fromContext =
            m_context ? std::min(m_pendingContextLines, m_context->textBuffer().lineCount()) : 0;
        m_flooded = m_pendingLines + fromContext >= m_limit;
        const qsizetype over = m_lines.count() + m_pendingLines + fromContext - m_limit;
        if (over > 0)
            dropOldestLines(std::min(over, m_lines.count()));
    }
    // Lines dropped while pending took no serial: the serials of the view's lines stay in order.
    while (!m_pending.empty()) {
        addDisplayLines(m_pending.front());
        m_pending.pop_front();
    }
    m_pendingLines = 0;
    if (m_pendingContextLines > 0 && m_context) {
        const AttributedText& buffer = m_context->textBuffer();
        qsizetype start = buffer.length();
        for (qsizetype n = 0; n < m_pendingContextLines && start > 0; ++n)
            start = buffer.lineRange(start - 1).location;
        addDisplayLines(buffer, start);
    }
    m_pendingContextLines = 0;
    trimToLimit();
    m_visibleDirty = true;
}

void QRChannelView::dropPending()
{
    m_pending.clear();
    m_pendingLines = 0;
    m_pendingContextLines = 0;
}

void QRChannelView::dropLines()
{
    dropPending();
    m_lines.clear();
    m_firstPage = -1;
    m_gutterDirty = true;
    m_hasSelection = false;
    m_selecting = false;
    m_autoScroll.stop();
    m_link = Link();
}

void QRChannelView::clearBuffer()
{
    dropLines();
    scrollToBottom();
}

void QRChannelView::scheduleFrame()
{
    m_visibleDirty = true;
    if (m_frame.isActive())
        return;
    const bool streaming = m_lastFrame.isValid() && m_lastFrame.elapsed() < StreamingMilliseconds;
    m_frame.start(!streaming ? FrameMilliseconds : m_flooded ? FloodFrameMilliseconds : StreamingFrameMilliseconds);
}

void QRChannelView::flush()
{
    settle();
    m_frame.stop();
    m_lastFrame.start();
    m_visibleDirty = true;
    computeVisible();
    syncScrollBar();
    viewport()->update();
    // Lines appended at the bottom move the gutter's image up; anything else repaints it.
    if (m_gutterDirty || !m_gutter->scrollToMatchContentView())
        m_gutter->update();
    m_gutterDirty = false;
}

void QRChannelView::flushPending()
{
    if (m_frame.isActive())
        flush();
}

void QRChannelView::invalidateLayouts()
{
    m_lines.invalidateLayouts();
    m_firstPage = -1;
    m_gutterDirty = true;
}

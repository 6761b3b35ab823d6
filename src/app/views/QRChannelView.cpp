#include "QRChannelView.h"

#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCQuery.h"
#include "NotificationCenter.h"
#include "QRContext.h"
#include "QREmoticons.h"
#include "QRRulerView.h"
#include "QRTextAttributes.h"
#include "QuorExtension.h"
#include "QuorPreferences.h"
#include "TextAttributes.h"
#include "QRToolbarItems.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <QToolTip>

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
const QString MarkHighlightsAsRead = QStringLiteral("MarkHighlightsAsReadNotification");
const QString MarkAllHighlightsAsRead = QStringLiteral("MarkAllHighlightsAsReadNotification");

const QString UrlTrimSet = QStringLiteral("\"[](){}|<>*+^!;,:.");
const QString NameTrimSet = QStringLiteral("\"+@<>();,.:");

// range narrowed past the characters of set at either end.
TextRange trimmed(QStringView text, TextRange range, const QString& set)
{
    while (range.length > 0 && set.contains(text[range.location])) {
        ++range.location;
        --range.length;
    }
    while (range.length > 0 && set.contains(text[range.end() - 1]))
        --range.length;
    return range;
}

bool isChannelName(QStringView name)
{
    return name.size() > 1 && (name[0] == QLatin1Char('#') || name[0] == QLatin1Char('&'));
}

} // namespace

QRChannelView::QRChannelView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frame.setSingleShot(true);
    m_frame.setInterval(FrameMilliseconds);
    connect(&m_frame, &QTimer::timeout, this, &QRChannelView::flush);
    m_autoScroll.setInterval(AutoScrollMilliseconds);
    connect(&m_autoScroll, &QTimer::timeout, this, &QRChannelView::autoScrollStep);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (m_syncing)
            return;
        m_follow = value >= verticalScrollBar()->maximum();
        m_bottom = value;
        m_visibleDirty = true;
        if (!m_follow) {
            // Off the bottom the least value is the first page's bottom line: the range set
            // while following started lower, and a value below it shows the first page.
            computeVisible();
            syncScrollBar();
        }
        viewport()->update();
        if (m_gutterDirty || !m_gutter->scrollToMatchContentView()) {
            m_gutter->update();
            m_gutterDirty = false;
        }
    });
    m_gutter = new QRRulerView(this);
    setTextIndent(QuorPreferences::sharedPreferences()->nickColumnWidth());
    m_lines.typesetter().setFont(QuorPreferences::sharedPreferences()->channelViewFont());
    gutterWidthChanged();
    NotificationCenter* center = NotificationCenter::defaultCenter();
    center->addObserver(this, MarkAllHighlightsAsRead, nullptr,
                        [this](const Notification& n) {
                            // Posted on any thread; the view is touched on its own.
                            QObject* object = n.object;
                            QMetaObject::invokeMethod(this, [this, name = n.name, object] { markHighlightsAsRead(name, object); });
                        });
    // Queued: the shown context re-fonts its buffer as the notice is delivered, and the view
    // takes its lines again once that is done.
    center->addObserver(this, QStringLiteral("ChannelViewFontDidChange"), nullptr, [this](const Notification&) {
        QMetaObject::invokeMethod(this, [this] { channelViewFontDidChange(); }, Qt::QueuedConnection);
    });
}

// The lines already shown take the new font at once, where they stood: they are taken again from
// the context's re-fonted buffer and laid out anew.
void QRChannelView::channelViewFontDidChange()
{
    m_lines.typesetter().setFont(QuorPreferences::sharedPreferences()->channelViewFont());
    if (!m_context) {
        // The preferences' nick column follows the font.
        m_lines.typesetter().setTextIndent(QuorPreferences::sharedPreferences()->nickColumnWidth());
        invalidateLayouts();
        flush();
        return;
    }
    takeContextLinesAgain();
}

// The lines of the context's buffer, laid out again at its nick column, where they stood.
void QRChannelView::takeContextLinesAgain()
{
    if (!m_context)
        return;
    if (m_context->textIndent() > 0 && m_context->textIndent() != textIndent()) {
        m_lines.typesetter().setTextIndent(m_context->textIndent());
        invalidateLayouts();
    }
    const bool follow = m_follow;
    const qsizetype fromBottom = m_lines.count() - 1 - m_bottom;
    dropLines();
    addDisplayLines(m_context->textBuffer());
    trimToLimit();
    if (follow) {
        scrollToBottom();
        return;
    }
    m_bottom = std::clamp<qsizetype>(m_lines.count() - 1 - fromBottom, 0, std::max<qsizetype>(0, m_lines.count() - 1));
    flush();
}

QRChannelView::~QRChannelView()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
}

void QRChannelView::markHighlightsAsRead(const QString&, QObject* object)
{
    if (m_context && object == m_context.data() && m_context->isChannelOrQuery())
        clearUnreadMarks();
}

QRContext* QRChannelView::context() const
{
    return m_context;
}

void QRChannelView::setContext(QRContext* context)
{
    // The outgoing context keeps where its view stood: 0 at the top, 1 at the bottom.
    if (m_context && context != m_context)
        m_context->setContainerValue(QStringLiteral("ScrollerValue"), scrollerValue());
    m_context = context;
    if (m_duplicate)
        m_duplicate->setEnabled(context && context->isChannelOrQuery());
    dropLines();
    if (context) {
        if (context->textIndent() > 0 && context->textIndent() != textIndent())
            setTextIndent(context->textIndent());
        addDisplayLines(context->textBuffer());
        trimToLimit();
    }
    scrollToBottom();
}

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

void QRChannelView::setBackgroundColor(const QColor& color)
{
    m_background = color;
    m_lines.typesetter().setBackground(color);
    invalidateLayouts();
    flush();
}

void QRChannelView::setFont(const QFont& font)
{
    QAbstractScrollArea::setFont(font);
    m_lines.typesetter().setFont(font);
    invalidateLayouts();
    flush();
}

void QRChannelView::setEmoticons(const QREmoticons* emoticons)
{
    m_emoticons = emoticons;
    m_lines.typesetter().setEmoticons(emoticons ? &emoticons->defaultEmoticons() : nullptr);
    invalidateLayouts();
}

void QRChannelView::setTextIndent(int indent)
{
    if (indent == textIndent())
        return;
    m_lines.typesetter().setTextIndent(indent);
    invalidateLayouts();
    flush();
}

void QRChannelView::showDuplicateButton()
{
    if (m_duplicate)
        return;
    m_duplicate = new QToolButton(this);
    m_duplicate->setObjectName(QStringLiteral("duplicateChannelButton"));
    m_duplicate->setAutoRaise(true);
    m_duplicate->setIcon(QRToolbarItems::image(QStringLiteral("DuplicateChannel2")));
    m_duplicate->setToolTip(tr("Duplicate the channel in a separate window"));
    m_duplicate->setFocusPolicy(Qt::NoFocus);
    m_duplicate->setEnabled(m_context && m_context->isChannelOrQuery());
    connect(m_duplicate, &QToolButton::clicked, this, &QRChannelView::duplicateChannelRequested);
    addScrollBarWidget(m_duplicate, Qt::AlignTop);
    // The scroll bar stays, so that the button does.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

bool QRChannelView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        // The nick column's edge says what a drag there does.
        const auto* help = static_cast<QHelpEvent*>(event);
        if (nearDivider(help->pos()))
            QToolTip::showText(help->globalPos(), tr("Resize the Channel View"), viewport());
        else
            QToolTip::hideText();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

bool QRChannelView::gutterIsVisible() const
{
    return !m_gutter->isHidden();
}

void QRChannelView::setGutterVisible(bool visible)
{
    m_gutter->setVisible(visible);
    gutterWidthChanged();
}

void QRChannelView::gutterWidthChanged()
{
    const int width = gutterIsVisible() ? m_gutter->gutterWidth() : 0;
    setViewportMargins(width, 0, 0, 0);
    const QRect area = viewport()->geometry();
    m_gutter->setGeometry(area.left() - width, area.top(), width, area.height());
    // Its columns or the time-stamp format changed, whether or not its width did.
    m_gutterDirty = true;
    flush();
}

void QRChannelView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    const QRect area = viewport()->geometry();
    m_gutter->setGeometry(area.left() - m_gutter->width(), area.top(), m_gutter->width(), area.height());
    if (m_lines.typesetter().width() != area.width()) {
        m_lines.typesetter().setWidth(area.width());
        invalidateLayouts();
    }
    if (event->size().height() != event->oldSize().height())
        m_firstPage = -1;
    // Another height repaints the resized gutter whole; the scroll range follows at the next frame.
    m_visibleDirty = true;
    scheduleFrame();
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

bool QRChannelView::hit(QPoint point, qsizetype* index, qsizetype* character, bool between) const
{
    computeVisible();
    for (const Visible& v : m_visible) {
        if (point.y() < v.y || point.y() >= v.y + v.height)
            continue;
        *index = v.index;
        qsizetype at = m_lines.characterAt(v.index, QPointF(point.x(), point.y() - v.y));
        if (!between) {
            // The character under the mouse, not the gap nearest to it.
            const QTextLayout& layout = m_lines.laid(v.index).layout;
            QTextLine row = layout.lineForTextPosition(int(at));
            if (at > 0 && row.isValid() && row.cursorToX(int(at)) > point.x())
                row = layout.lineForTextPosition(int(--at));
            // Beside the text of its row (left of a right-aligned nick, past a line's end) is
            // on no character.
            if (!row.isValid() || point.x() < row.x() || point.x() >= row.x() + row.naturalTextWidth())
                return false;
        }
        *character = at;
        return true;
    }
    return false;
}

QRChannelView::Position QRChannelView::positionAt(QPoint point) const
{
    computeVisible();
    if (m_visible.empty())
        return {};
    qsizetype index = 0;
    qsizetype character = 0;
    if (hit(point, &index, &character))
        return {m_lines.line(index).serial, character};
    if (point.y() < m_visible.front().y)
        return {m_visible.front().serial, 0};
    const Visible& last = m_visible.back();
    return {last.serial, m_lines.line(last.index).text.length()};
}

QRChannelView::Link QRChannelView::linkAt(QPoint point) const
{
    Link link;
    qsizetype index = 0;
    qsizetype at = 0;
    if (!hit(point, &index, &at, false))
        return link;
    const AttributedText& text = m_lines.line(index).text;
    if (at >= text.length())
        return link;
    link.serial = m_lines.line(index).serial;
    const auto* channel = dynamic_cast<const IRCChannel*>(m_context.data());
    const qsizetype prefix = QRChannelViewTypesetter::prefixLength(text);
    if (at < prefix) {
        // The nick prefix links the line's nick when it is one of the channel's members: a
        // server line's "***" or "Info" is no one.
        const QString nick = text.attribute(QRNickName, 0).toString();
        if (nick.isEmpty() || !channel || !channel->userSnapshotWithName(nick).has_value())
            return Link();
        const qsizetype nickLength = text.attribute(QRNickLength, 0).toInt();
        link.range = {0, std::min(prefix, nickLength)};
        link.target = nick;
        return link;
    }
    const QString string = text.string();
    const QStringView chars = string;
    TextRange word = QuorExtension::rangeOfWordAtIndex(chars, at);
    if (word.isNotFound())
        return Link();
    // The message's first word follows the nick prefix with no blank between them.
    if (word.location < prefix)
        word = {prefix, word.end() - prefix};
    const TextRange urlRange = trimmed(chars, word, UrlTrimSet);
    if (urlRange.length > 0) {
        const QUrl url = QuorExtension::urlForWord(chars.sliced(urlRange.location, urlRange.length).toString());
        if (url.isValid() && !url.isEmpty()) {
            link.range = urlRange;
            link.target = url.toString();
            link.url = true;
            return link;
        }
    }
    const TextRange nameRange = trimmed(chars, word, NameTrimSet);
    if (nameRange.length == 0)
        return Link();
    const QString name = chars.sliced(nameRange.location, nameRange.length).toString();
    if (isChannelName(name) || (channel && channel->userSnapshotWithName(name).has_value())) {
        link.range = nameRange;
        link.target = name;
        return link;
    }
    return Link();
}

void QRChannelView::setHoveredLink(const Link& link)
{
    if (link.serial == m_link.serial && link.range == m_link.range)
        return;
    m_link = link;
    viewport()->setCursor(link.isValid() ? Qt::PointingHandCursor : Qt::IBeamCursor);
    viewport()->update();
}

bool QRChannelView::nearDivider(QPoint point) const
{
    settle();
    return !m_lines.isEmpty() && std::abs(point.x() - m_lines.typesetter().nickEdge()) <= 2;
}

void QRChannelView::dragDivider(int x)
{
    const int advance = QFontMetrics(m_lines.typesetter().font()).maxWidth();
    x = std::clamp(x, 2 * advance, std::max(2 * advance, viewport()->width() - 4 * advance));
    const int colon = (QFontMetrics(m_lines.typesetter().font()).horizontalAdvance(QLatin1Char(':')) + 1) / 2;
    const int indent = x - 8 - colon;
    if (indent == textIndent())
        return;
    setTextIndent(indent);
    Q_EMIT textIndentChanged(indent);
}

void QRChannelView::mousePressEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    if (nearDivider(point)) {
        m_draggingDivider = true;
        return;
    }
    m_pressedLink = linkAt(point);
    if (m_pressedLink.isValid())
        return;
    m_selecting = true;
    m_hasSelection = false;
    m_anchor = m_cursor = positionAt(point);
    viewport()->update();
}

void QRChannelView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (m_draggingDivider) {
        dragDivider(point.x());
        return;
    }
    if (m_selecting && (event->buttons() & Qt::LeftButton)) {
        m_dragPoint = point;
        extendSelection();
        // Past the top or bottom edge the view scrolls on its own while the button is held.
        if (autoScrollLines() != 0) {
            if (!m_autoScroll.isActive())
                m_autoScroll.start();
        } else {
            m_autoScroll.stop();
        }
        return;
    }
    if (nearDivider(point)) {
        setHoveredLink(Link());
        viewport()->setCursor(Qt::SplitHCursor);
        return;
    }
    setHoveredLink(linkAt(point));
}

void QRChannelView::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (m_draggingDivider) {
        m_draggingDivider = false;
        if (m_follow)
            scrollToBottom();
        return;
    }
    if (m_pressedLink.isValid()) {
        const Link link = linkAt(point);
        if (link.serial == m_pressedLink.serial && link.range == m_pressedLink.range)
            Q_EMIT linkClicked(link.target, link.url);
        m_pressedLink = Link();
        return;
    }
    if (m_selecting) {
        m_selecting = false;
        m_autoScroll.stop();
        if (m_hasSelection && QApplication::clipboard()->supportsSelection())
            QApplication::clipboard()->setText(selectedText(), QClipboard::Selection);
    }
}

void QRChannelView::mouseDoubleClickEvent(QMouseEvent* event)
{
    qsizetype index = 0;
    qsizetype at = 0;
    if (!hit(event->position().toPoint(), &index, &at, false))
        return;
    const TextRange word = QuorExtension::rangeOfWordAtIndex(m_lines.line(index).text.string(), at);
    if (word.isNotFound())
        return;
    const quint64 serial = m_lines.line(index).serial;
    m_anchor = {serial, word.location};
    m_cursor = {serial, word.end()};
    m_hasSelection = true;
    viewport()->update();
}

void QRChannelView::leaveEvent(QEvent* event)
{
    setHoveredLink(Link());
    QAbstractScrollArea::leaveEvent(event);
}

QString QRChannelView::popupEventAt(QPoint point, QStringList* params) const
{
    params->clear();
    const Link link = linkAt(point);
    if (link.isValid()) {
        *params << link.target;
        if (link.url)
            return QStringLiteral("OnURLLinkPopup");
        return isChannelName(link.target) ? QStringLiteral("OnChannelLinkPopup") : QStringLiteral("OnNickLinkPopup");
    }
    QRContext* context = m_context.data();
    if (const auto* connection = dynamic_cast<IRCConnection*>(context)) {
        *params << connection->ircServerName();
        return QStringLiteral("OnConsoleViewPopup");
    }
    if (dynamic_cast<IRCQuery*>(context))
        return QStringLiteral("OnQueryViewPopup");
    if (dynamic_cast<IRCChannel*>(context))
        return QStringLiteral("OnChannelViewPopup");
    return QStringLiteral("OnDefaultViewPopup");
}

void QRChannelView::contextMenuEvent(QContextMenuEvent* event)
{
    QStringList params;
    // From the global position: a right click arrives in the viewport's coordinates, the menu
    // key in the view's, and the gutter's margin lies between the two.
    const QString name = popupEventAt(viewport()->mapFromGlobal(event->globalPos()), &params);
    Q_EMIT popupRequested(name, params, event->globalPos());
}

void QRChannelView::keyPressEvent(QKeyEvent* event)
{
    QScrollBar* bar = verticalScrollBar();
    if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->key() == Qt::Key_PageUp) {
        bar->setValue(bar->value() - bar->pageStep());
    } else if (event->key() == Qt::Key_PageDown) {
        bar->setValue(bar->value() + bar->pageStep());
    } else if (event->key() == Qt::Key_Home && (event->modifiers() & Qt::ControlModifier)) {
        bar->setValue(bar->minimum());
    } else if (event->key() == Qt::Key_End && (event->modifiers() & Qt::ControlModifier)) {
        scrollToBottom();
    } else {
        QAbstractScrollArea::keyPressEvent(event);
    }
}

QString QRChannelView::plainText(const AttributedText& text, qsizetype from, qsizetype to) const
{
    QString result = text.string(TextRange{from, to - from});
    // An emoticon is copied as its text form.
    for (qsizetype at = result.lastIndexOf(QChar(0xFFFC)); at >= 0; at = at > 0 ? result.lastIndexOf(QChar(0xFFFC), at - 1) : -1) {
        const QString name = text.attribute(TextAttributes::Attachment, from + at).toString();
        result.replace(at, 1, m_emoticons ? m_emoticons->formForName(name) : QString());
    }
    return result;
}

QString QRChannelView::copyText(qsizetype index, qsizetype from, qsizetype to) const
{
    settle();
    const AttributedText& text = m_lines.line(index).text;
    if (to < 0 || to > text.length())
        to = text.length();
    from = std::clamp<qsizetype>(from, 0, to);
    if (from > 0)
        return plainText(text, from, to);
    QString result;
    if (m_gutter->showTimeStamp()) {
        const QVariant date = text.attribute(QRDate, 0);
        if (date.isValid())
            result = QStringLiteral("[%1] ").arg(m_gutter->timeString(date.toLongLong()));
    }
    const qsizetype prefix = std::min(QRChannelViewTypesetter::prefixLength(text), to);
    result += plainText(text, 0, prefix);
    if (prefix > 0)
        result += QLatin1Char(' ');
    result += plainText(text, prefix, to);
    return result;
}

QString QRChannelView::selectedText() const
{
    settle();
    if (!m_hasSelection || m_lines.isEmpty())
        return QString();
    Position from = std::min(m_anchor, m_cursor);
    const Position to = std::max(m_anchor, m_cursor);
    // Lines trimmed away since the selection was made are no longer there to copy.
    if (to.serial < m_lines.firstSerial())
        return QString();
    if (from.serial < m_lines.firstSerial())
        from = {m_lines.firstSerial(), 0};
    const qsizetype first = m_lines.indexOfSerial(from.serial);
    const qsizetype last = std::min(m_lines.indexOfSerial(to.serial), m_lines.count() - 1);
    if (first < 0 || last < first)
        return QString();
    // Lines trimmed from the front can leave nothing between the two ends.
    if (first == last && to.character <= from.character)
        return QString();
    QStringList lines;
    for (qsizetype index = first; index <= last; ++index) {
        const qsizetype start = index == first ? from.character : 0;
        const qsizetype end = index == last ? to.character : -1;
        // A selection that ends at a line's start takes the line break before it, not its time.
        lines << (end >= 0 && end <= start ? QString() : copyText(index, start, end));
    }
    return lines.join(QLatin1Char('\n'));
}

void QRChannelView::copy()
{
    const QString text = selectedText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

QList<QAction*> QRChannelView::standardMenuActions()
{
    if (!m_copyAction) {
        m_copyAction = new QAction(tr("Copy"), this);
        connect(m_copyAction, &QAction::triggered, this, &QRChannelView::copy);
        m_selectAllAction = new QAction(tr("Select All"), this);
        connect(m_selectAllAction, &QAction::triggered, this, &QRChannelView::selectAll);
    }
    m_copyAction->setEnabled(!selectedText().isEmpty());
    return {m_copyAction, m_selectAllAction};
}

void QRChannelView::selectAll()
{
    settle();
    if (m_lines.isEmpty())
        return;
    m_anchor = {m_lines.firstSerial(), 0};
    m_cursor = {m_lines.nextSerial() - 1, m_lines.line(m_lines.count() - 1).text.length()};
    m_hasSelection = true;
    viewport()->update();
}

void QRChannelView::selectLine(qsizetype index)
{
    settle();
    if (index < 0 || index >= m_lines.count())
        return;
    const QRChannelViewLayoutManager::Line& line = m_lines.line(index);
    m_anchor = {line.serial, 0};
    m_cursor = {line.serial, line.text.length()};
    m_hasSelection = true;
    viewport()->update();
}

void QRChannelView::clearUnreadMarks(qsizetype index)
{
    settle();
    const qsizetype first = index < 0 ? 0 : index;
    const qsizetype last = index < 0 ? m_lines.count() - 1 : std::min(index, m_lines.count() - 1);
    for (qsizetype i = first; i <= last; ++i) {
        AttributedText& text = m_lines.mutableText(i);
        if (text.attribute(QRHighlightMessageActionMarkAsUnRead, 0).isValid())
            text.removeAttribute(QRHighlightMessageActionMarkAsUnRead, {0, text.length()});
    }
    m_gutter->update();
}

QString QRChannelView::toPlainText() const
{
    settle();
    QStringList lines;
    for (qsizetype index = 0; index < m_lines.count(); ++index)
        lines << copyText(index);
    return lines.join(QLatin1Char('\n'));
}

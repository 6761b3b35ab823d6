// The channel view's mouse and keys: the line, character and link under the mouse, the selection
// dragged, the nick column's divider, the contextual menu's script event and the keys. Main
// thread only.
#include "QRChannelView.h"

#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCQuery.h"
#include "QRContext.h"
#include "QRTextAttributes.h"
#include "QuorExtension.h"
#include "TextAttributes.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

namespace {

// Turns mouse and key events into link clicks, selections, divider moves and popup events. hit
// maps a viewport point to a line and a character, and linkAt, positionAt and the double click
// build on it. A left press starts one of three gestures, and the state it leaves in
// m_draggingDivider, m_pressedLink or m_selecting decides what the following moves and the release
// do. Links and selection ends hold line serials, not indexes, so they still name the same line
// after older lines are dropped from the front.
const QString UrlTrimSet = QStringLiteral("\"[](){}|<>*+^!;,:.");
// Brackets, braces and '|' are missing here on purpose of matching: a name such as "[bob]" keeps
// them, while "@bob" loses its '@'. '#' and '&' are in neither set, so channel names keep their
// first character.
const QString NameTrimSet = QStringLiteral("\"+@<>();,.:");

// range narrowed past the characters of set at either end.
TextRange trimmed(QStringView text, TextRange range, const QString& set)
{
    // With NameTrimSet, "<bob>," loses one character in front and two behind, leaving "bob". A
    // word made up wholly of set characters ends with length 0, which callers must test for.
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
    // A lone "#" is no channel name; the size test also guards name[0] against an empty view.
    return name.size() > 1 && (name[0] == QLatin1Char('#') || name[0] == QLatin1Char('&'));
}

} // namespace

// Both outputs count only when the answer is true: beside a line's text *index is already written
// though the answer is false.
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
            // characterAt rounds to the nearest gap. If character 4 spans x 30 to 40, a mouse at
            // 37 gives 5, whose left edge at 40 lies past the mouse, so 4 is taken. The row is
            // fetched again because that character may stand on the row before.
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
    // hit, asked for gaps, fails only above or below the lines in view. Above gives the first
    // line's start, below the last line's end.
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
    // From here on failures return a fresh Link: this one already carries a serial, which
    // setHoveredLink and the release compare.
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
        // The whole prefix reacts to the mouse, but only the nick's own length is marked, and
        // never past the prefix.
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
    // Starts again from the whole word, not from urlRange, which may have lost characters that
    // belong to a nick.
    const TextRange nameRange = trimmed(chars, word, NameTrimSet);
    if (nameRange.length == 0)
        return Link();
    const QString name = chars.sliced(nameRange.location, nameRange.length).toString();
    // A channel name links in any view, a nick only in a channel that has it as a member.
    if (isChannelName(name) || (channel && channel->userSnapshotWithName(name).has_value())) {
        link.range = nameRange;
        link.target = name;
        return link;
    }
    return Link();
}

void QRChannelView::setHoveredLink(const Link& link)
{
    // Moves within one link stop here and ask for no repaint.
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
    // With an advance of 10, a view 400 wide keeps x within 20 to 360. At 50 wide the upper bound
    // would be 10, below the lower, which std::clamp does not allow; std::max raises it to 20.
    x = std::clamp(x, 2 * advance, std::max(2 * advance, viewport()->width() - 4 * advance));
    const int colon = (QFontMetrics(m_lines.typesetter().font()).horizontalAdvance(QLatin1Char(':')) + 1) / 2;
    // A colon 5 wide counts as 3, half rounded up, so x 100 gives an indent of 89.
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
    // The divider is tested before links, so a link that reaches under it cannot take the press.
    if (nearDivider(point)) {
        m_draggingDivider = true;
        return;
    }
    m_pressedLink = linkAt(point);
    if (m_pressedLink.isValid())
        return;
    m_selecting = true;
    m_hasSelection = false;
    // Both ends start at one point, and a plain click just clears the old selection.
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
    // A move with the left button up goes on to hovering even if m_selecting is still set.
    if (m_selecting && (event->buttons() & Qt::LeftButton)) {
        m_dragPoint = point;
        extendSelection();
        // Past the top or bottom edge the view scrolls on its own while the button is held.
        if (autoScrollLines() != 0) {
            // Starting a running timer begins its interval anew, so steady mouse moves would keep
            // putting off the scroll.
            if (!m_autoScroll.isActive())
                m_autoScroll.start();
        } else {
            m_autoScroll.stop();
        }
        return;
    }
    if (nearDivider(point)) {
        setHoveredLink(Link());
        // Set after setHoveredLink, which sets a cursor of its own when the link changes.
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
        // A click counts only when press and release fall on the same link; dragging off it
        // cancels.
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
    // The end is exclusive: a word of 4 characters at 5 gives 5 and 9. m_selecting is not set, so
    // this press starts no drag.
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

// A link under the point decides before the kind of view does. params gets the link's target or a
// connection's server name, and is otherwise empty.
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
        // The bar counts lines, not pixels: with 20 lines in view, value 99 goes to 79. setValue
        // keeps the result within the bar's range.
        bar->setValue(bar->value() - bar->pageStep());
    } else if (event->key() == Qt::Key_PageDown) {
        bar->setValue(bar->value() + bar->pageStep());
    } else if (event->key() == Qt::Key_Home && (event->modifiers() & Qt::ControlModifier)) {
        bar->setValue(bar->minimum());
    } else if (event->key() == Qt::Key_End && (event->modifiers() & Qt::ControlModifier)) {
        // Moving the bar alone would not do the same: scrollToBottom also sets m_follow and draws
        // a frame at once.
        scrollToBottom();
    } else {
        QAbstractScrollArea::keyPressEvent(event);
    }
}

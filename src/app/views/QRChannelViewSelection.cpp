// The channel view's selection: while it is dragged its free end follows the mouse, and held past
// the top or bottom edge the view scrolls on its own; the selected text and the whole text as
// copied (the time stamps the gutter shows, emoticons as their text). Main thread only.
#include "QRChannelView.h"

#include "QREmoticons.h"
#include "QRRulerView.h"
#include "QRTextAttributes.h"
#include "TextAttributes.h"

#include <QApplication>
#include <QClipboard>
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

QString QRChannelView::toPlainText() const
{
    settle();
    QStringList lines;
    for (qsizetype index = 0; index < m_lines.count(); ++index)
        lines << copyText(index);
    return lines.join(QLatin1Char('\n'));
}

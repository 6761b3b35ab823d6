/*
 * Renders styled lines into a text document, one block per line, with a grey time stamp in front.
 * Changing the context rebuilds the whole document from that context's buffer, while new lines are
 * added at the end; both go through insertLine, so they look the same. Character attributes become
 * Qt formats there, and emoticon placeholders become images. displayText repeats the stamp and
 * prefix rules for plain text and must change along with insertLine.
 */
#include "QRMessageView.h"

#include "QRContext.h"
#include "QREmoticons.h"
#include "QRTextAttributes.h"
#include "QuorPreferences.h"
#include "TextAttributes.h"

#include <QDateTime>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextImageFormat>
#include <QUrl>

namespace {

// Only attributes that are present are set, so the view's own font and colours show through for
// the rest.
QTextCharFormat formatFor(const AttributedText::Attributes& attributes)
{
    QTextCharFormat format;
    const auto font = attributes.constFind(TextAttributes::Font);
    if (font != attributes.cend())
        format.setFont(font->value<QFont>());
    const auto fg = attributes.constFind(TextAttributes::ForegroundColor);
    if (fg != attributes.cend())
        format.setForeground(fg->value<QColor>());
    const auto bg = attributes.constFind(TextAttributes::BackgroundColor);
    if (bg != attributes.cend())
        format.setBackground(bg->value<QColor>());
    if (attributes.value(TextAttributes::UnderlineStyle).toInt() != 0)
        format.setFontUnderline(true);
    return format;
}

// The date is in seconds since the epoch and is shown in local time, as in "[09:05] ". A line
// without a date gets no stamp.
QString timeStamp(const AttributedText::Attributes& attributes)
{
    const auto date = attributes.constFind(QRDate);
    if (date == attributes.cend())
        return QString();
    return QDateTime::fromSecsSinceEpoch(date->toLongLong()).toString(QStringLiteral("[HH:mm] "));
}

// Where the nick prefix of a line ends (after its colon), 0 without one.
qsizetype prefixEnd(const AttributedText& line, qsizetype lineStart)
{
    const AttributedText::Attributes first = line.attributesAt(lineStart);
    if (!first.contains(QRNickLength))
        return 0;
    // For "bob" this gives 4 with the colon counted, or 3 when the line is marked as having none.
    return first.value(QRNickLength).toInt() + (first.contains(QRNoColon) ? 0 : 1);
}

} // namespace

QRMessageView::QRMessageView(QWidget* parent) : QTextBrowser(parent)
{
    setReadOnly(true);
    // A clicked link must not make the browser load it in place of the messages.
    setOpenLinks(false);
    setUndoRedoEnabled(false);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setDocumentMargin(4);
}

void QRMessageView::setLineLimit(int lines)
{
    // Qt takes 0 as no limit, so zero and negative values both switch trimming off.
    document()->setMaximumBlockCount(lines > 0 ? lines + 1 : 0);
}

void QRMessageView::setBackgroundColor(const QColor& color)
{
    QPalette p = palette();
    p.setColor(QPalette::Base, color);
    setPalette(p);
}

void QRMessageView::setContext(QRContext* context)
{
    m_context = context;
    clear();
    if (!context)
        return;
    const AttributedText& buffer = context->textBuffer();
    QTextCursor cursor(document());
    // Grouping the insertions spares the document a layout update for each line of a long buffer.
    cursor.beginEditBlock();
    for (qsizetype at = 0; at < buffer.length();) {
        const TextRange range = buffer.lineRange(at);
        // An empty range would leave the position where it is and the loop would never end.
        if (range.isNotFound() || range.length == 0)
            break;
        insertLine(cursor, buffer.mid(range));
        at = range.end();
    }
    cursor.endEditBlock();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void QRMessageView::appendLine(const AttributedText& line)
{
    QScrollBar* bar = verticalScrollBar();
    // Measured before the insertion, which raises the maximum. With a maximum of 400, a value of
    // 398 still follows new lines and 397 stays put.
    const bool atBottom = bar->value() >= bar->maximum() - 2;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    insertLine(cursor, line);
    if (atBottom)
        bar->setValue(bar->maximum());
}

void QRMessageView::insertLine(QTextCursor& cursor, const AttributedText& line)
{
    if (line.isEmpty())
        return;
    // The block is started before a line, not after it, so the document has no empty block at its
    // end.
    const bool firstBlock = document()->isEmpty();
    if (!firstBlock)
        cursor.insertBlock();
    QTextCharFormat stampFormat;
    stampFormat.setForeground(QColor(0x88, 0x88, 0x88));
    cursor.insertText(timeStamp(line.attributesAt(0)), stampFormat);
    const qsizetype nickEnd = prefixEnd(line, 0);
    // The final line feed is left out, otherwise the replacement below would turn it into an empty
    // row: "hi\n" counts as 2 characters.
    qsizetype length = line.length();
    if (line.at(length - 1) == QLatin1Char('\n'))
        --length;
    for (const AttributedText::Run& run : line.runs()) {
        const qsizetype start = run.range.location;
        // Runs are cut at the shortened length, and a run that held just the final line feed is
        // skipped.
        const qsizetype end = qMin(run.range.end(), length);
        if (start >= end)
            continue;
        QString text = line.view().sliced(start, end - start).toString();
        // Continuation lines break inside the block; the prefix gets a space after it.
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        const QTextCharFormat format = formatFor(run.attributes);
        const QString emoticon = run.attributes.value(TextAttributes::Attachment).toString();
        // Without a matching image the run falls through and is inserted as ordinary text.
        if (!emoticon.isEmpty() && m_emoticons && m_emoticons->defaultEmoticons().contains(emoticon)) {
            const QUrl name(QStringLiteral("emoticon:") + emoticon);
            document()->addResource(QTextDocument::ImageResource, name, m_emoticons->defaultEmoticons().value(emoticon));
            QTextImageFormat image;
            image.setName(name.toString());
            // Neighbouring placeholders with equal attributes can share a run, so an image is
            // inserted for each character.
            for (qsizetype i = start; i < end; ++i)
                cursor.insertImage(image);
            continue;
        }
        // The prefix may end inside a run or exactly at its end. With the prefix ending at 4, a
        // run from 0 to 10 is split after 4 characters, while a run from 0 to 4 gets its space
        // afterwards. Without a prefix the value is 0 and neither case applies.
        if (nickEnd > start && nickEnd < end) {
            cursor.insertText(text.left(nickEnd - start) + QLatin1Char(' '), format);
            cursor.insertText(text.mid(nickEnd - start), format);
        } else {
            cursor.insertText(text, format);
            if (end == nickEnd)
                cursor.insertText(QStringLiteral(" "), format);
        }
    }
}

// A line "bob:hello" dated 14:05 becomes "[14:05] bob: hello". Line feeds inside the text stay,
// unlike in the view.
QString QRMessageView::displayText(const AttributedText& line)
{
    if (line.isEmpty())
        return QString();
    QString text = line.string();
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    const qsizetype nickEnd = prefixEnd(line, 0);
    if (nickEnd > 0)
        text.insert(nickEnd, QLatin1Char(' '));
    return timeStamp(line.attributesAt(0)) + text;
}

QRContext* QRMessageView::context() const
{
    return m_context;
}

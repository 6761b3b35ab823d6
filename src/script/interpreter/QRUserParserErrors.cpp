// The error report of a stopped frame: the message, the detail, the line and column where scanning
// stopped with an excerpt of that line, and the call stack of context names through every parent.
#include "QRCommand.h"
#include "QRError.h"
#include "QRUserParser.h"

namespace {

constexpr QChar Bold(0x02);
constexpr QChar Underline(0x1F);
constexpr QChar Reverse(0x16);
constexpr QChar Plain(0x0F);
constexpr int MaxStackLines = 25;
constexpr int ExcerptLength = 50;

// The stop line from the column on, with the character at the stop shown reversed.
QString excerptAt(const QRCommand& frame)
{
    const QString& text = frame.commandBuffer();
    const qsizetype cursor = qMin(frame.parserPtr(), text.size());
    const qsizetype lineStart = cursor == 0 ? 0 : text.lastIndexOf(u'\n', cursor - 1) + 1;
    const qsizetype column = cursor - lineStart;
    QString excerpt = text.mid(lineStart);
    excerpt.insert(column, Reverse);
    if (excerpt.size() - (column + 1) >= 2)
        excerpt.insert(column + 2, Plain);
    else
        excerpt += u' ';
    if (excerpt.size() > ExcerptLength && column + 1 > 30)
        excerpt = QStringLiteral("...") + excerpt.mid(column + 1 - 25);
    const qsizetype lineFeed = excerpt.indexOf(u'\n');
    if (lineFeed >= 0)
        excerpt.truncate(lineFeed);
    if (excerpt.size() > ExcerptLength)
        excerpt = excerpt.left(ExcerptLength) + QStringLiteral("...");
    return excerpt;
}

// The call-stack lines of frame and its parents; counter is the number of lines before it. A loop,
// not a recursion: the report is made where a deep script stopped, close to the stack's end.
void appendStackLines(const QRCommand* frame, int counter, QStringList& lines)
{
    for (; frame; frame = frame->parent()) {
        const QStringList names = frame->contextStack();
        const int entry = counter;
        if (counter > MaxStackLines) {
            lines.append(QStringLiteral("   Parent command stack depth: %1 frames").arg(names.size()));
        } else {
            for (qsizetype i = names.size() - 1; i >= 0; --i) {
                ++counter;
                if (counter == 1)
                    lines.append(QStringLiteral("   L%1%2::%3: %4").arg(Bold).arg(frame->depth()).arg(counter).arg(names.at(i)));
                else
                    lines.append(QStringLiteral("   L%1::%2: %3").arg(frame->depth()).arg(counter).arg(names.at(i)));
                if (counter == MaxStackLines && i > 0) {
                    lines.append(QStringLiteral("   Current command stack depth: %1 frames (stopping output at 25th frame)")
                                     .arg(names.size()));
                    break;
                }
            }
        }
        counter = entry + int(names.size());
    }
}

} // namespace

QStringList QRUserParser::errorReportLines(const QRCommand& frame) const
{
    QStringList lines;
    if (frame.errorCode() != 0) {
        lines.append(QStringLiteral("Error in command: %1%2%3%4")
                         .arg(Bold, Underline, QRError::getDescription(frame.errorCode()), Plain));
        if (!frame.errorDetail().isEmpty())
            lines.append(QStringLiteral("Error token: %1%2%3").arg(Bold, frame.errorDetail(), Plain));
        lines.append(QStringLiteral("Parsing stopped at %1line %2 , character %3")
                         .arg(Bold)
                         .arg(frame.lineOfCursor())
                         .arg(frame.columnOfCursor() + 1));
        lines.append(QStringLiteral("   ") + excerptAt(frame));
        lines.append(QStringLiteral("Internal call stack:"));
    }
    appendStackLines(&frame, 0, lines);
    return lines;
}

void QRUserParser::printError(QRCommand& frame)
{
    printError(frame, false, nullptr);
}

void QRUserParser::printError(QRCommand& frame, bool callStackOnly, int* stackFrames)
{
    QStringList lines;
    if (callStackOnly)
        appendStackLines(&frame, stackFrames ? *stackFrames : 0, lines);
    else
        lines = errorReportLines(frame);
    for (const QString& line : lines)
        displayLine(line, {}, frame.context());
}

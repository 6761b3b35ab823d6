// Time formatting, line, word and block helpers, and the URL of a clicked word.
#include "QuorExtension.h"

#include <algorithm>
#include <ctime>

namespace QuorExtension {

namespace {

bool isLineTerminator(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

// The line starting at start: where its contents end and where the next line starts (equal
// when the line has no terminator).
void lineEnds(QStringView text, qsizetype start, qsizetype* contentsEnd, qsizetype* end)
{
    // With start at the end of the text, nothing is scanned and both results equal text.size(),
    // which the callers read as a line without terminator.
    qsizetype i = start;
    while (i < text.size() && !isLineTerminator(text[i].unicode()))
        ++i;
    *contentsEnd = i;
    if (i < text.size()) {
        // CR LF counts as one terminator: in "a\r\nb" the contents end at 1 and the next line
        // starts at 3. LF followed by CR is two terminators.
        const bool crlf = text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n';
        i += crlf ? 2 : 1;
    }
    *end = i;
}

bool isWordSeparator(QChar c)
{
    // Tab and carriage return are not separators here, so a word can contain them.
    return c == u'\n' || c == u' ' || c == QChar(0xFFFC);
}

bool isScannerWhiteSpace(QChar c)
{
    return c == u' ' || c == u'\t' || isLineTerminator(c.unicode()) || c == u'\f' || c == u'\v';
}

} // namespace

std::size_t formatTimeString(std::array<char, 128>& buffer, qint64 seconds, const char* format)
{
    // The buffer is terminated first, so it holds an empty string even when the next test returns
    // early.
    buffer[0] = '\0';
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!format || !localtime_r(&time, &local))
        return 0;
    // When the result does not fit, strftime returns 0 and leaves the contents of the buffer
    // unspecified, so callers must go by the count.
    return std::strftime(buffer.data(), buffer.size(), format, &local);
}

QString stringWithTime(qint64 seconds, const QString& format)
{
    std::array<char, 128> buffer;
    const std::size_t length = formatTimeString(buffer, seconds, format.toUtf8().constData());
    // The length is passed on, so the text is not measured again. A failure gives a null QString.
    return length == 0 ? QString() : QString::fromUtf8(buffer.data(), qsizetype(length));
}

QStringList arrayOfLines(QStringView text)
{
    QStringList lines;
    qsizetype start = 0;
    for (;;) {
        qsizetype contentsEnd = 0, end = 0;
        lineEnds(text, start, &contentsEnd, &end);
        lines.append(text.mid(start, contentsEnd - start).toString());
        // Equal ends mean that no terminator was found, so this was the last line. For "a\n" the
        // first pass gives contents end 1 and end 2; the second starts at 2, appends an empty line
        // and stops here.
        if (end == contentsEnd)
            return lines;
        start = end;
    }
}

qsizetype numberOfLines(QStringView text)
{
    qsizetype count = 0;
    // lineEnds takes start by value and writes the next start through the pointer, which moves the
    // loop on. "a\n" counts 1, because start then equals the size, while arrayOfLines gives two
    // lines for it.
    for (qsizetype start = 0; start < text.size(); ++count) {
        qsizetype contentsEnd = 0;
        lineEnds(text, start, &contentsEnd, &start);
    }
    return count;
}

QString stringTruncateToLength(const QString& text, qsizetype n)
{
    if (text.size() <= n)
        return text;
    // QString::left gives the whole string for a negative count, so n is raised to 0 and a
    // negative n leaves just the ellipsis. The result can be n + 1 units long.
    return text.left(std::max<qsizetype>(n, 0)) + QChar(0x2026);
}

TextRange rangeOfWordAtIndex(QStringView text, qsizetype index)
{
    const TextRange notFound{TextRange::NotFound, 0};
    // Once this test has passed, the unit at index belongs to a word, so the range found below has
    // a length of at least 1.
    if (index < 0 || index >= text.size() || isWordSeparator(text[index]))
        return notFound;
    qsizetype start = index;
    while (start > 0 && !isWordSeparator(text[start - 1]))
        --start;
    qsizetype end = index;
    while (end < text.size() && !isWordSeparator(text[end]))
        ++end;
    // A word that runs to the end of the text keeps its last character: a link at the end
    // of a line must open whole.
    return TextRange{start, end - start};
}

QStringList componentsSeparatedBySet(QStringView text, QStringView separators, bool skipSet)
{
    QStringList pieces;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        // The mode decides what is dropped before a piece. With "," as separator, "a, b" gives "a"
        // and " b" when skipSet is true, but "a" and "b" when it is false. White space after a
        // piece, before its separator, is kept in both modes.
        if (skipSet) {
            while (i < n && separators.contains(text[i]))
                ++i;
        } else {
            while (i < n && isScannerWhiteSpace(text[i]))
                ++i;
        }
        // With skipSet, i now stands on a non-separator or at the end, so an empty piece can occur
        // only at the end. Without it, i may stand on a separator, which the last branch below
        // steps over.
        const qsizetype start = i;
        while (i < n && !separators.contains(text[i]))
            ++i;
        if (i > start)
            pieces.append(text.mid(start, i - start).toString());
        else if (i < n)
            ++i; // a separator that is not skipped: step over it rather than stall on it
    }
    return pieces;
}

QString stringFromBlock(QStringView block)
{
    // Only spaces and tabs are trimmed, so the braces are removed only when they are then the
    // outermost characters. A line feed outside them keeps them in place.
    qsizetype start = 0, end = block.size();
    while (start < end && (block[start] == u' ' || block[start] == u'\t'))
        ++start;
    while (end > start && (block[end - 1] == u' ' || block[end - 1] == u'\t'))
        --end;
    QStringView body = block.mid(start, end - start);
    // Exactly one pair: the body itself may end in braces of its own ("{ if (1) { echo a }}").
    if (body.size() >= 2 && body.front() == u'{' && body.back() == u'}')
        body = body.mid(1, body.size() - 2);

    QStringList lines;
    // Empty lines are dropped before the tab is taken off, so a line holding just a tab stays as
    // an empty line. Further tabs remain as indentation.
    for (QStringView line : body.split(u'\n', Qt::SkipEmptyParts))
        lines.append((line.startsWith(u'\t') ? line.mid(1) : line).toString());
    return lines.join(u'\n');
}

QUrl urlForWord(const QString& word)
{
    QString address;
    if (word.contains(QStringLiteral("://")) || word.startsWith(QStringLiteral("mailto:"))
        || word.startsWith(QStringLiteral("nap:")))
        address = word;
    else if (word.startsWith(QStringLiteral("www.")))
        address = QStringLiteral("http://") + word;
    else if (word.startsWith(QStringLiteral("ftp.")))
        address = QStringLiteral("ftp://") + word;
    else if (word.startsWith(QStringLiteral("gopher.")))
        address = QStringLiteral("gopher://") + word;
    else if (word == QStringLiteral("quor"))
        address = QString::fromLatin1(QUOR_WEB_SITE);
    else
        return QUrl();
    const QUrl url(address, QUrl::TolerantMode);
    // QUrl also accepts relative references as valid, so a scheme is required as well.
    return url.isValid() && !url.scheme().isEmpty() ? url : QUrl();
}

QString bidiIsolate(const QString& text)
{
    constexpr QChar FirstStrongIsolate(0x2068);
    constexpr QChar PopDirectionalIsolate(0x2069);
    // Isolates the text opens and leaves open, and ends it never opened (each would end ours).
    qsizetype open = 0;
    // An end counts as stray only when no isolate of the text is open at that point, so the order
    // matters: U+2069 followed by U+2068 gives one stray and one open, not a matched pair.
    qsizetype stray = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x2066 && u <= 0x2068)
            ++open;
        else if (u == 0x2069 && open > 0)
            --open;
        else if (u == 0x2069)
            ++stray;
    }
    // Extra openers in front pair with the stray ends, and extra ends behind close what was left
    // open. With one stray and one open, two U+2068 go before the text and two U+2069 after it, so
    // the whole balances.
    return QString(stray + 1, FirstStrongIsolate) + text + QString(open + 1, PopDirectionalIsolate);
}

QString isolatedText(const QString& text)
{
    for (qsizetype at = 0; at < text.size(); ++at) {
        char32_t point = text.at(at).unicode();
        // A surrogate pair is joined into one code point, because right-to-left scripts also exist
        // above U+FFFF and half a pair does not tell the direction. The extra step keeps the low
        // half from being examined again.
        if (text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate()) {
            point = QChar::surrogateToUcs4(text.at(at), text.at(at + 1));
            ++at;
        }
        // No right-to-left letter and no direction control lies below U+0590, so Latin, Greek and
        // Cyrillic text skips the property lookup.
        if (point < 0x0590)
            continue;
        switch (QChar::direction(point)) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirPDF:
        case QChar::DirLRI:
        case QChar::DirRLI:
        case QChar::DirFSI:
        case QChar::DirPDI:
            // The first hit is enough, since bidiIsolate counts over the whole text itself.
            return bidiIsolate(text);
        default:
            break;
        }
    }
    return text;
}

} // namespace QuorExtension

// POSIX regular-expression matching with sub-match ranges in UTF-8 byte offsets.
#include "QuorExtension.h"
#include "QRUtf8CtypeScope.h"

#include <regex.h>

#include <algorithm>
#include <vector>

namespace QuorExtension {

namespace {

constexpr int SubrangeCount = 128;

void clearRanges(std::array<TextRange, 128>* subranges)
{
    if (subranges)
        subranges->fill(TextRange{TextRange::NotFound, 0});
}

// The index just past the bracket expression that starts at i ('['), or the end.
qsizetype bracketEnd(const QByteArray& p, qsizetype i)
{
    qsizetype j = i + 1;
    if (j < p.size() && p[j] == '^')
        ++j;
    if (j < p.size() && p[j] == ']')
        ++j;
    while (j < p.size() && p[j] != ']') {
        // "[:alpha:]", "[.x.]" and "[=e=]" hold a ']' of their own.
        if (p[j] == '[' && j + 1 < p.size() && (p[j + 1] == ':' || p[j + 1] == '.' || p[j + 1] == '=')) {
            const char kind = p[j + 1];
            qsizetype k = j + 2;
            while (k + 1 < p.size() && !(p[k] == kind && p[k + 1] == ']'))
                ++k;
            j = k + 2;
            continue;
        }
        ++j;
    }
    return std::min(j + 1, p.size());
}

// The larger number of a bound "m", "m," or "m,n" at i (after its opening brace), and the index
// past its closing brace; -1 when it is not a bound.
qint64 boundAt(const QByteArray& p, qsizetype i, bool extended, qsizetype* end)
{
    qint64 low = 0;
    qint64 high = -1;
    qsizetype j = i;
    while (j < p.size() && p[j] >= '0' && p[j] <= '9' && low < 1000000)
        low = low * 10 + (p[j++] - '0');
    if (j < p.size() && p[j] == ',') {
        ++j;
        if (j < p.size() && p[j] >= '0' && p[j] <= '9') {
            high = 0;
            while (j < p.size() && p[j] >= '0' && p[j] <= '9' && high < 1000000)
                high = high * 10 + (p[j++] - '0');
        } else {
            high = low + 1; // "m,": m copies and a star
        }
    }
    const QByteArrayView close = extended ? QByteArrayView("}") : QByteArrayView("\\}");
    if (!QByteArrayView(p).sliced(j).startsWith(close))
        return -1;
    *end = j + close.size();
    return std::max({low, high, qint64(1)});
}

} // namespace

bool regexTooLarge(const QByteArray& p, bool extended)
{
    // The nodes of each open group: those of its finished alternatives and of the current one,
    // and the size of the last element (what a repetition that follows applies to).
    struct Group {
        qint64 done = 0;
        qint64 current = 0;
        qint64 last = 0;
    };
    std::vector<Group> groups(1);
    const auto repeat = [&](qint64 copies, qint64 extra) {
        Group& g = groups.back();
        // The last element is copied: it grows from last to last * copies (+ extra).
        const qint64 grown = std::min(g.last * copies + extra, RegexNodeLimit + 1);
        g.current = std::min(g.current - g.last + grown, RegexNodeLimit + 1);
        g.last = grown;
    };
    const auto element = [&](qint64 nodes) {
        Group& g = groups.back();
        g.last = nodes;
        g.current = std::min(g.current + nodes, RegexNodeLimit + 1);
    };
    for (qsizetype i = 0; i < p.size();) {
        const char c = p[i];
        const bool escaped = c == '\\' && i + 1 < p.size();
        const char next = escaped ? p[i + 1] : '\0';
        if (c == '[') {
            i = bracketEnd(p, i);
            element(1);
        } else if (extended ? c == '(' : (escaped && next == '(')) {
            i += extended ? 1 : 2;
            groups.emplace_back();
        } else if ((extended ? c == ')' : (escaped && next == ')')) && groups.size() > 1) {
            i += extended ? 1 : 2;
            const Group g = groups.back();
            groups.pop_back();
            element(g.done + g.current + 1);
        } else if (extended ? c == '|' : (escaped && next == '|')) {
            i += extended ? 1 : 2;
            Group& g = groups.back();
            g.done = std::min(g.done + g.current + 1, RegexNodeLimit + 1);
            g.current = 0;
            g.last = 0;
        } else if (c == '*') {
            ++i;
            repeat(1, 1);
        } else if (extended ? (c == '+') : (escaped && next == '+')) {
            i += extended ? 1 : 2;
            repeat(2, 1);
        } else if (extended ? (c == '?') : (escaped && next == '?')) {
            i += extended ? 1 : 2;
            repeat(1, 1);
        } else if (extended ? c == '{' : (escaped && next == '{')) {
            qsizetype end = 0;
            const qint64 copies = boundAt(p, i + (extended ? 1 : 2), extended, &end);
            if (copies < 0) {
                i += extended ? 1 : 2;
                element(1);
            } else {
                i = end;
                repeat(std::min(copies, RegexNodeLimit + 1), 1);
            }
        } else {
            i += escaped ? 2 : 1;
            element(1);
        }
        if (groups.back().current > RegexNodeLimit || groups.back().done > RegexNodeLimit)
            return true;
    }
    return false;
}

bool compileRegex(regex_t* regex, const QByteArray& pattern, int flags, QString* error)
{
    // regcomp reads up to a NUL; a pattern that holds one would silently mean something else.
    if (pattern.contains('\0')) {
        if (error)
            *error = QStringLiteral("the pattern holds a NUL character");
        return false;
    }
    if (regexTooLarge(pattern, (flags & REG_EXTENDED) != 0)) {
        if (error)
            *error = QStringLiteral("the pattern repeats too much to be compiled");
        return false;
    }
    const QRUtf8CtypeScope ctype;
    const int result = regcomp(regex, pattern.constData(), flags);
    if (result != 0) {
        if (error) {
            char message[256];
            regerror(result, regex, message, sizeof message);
            *error = QString::fromLocal8Bit(message);
        }
        return false;
    }
    return true;
}

bool matchRegularExpression(const QString& text, const QString& pattern, bool caseInsensitive,
                            bool extendedRE, std::array<TextRange, 128>* subranges)
{
    int flags = 0;
    if (extendedRE)
        flags |= REG_EXTENDED;
    if (caseInsensitive)
        flags |= REG_ICASE;
    if (!subranges)
        flags |= REG_NOSUB;

    regex_t regex;
    if (!compileRegex(&regex, pattern.toUtf8(), flags)) {
        clearRanges(subranges);
        return false;
    }
    // The match reads the character type too.
    const QRUtf8CtypeScope ctype;
    const QByteArray textBytes = text.toUtf8();
    std::array<regmatch_t, SubrangeCount> matches{};
    // REG_STARTEND bounds the search by the length, so a NUL in the text does not end it.
    matches[0].rm_so = 0;
    matches[0].rm_eo = static_cast<regoff_t>(textBytes.size());
    const int result = regexec(&regex, textBytes.constData(), subranges ? SubrangeCount : 0,
                               matches.data(), REG_STARTEND);
    regfree(&regex);
    if (result != 0) {
        clearRanges(subranges);
        return false;
    }
    if (subranges) {
        for (int i = 0; i < SubrangeCount; ++i) {
            const regmatch_t& m = matches[i];
            (*subranges)[i] = m.rm_so < 0 ? TextRange{-1, 0} : TextRange{m.rm_so, m.rm_eo - m.rm_so};
        }
    }
    return true;
}

TextRange utf8RangeToTextRange(QStringView text, TextRange byteRange)
{
    const TextRange notFound{TextRange::NotFound, 0};
    if (byteRange.location < 0 || byteRange.length < 0)
        return notFound;
    // Walk the text once, counting the UTF-8 length of each code point as toUtf8() writes it.
    qsizetype bytes = 0, start = -1;
    const qsizetype byteEnd = byteRange.end();
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (bytes == byteRange.location && start < 0)
            start = i;
        if (bytes == byteEnd && start >= 0)
            return TextRange{start, i - start};
        if (i == text.size() || bytes > byteEnd)
            break;
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else {
            bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : QChar::isSurrogate(c) ? 1 : 3;
        }
    }
    return notFound;
}

} // namespace QuorExtension

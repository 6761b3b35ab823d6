// POSIX regular-expression matching with sub-match ranges in UTF-8 byte offsets.
#include "QuorExtension.h"
#include "QRUtf8CtypeScope.h"

#include <regex.h>

namespace QuorExtension {

namespace {

constexpr int SubrangeCount = 128;

void clearRanges(std::array<TextRange, 128>* subranges)
{
    if (subranges)
        subranges->fill(TextRange{TextRange::NotFound, 0});
}

} // namespace

bool matchRegularExpression(const QString& text, const QString& pattern, bool caseInsensitive,
                            bool extendedRE, std::array<TextRange, 128>* subranges)
{
    const QByteArray patternBytes = pattern.toUtf8();
    // regcomp reads up to a NUL; a pattern that holds one would silently mean something else.
    if (patternBytes.contains('\0')) {
        clearRanges(subranges);
        return false;
    }
    int flags = 0;
    if (extendedRE)
        flags |= REG_EXTENDED;
    if (caseInsensitive)
        flags |= REG_ICASE;
    if (!subranges)
        flags |= REG_NOSUB;

    const QRUtf8CtypeScope ctype;
    regex_t regex;
    if (regcomp(&regex, patternBytes.constData(), flags) != 0) {
        clearRanges(subranges);
        return false;
    }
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

// POSIX regular-expression matching with sub-match ranges in UTF-8 byte offsets.
#include "QuorExtension.h"

#include <clocale>
#include <locale.h>
#include <regex.h>

namespace QuorExtension {

namespace {

constexpr int SubrangeCount = 128;

// glibc's regex reads the character type of the calling thread's locale when it compiles and
// runs a pattern. The client's text is UTF-8 whatever locale the process started in, so the
// match runs under a UTF-8 LC_CTYPE set for this thread only; "." then matches a character
// rather than a byte.
class Utf8CtypeScope {
public:
    Utf8CtypeScope()
    {
        static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
        if (utf8)
            m_previous = uselocale(utf8);
    }
    ~Utf8CtypeScope()
    {
        if (m_previous)
            uselocale(m_previous);
    }
    Utf8CtypeScope(const Utf8CtypeScope&) = delete;
    Utf8CtypeScope& operator=(const Utf8CtypeScope&) = delete;

private:
    locale_t m_previous = locale_t(nullptr);
};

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

    const Utf8CtypeScope ctype;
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

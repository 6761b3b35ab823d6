// Wildcard matching of arbitrary patterns and strings: the input is split at its first NUL
// into pattern and string (no NUL: the first half is the pattern).
#include "QuorExtension.h"
#include "WildcardMatch.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const void* nul = std::memchr(bytes, 0, size);
    const size_t split = nul ? size_t(static_cast<const char*>(nul) - bytes) : size / 2;
    const QByteArrayView pattern(bytes, qsizetype(split));
    const QByteArrayView string(bytes + split + (nul ? 1 : 0), qsizetype(size - split - (nul ? 1 : 0)));

    for (bool fold : {true, false}) {
        const int result = wildcardMatch(pattern, string, fold);
        if (result < -1 || result > pattern.size())
            std::abort();
        const int wrapped = fold ? wildcardMatchCaseInsensitive(pattern, string)
                                 : wildcardMatchCaseSensitive(pattern, string);
        if (wrapped != result + 1)
            std::abort();
    }
    // Folding can only add matches.
    if (wildcardMatch(pattern, string, false) >= 0 && wildcardMatch(pattern, string, true) < 0)
        std::abort();

    // The same through the QString entry point (UTF-8 round trip of whatever the bytes decode to).
    const QString patternText = QString::fromUtf8(pattern);
    const QString stringText = QString::fromUtf8(string);
    const int textResult = QuorExtension::stringMatchWild(stringText, patternText, true);
    if (textResult < 0 || textResult > patternText.toUtf8().size() + 1)
        std::abort();
    return 0;
}

#pragma once
// IRC-style wildcard matching and case-insensitive comparison over UTF-8 byte strings.
// Ignore lists, notify lists and the interpreter's keyword tests run these for every received
// line, so they allocate nothing and never read past the views they are given.

#include <QByteArrayView>
#include <array>

namespace WildcardMatchDetail {
constexpr std::array<unsigned char, 256> makeCaseFoldTable()
{
    std::array<unsigned char, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + ('a' - 'A') : i);
    return table;
}
} // namespace WildcardMatchDetail

// Entry i is the folded form of byte i. Only ASCII A-Z fold: every byte above 0x7F may be part
// of a UTF-8 sequence, and folding any of them would make different letters compare equal
// (0x91 and 0x92 end both Cyrillic "Б" and "В"). IRC's bracket equivalences are not folded.
inline constexpr std::array<unsigned char, 256> caseFoldTable = WildcardMatchDetail::makeCaseFoldTable();

// Matches string against pattern: "*" any run of bytes, "?" one byte, "%" any run of bytes
// without a space, "\" makes the next pattern byte literal (a trailing "\" never matches).
// Answers -1 when the string does not match, else the number of pattern bytes that had to
// match literally (wildcards do not count). fold compares through caseFoldTable.
int wildcardMatch(QByteArrayView pattern, QByteArrayView string, bool fold);

// wildcardMatch with and without folding, plus one: 0 means no match, n + 1 a match with n
// literal bytes, so callers can use the answer as a truth value and as a score.
int wildcardMatchCaseInsensitive(QByteArrayView pattern, QByteArrayView string);
int wildcardMatchCaseSensitive(QByteArrayView pattern, QByteArrayView string);

// 1 when equal (byte for byte, or after folding), else 0.
int stringsEqual(QByteArrayView a, QByteArrayView b);
int stringsEqualCaseInsensitive(QByteArrayView a, QByteArrayView b);
// 1 when a has at least n bytes and its first n bytes equal those of b after folding; 1 for n = 0.
int stringsEqualPrefixCaseInsensitive(QByteArrayView a, QByteArrayView b, qsizetype n);

// Three-way comparisons: the difference of the (folded) bytes at the first position where the
// strings differ, the end of a string counting as byte 0; 0 when equal.
int compareCaseInsensitive(QByteArrayView a, QByteArrayView b);
int compareStrings(QByteArrayView a, QByteArrayView b);

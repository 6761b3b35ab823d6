/*
 * Matches byte strings against wildcard patterns and compares them in order, exactly or after
 * folding. Two templates do the work, and the public functions pick Identity or Fold as the
 * template argument, so the loops hold no test for folding. One template walks pattern and string
 * together and retries from remembered wildcards. The other finds the first differing byte, and
 * the equality functions add length checks around it. No state is kept between calls.
 */
#include "WildcardMatch.h"

#include <algorithm>

namespace {

constexpr qsizetype None = -1;

struct Identity {
    unsigned char operator()(unsigned char c) const { return c; }
};
struct Fold {
    unsigned char operator()(unsigned char c) const { return caseFoldTable[c]; }
};

// The matcher keeps one backtracking point per wildcard kind: the last "*" and the last "%"
// (pattern position after it, string position, literal count). That bounds its state, and
// the work per call is at most pattern length times string length.
template<typename FoldFn>
int match(QByteArrayView patternView, QByteArrayView stringView)
{
    const FoldFn fold;
    // Unsigned bytes keep the index into caseFoldTable within 0 to 255 where plain char is signed.
    const auto* pattern = reinterpret_cast<const unsigned char*>(patternView.data());
    const auto* string = reinterpret_cast<const unsigned char*>(stringView.data());
    const qsizetype patternLength = patternView.size();
    const qsizetype stringLength = stringView.size();

    qsizetype p = 0, s = 0;
    int count = 0;
    // Stays true until a literal matches after the last "*", so "?" and "%" leave it set: "*?" on
    // "abc" takes "a" and then accepts the rest.
    bool starJustSeen = false;
    qsizetype starP = None, starS = 0;
    int starCount = 0;
    qsizetype percentP = None, percentS = 0;
    int percentCount = 0;

    for (;;) {
        if (p < patternLength) {
            unsigned char c = pattern[p];
            if (c == '*') {
                ++p;
                starJustSeen = true;
                percentP = None;
                starP = p, starS = s, starCount = count;
                continue;
            }
            if (c == '%') {
                ++p;
                percentP = p, percentS = s, percentCount = count;
                continue;
            }
            if (c == '?') {
                if (s == stringLength)
                    return -1;
                ++p, ++s;
                continue;
            }
            if (c == '\\') {
                if (++p == patternLength)
                    return -1;
                c = pattern[p];
            }
            if (s < stringLength && fold(c) == fold(string[s])) {
                if (string[s] == ' ')
                    percentP = None;
                ++p, ++s, ++count;
                starJustSeen = false;
                continue;
            }
            // Giving an earlier wildcard a longer run would leave even fewer bytes for this
            // literal, so there is no retry.
            if (s == stringLength)
                return -1;
        } else if (s == stringLength || starJustSeen) {
            return count;
        }

        // Backtrack. Every path that gets here has s < stringLength, and the remembered string
        // positions never pass s, so the byte read below is inside the string. A "*" cancels
        // the "%" before it, so when the star restarts no "%" is pending.
        if (percentP != None) {
            if (string[percentS] != ' ') {
                ++percentS;
                p = percentP, s = percentS, count = percentCount;
                continue;
            }
            percentP = None;
        }
        if (starP == None)
            return -1;
        ++starS;
        // The count goes back too, or literals of the failed try would be counted twice: "a*c" on
        // "abcc" matches the first "c", finds a byte left over, retries and answers 2, not 3.
        p = starP, s = starS, count = starCount;
    }
}

template<typename FoldFn>
int compare(QByteArrayView a, QByteArrayView b)
{
    const FoldFn fold;
    const qsizetype length = std::max(a.size(), b.size());
    for (qsizetype i = 0; i < length; ++i) {
        // The end reads as 0, so "ab" against "abc" gives 0 - 99 = -99.
        const unsigned char ca = i < a.size() ? fold(static_cast<unsigned char>(a[i])) : 0;
        const unsigned char cb = i < b.size() ? fold(static_cast<unsigned char>(b[i])) : 0;
        if (ca != cb)
            return int(ca) - int(cb);
    }
    return 0;
}

} // namespace

int wildcardMatch(QByteArrayView pattern, QByteArrayView string, bool fold)
{
    return fold ? match<Fold>(pattern, string) : match<Identity>(pattern, string);
}

int wildcardMatchCaseInsensitive(QByteArrayView pattern, QByteArrayView string)
{
    return match<Fold>(pattern, string) + 1;
}

int wildcardMatchCaseSensitive(QByteArrayView pattern, QByteArrayView string)
{
    return match<Identity>(pattern, string) + 1;
}

int stringsEqual(QByteArrayView a, QByteArrayView b)
{
    // The sizes must be tested as well, since compare alone finds "a" equal to "a" followed by a
    // NUL byte.
    return a.size() == b.size() && compare<Identity>(a, b) == 0 ? 1 : 0;
}

int stringsEqualCaseInsensitive(QByteArrayView a, QByteArrayView b)
{
    return a.size() == b.size() && compare<Fold>(a, b) == 0 ? 1 : 0;
}

int stringsEqualPrefixCaseInsensitive(QByteArrayView a, QByteArrayView b, qsizetype n)
{
    // Also keeps a negative n away from first(), which requires 0 <= n <= size.
    if (n <= 0)
        return 1;
    if (a.size() < n || b.size() < n)
        return 0;
    return compare<Fold>(a.first(n), b.first(n)) == 0 ? 1 : 0;
}

int compareCaseInsensitive(QByteArrayView a, QByteArrayView b)
{
    return compare<Fold>(a, b);
}

int compareStrings(QByteArrayView a, QByteArrayView b)
{
    return compare<Identity>(a, b);
}

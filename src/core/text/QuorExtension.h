#pragma once
// String operations used throughout the client: taking IRC addresses apart, ban masks,
// channel and process names, number tests, wildcard and regular-expression matching, the nick
// hash, decoding bytes of a stored encoding, and the line, word and block helpers of the
// interpreter and the message view. None of them throws: failures answer nullopt, the empty
// string, false, 0 or a NotFound range, as each one says.

#include "AttributedText.h" // TextRange

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>
#include <array>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The product's web site, opened for the word "quor" in a channel view.
inline constexpr char QUOR_WEB_SITE[] = "https://quor-irc.example/";

struct re_pattern_buffer; // regex_t

namespace QuorExtension {

// The first character of the name of a running external process of the interpreter: the
// degree sign (byte A1 of the Mac OS Roman encoding the scripts were once stored in).
inline constexpr QChar ProcessPrefix = QChar(0x00B0);

// --- Construction from bytes -------------------------------------------------------------

// Formats seconds since 1970 in local time with strftime(3) into buffer (NUL-terminated).
// Answers the number of bytes written, 0 when strftime produced nothing (an empty result, a
// result of 128 bytes or more, or a time that local time cannot represent).
std::size_t formatTimeString(std::array<char, 128>& buffer, qint64 seconds, const char* format);
// The same, read as UTF-8; the empty string when formatTimeString answers 0.
QString stringWithTime(qint64 seconds, const QString& format);

// The bytes decoded in a stored encoding number (see TextCodec); empty bytes give the empty
// string, bytes that are not valid in the encoding give nullopt.
std::optional<QString> stringWithBytes(QByteArrayView bytes, quint32 encoding);
// The same for a NUL-terminated byte string; a null pointer gives nullopt.
std::optional<QString> stringWithBytes(const char* bytes, quint32 encoding);

// The text converted to the encoding and back: characters the encoding lacks become its
// substitutes, as they will look once sent.
QString stringUsingEncoding(QStringView text, quint32 encoding);
// The UTF-8 bytes of the text. QByteArray keeps a terminating NUL behind its data, so
// constData() can go to C interfaces.
QByteArray myUTF8String(QStringView text);

// Appending decoded bytes (the mutable-string operations): nothing is appended when the bytes
// are missing or not valid in the encoding.
void appendData(QString& target, QByteArrayView data, quint32 encoding);
void appendBytes(QString& target, const char* bytes, int length, quint32 encoding);

// --- Address parts of "nick!user@host" ---------------------------------------------------

// The nick: from the start (after one leading "~") to the first "!", or all of it without "!".
QString nickPart(QStringView address);
QString nonautoreleasedNickPart(QStringView address);
// Everything after the first "!" without one leading ident-status character ("^~+=-"); empty
// without "!". The nonautoreleased form keeps the ident character.
QString userhostPart(QStringView address);
QString nonautoreleasedUserHostPart(QStringView address);
// nickPart and userhostPart as views into the address (no "!": nullopt), for callers that keep
// them without a copy.
QStringView nickPartView(QStringView address);
std::optional<QStringView> userhostPartView(QStringView address);
// Both views with one search for the "!" (a received message needs both).
struct AddressPartViews {
    QStringView nick;
    std::optional<QStringView> userhost;
};
AddressPartViews nickAndUserhostPartViews(QStringView address);
// Between the first "!" and the first "@"; empty unless both exist in that order.
QString userPart(QStringView address);
// After the first "@"; empty without "@".
QString hostPart(QStringView address);
// The text between the first and the second "@" (all after the first when there is one);
// empty without "@".
QString IPAddressPart(QStringView address);
// A ban mask of kind 1 to 16 built from the address; other kinds give the address unchanged.
QString addressUsingMask(QStringView address, int kind);

// --- Tests -------------------------------------------------------------------------------

// The first unit of text at or after from that is unit, or -1. The words of a line (a sender's
// nick, a command word) are a few units long: this finds their end inline, eight units a step,
// sooner than the general search, which sets up a needle first.
inline qsizetype unitFrom(QStringView text, char16_t unit, qsizetype from = 0) noexcept
{
    const char16_t* units = text.utf16();
    const qsizetype size = text.size();
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi16(short(unit));
    for (; i + 8 <= size; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(v, wanted));
        if (mask != 0)
            return i + __builtin_ctz(unsigned(mask)) / 2;
    }
#endif
    for (; i < size; ++i) {
        if (units[i] == unit)
            return i;
    }
    return -1;
}

// Whether a and b hold the same UTF-16 units (what QString's == answers), inline: the short names
// of the per-line look-ups (a command word, a channel, a nick) are compared eight bytes a step
// without a call. Views of the same text are equal at once.
inline bool sameText(QStringView a, QStringView b) noexcept
{
    if (a.size() != b.size())
        return false;
    const char* x = reinterpret_cast<const char*>(a.utf16());
    const char* y = reinterpret_cast<const char*>(b.utf16());
    if (x == y)
        return true;
    std::size_t bytes = std::size_t(a.size()) * sizeof(char16_t);
    for (; bytes >= 8; bytes -= 8, x += 8, y += 8) {
        quint64 u, v;
        std::memcpy(&u, x, 8);
        std::memcpy(&v, y, 8);
        if (u != v)
            return false;
    }
    if (bytes >= 4) {
        quint32 u, v;
        std::memcpy(&u, x, 4);
        std::memcpy(&v, y, 4);
        if (u != v)
            return false;
        bytes -= 4;
        x += 4;
        y += 4;
    }
    if (bytes >= 2) {
        quint16 u, v;
        std::memcpy(&u, x, 2);
        std::memcpy(&v, y, 2);
        return u == v;
    }
    return true;
}

// Not empty and starting with one of "&#!+.~".
bool isChannelName(QStringView name);
// Starts with ProcessPrefix.
bool isProcess(QStringView name);
// The leading integer (leading white space, an optional sign, digits), clamped to the int
// range, stored through value when it is not null. True when that value is not 0 or the text
// begins with "0".
bool intValue(QStringView text, int* value);
// Optional white space, at least one decimal digit, optional white space and nothing else;
// isNum also allows a "-" directly before the digits.
bool isNum(QStringView text);
bool isUnsignedNum(QStringView text);

// The wildcard match of wildcardMatch() over the UTF-8 forms: 0 for no match, else 1 + the
// number of literal pattern bytes matched. A null pattern (QString()) is a missing one and
// never matches; an empty pattern matches only the empty string.
int stringMatchWild(QStringView string, QStringView pattern, bool caseInsensitive = true);

// POSIX regular-expression match (regcomp/regexec, extended syntax when extendedRE) of text.
// Ranges are in UTF-8 BYTE offsets into text.toUtf8(), not UTF-16 indexes: callers that cut
// the QString must convert them (utf8RangeToTextRange). On a match every entry i of subranges
// holds sub-match i, with location -1 and length 0 for a group that took no part; on a compile
// error or no match every entry is NotFound/0 and the answer is false.
// Whether regcomp would build more than about RegexNodeLimit nodes for pattern (UTF-8; extendedRE
// as REG_EXTENDED): it copies what a "+" or a bound repeats, so repetitions stacked or nested
// ("e+++", "((e+)+)+", "(a{999}){999}") grow a few bytes of pattern into gigabytes. Such a pattern
// is refused instead of compiled. Bracket expressions and escapes count as one node each.
constexpr qint64 RegexNodeLimit = 20000;
bool regexTooLarge(const QByteArray& pattern, bool extendedRE);
// regcomp of pattern (UTF-8) with flags, under a UTF-8 character type, for every caller: a pattern
// holding a NUL (regcomp would read it cut short) or too large (above) is refused uncompiled. On
// failure, error (when given) says why, in regerror's words for regcomp's own errors.
bool compileRegex(re_pattern_buffer* regex, const QByteArray& pattern, int flags, QString* error = nullptr);
bool matchRegularExpression(const QString& text, const QString& pattern, bool caseInsensitive,
                            bool extendedRE, std::array<TextRange, 128>* subranges);
// Converts a byte range of text.toUtf8() (as matchRegularExpression answers) to a range of
// UTF-16 code units of text; NotFound for a range that is NotFound or outside the text.
TextRange utf8RangeToTextRange(QStringView text, TextRange byteRange);

// --- Other operations --------------------------------------------------------------------

// The ELF (PJW) hash of the UTF-8 bytes with ASCII letters lower-cased: nicks that differ
// only in ASCII case hash alike. A fast pre-filter only; compare the folded nicks as well.
quint32 myHash(QStringView nick);

// Lines without their terminators (LF, CR, CR LF, U+0085, U+2028, U+2029). A text ending with
// a terminator gives a final empty line; the empty string gives one empty line.
QStringList arrayOfLines(QStringView text);
// The number of lines; a last line without terminator counts; the empty string has none.
qsizetype numberOfLines(QStringView text);

// Text from a peer set apart from the words around it as a bidirectional isolate: U+2068 before
// it, U+2069 after it, with a U+2069 for each isolate it opens and leaves open before that and a
// U+2068 for each it ends without opening it (an embedding or override it leaves open ends with
// the isolate), so nothing in it can turn the program's own words around it. isolatedText sets
// apart only text that holds a right-to-left character or a direction control, and gives any
// other text back as it is.
QString bidiIsolate(const QString& text);
QString isolatedText(const QString& text);

// The text when it has at most n characters, else its first n followed by "…" (U+2026).
QString stringTruncateToLength(const QString& text, qsizetype n);

// The word around index, words being separated by line feed, space and U+FFFC; NotFound when
// index is out of range or on a separator. A word at the very end includes the last character.
TextRange rangeOfWordAtIndex(QStringView text, qsizetype index);

// The non-empty pieces between characters of separators. With skipSet the separators are
// stepped over between pieces; without it white space (space, tab, line breaks) before each
// piece is skipped as well, and a separator outside white space still ends a piece.
QStringList componentsSeparatedBySet(QStringView text, QStringView separators, bool skipSet);

// The body of a script block: trimmed of spaces and tabs, one outer pair of braces removed,
// empty lines dropped and one leading tab taken from each line.
QString stringFromBlock(QStringView block);

// The URL a clicked word stands for ("://" inside, a "www.", "ftp." or "gopher." start,
// "mailto:" or "nap:", or the word "quor"); an empty QUrl when the word is none of these or
// does not make a valid URL.
QUrl urlForWord(const QString& word);

} // namespace QuorExtension

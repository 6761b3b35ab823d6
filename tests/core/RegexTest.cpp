/*
 * Checks the regular-expression matcher on UTF-8 text: where a match and its groups lie, which
 * patterns fail or are refused, and how byte ranges map back to QString positions. Matching
 * reports byte ranges in a 128-slot array, with the whole match in slot 0 and the groups after it;
 * utf8RangeToTextRange then turns a range into QChar positions, so the two must be used in that
 * order. One test takes its expected results from a grep child process and is skipped when grep
 * cannot run. The others carry their expected values, and the last also asks regexTooLarge
 * directly whether a pattern is refused.
 */
#include "QuorExtension.h"

#include <QProcess>
#include <QStandardPaths>
#include <clocale>
#include <gtest/gtest.h>

using namespace QuorExtension;

namespace {

using Ranges = std::array<TextRange, 128>;
const TextRange NotFoundRange{TextRange::NotFound, 0};

// ran keeps "grep gave no verdict" apart from "grep found nothing"; offset and text count only
// when matched is true.
struct GrepMatch {
    bool ran = false;
    bool matched = false;
    qsizetype offset = 0;
    QByteArray text;
};

// The first match of GNU grep on a one-line input, with its byte offset: the same glibc
// engine the client uses, run in a UTF-8 locale.
GrepMatch grepFirstMatch(const QString& text, const QString& pattern, bool extended, bool caseInsensitive)
{
    // Each early return below hands this back with ran still false, which makes the caller skip.
    GrepMatch result;
    if (QStandardPaths::findExecutable(QStringLiteral("grep")).isEmpty())
        return result;
    // With -o, -b prints the offset of the match itself rather than that of its line.
    QStringList arguments = {QStringLiteral("-b"), QStringLiteral("-o"),
                             extended ? QStringLiteral("-E") : QStringLiteral("-G")};
    if (caseInsensitive)
        arguments << QStringLiteral("-i");
    // -e keeps a pattern that begins with a dash from being read as an option.
    arguments << QStringLiteral("-e") << pattern;
    QProcess grep;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL overrides the other locale variables, and it is set for the child alone, so the test
    // process keeps its own locale.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    grep.setProcessEnvironment(environment);
    grep.start(QStringLiteral("grep"), arguments);
    if (!grep.waitForStarted())
        return result;
    grep.write(text.toUtf8() + '\n');
    // grep reads until end of input; with the channel left open it would not exit and the wait
    // below would time out.
    grep.closeWriteChannel();
    // Exit code 0 means a match and 1 means none; anything higher is an error and gives no
    // verdict.
    if (!grep.waitForFinished(30000) || grep.exitCode() > 1)
        return result;
    result.ran = true;
    result.matched = grep.exitCode() == 0;
    if (result.matched) {
        // Each match is printed on its own line as offset:text, the first match first: "zab" with
        // (a)(x)?b gives "1:ab", so offset 1 and text "ab". Cutting at the first colon keeps
        // colons inside the match. Empty matches print nothing under -o, so a case needs a
        // non-empty first match to be compared here.
        const QByteArray firstLine = grep.readAllStandardOutput().split('\n').first();
        const qsizetype colon = firstLine.indexOf(':');
        result.offset = firstLine.left(colon).toLongLong();
        result.text = firstLine.mid(colon + 1);
    }
    return result;
}

struct GrepCase {
    const char* text;
    const char* pattern;
    bool extended;
    bool caseInsensitive;
};

TEST(Regex, WholeMatchAgreesWithGrep)
{
    // No expected result is listed, since grep supplies it. "a+b" runs in basic syntax, where a
    // plain + is a literal character.
    const GrepCase cases[] = {
        {"zab", "(a)(x)?b", true, false},
        {"nick!user@host", "[a-z]+@", true, false},
        {"naïve café au lait", "caf.", true, false},
        {"Grüße aus München", "M.nchen", true, false},
        {"日本語のテキストです", "テ.スト", true, false},
        {"€100 and €200", "€[0-9]+", true, false},
        {"héllo wörld", "w.rld", true, false},
        {"Emoji 😀 test", "😀 t", true, false},
        {"ÄÖÜ äöü", "äöü", true, true},
        {"Hello WORLD", "world", true, true},
        {"a+b", "a+b", false, false},
        {"x123y", "[0-9]\\{2\\}", false, false},
        {"été", "[[:alpha:]]*$", true, false},
        {"no match here", "xyz", true, false},
        {"Straße", "strasse", true, true},
    };
    for (const GrepCase& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QString pattern = QString::fromUtf8(c.pattern);
        SCOPED_TRACE(std::string(c.text) + " =~ " + c.pattern);
        const GrepMatch grep = grepFirstMatch(text, pattern, c.extended, c.caseInsensitive);
        if (!grep.ran)
            GTEST_SKIP() << "GNU grep is not available";
        Ranges ranges;
        const bool matched = matchRegularExpression(text, pattern, c.caseInsensitive, c.extended, &ranges);
        // The ranges can be compared only if both sides agree on whether there is a match, so a
        // mismatch ends the test.
        ASSERT_EQ(matched, grep.matched);
        EXPECT_EQ(matchRegularExpression(text, pattern, c.caseInsensitive, c.extended, nullptr), grep.matched);
        if (!matched)
            continue;
        // Both sides count bytes: in "héllo wörld" the match "wörld" is {7, 6}, which converts to
        // characters {6, 5}.
        EXPECT_EQ(ranges[0], (TextRange{grep.offset, grep.text.size()}));
        // The byte range converts back to the same characters of the QString.
        const TextRange characters = utf8RangeToTextRange(text, ranges[0]);
        EXPECT_EQ(text.mid(characters.location, characters.length), QString::fromUtf8(grep.text));
    }
}

TEST(Regex, ReportsEverySubmatch)
{
    Ranges ranges;
    ASSERT_TRUE(matchRegularExpression(QStringLiteral("zab"), QStringLiteral("(a)(x)?b"), false, true, &ranges));
    EXPECT_EQ(ranges[0], (TextRange{1, 2}));
    EXPECT_EQ(ranges[1], (TextRange{1, 1}));
    EXPECT_EQ(ranges[2], (TextRange{-1, 0})); // the group took no part
    // Slots past the pattern's last group read the same as a group that took no part.
    for (int i = 3; i < 128; ++i)
        EXPECT_EQ(ranges[i], (TextRange{-1, 0})) << i;

    // Offsets count UTF-8 bytes: "ü" and "ß" take two each.
    const QString text = QStringLiteral("über die straße");
    ASSERT_TRUE(matchRegularExpression(text, QStringLiteral("(str..e)"), false, true, &ranges));
    // "über die " is 10 bytes, and "straße" is 7 because the second dot takes the two-byte "ß"
    // whole.
    EXPECT_EQ(ranges[1], (TextRange{10, 7}));
    const TextRange characters = utf8RangeToTextRange(text, ranges[1]);
    EXPECT_EQ(text.mid(characters.location, characters.length), QStringLiteral("straße"));

    // Basic syntax groups with \( \).
    ASSERT_TRUE(matchRegularExpression(QStringLiteral("key=value"), QStringLiteral("\\(.*\\)=\\(.*\\)"), false, false, &ranges));
    EXPECT_EQ(ranges[1], (TextRange{0, 3}));
    EXPECT_EQ(ranges[2], (TextRange{4, 5}));
}

TEST(Regex, FailuresClearAllRanges)
{
    // The first four do not compile: an unclosed group in each syntax, a bound with its limits
    // reversed and a reversed character range. "xyz" compiles but does not occur in "abc".
    const struct {
        const char* pattern;
        bool extended;
    } failures[] = {{"(", true}, {"\\(", false}, {"a{2,1}", true}, {"[z-a]", true}, {"xyz", true}};
    for (const auto& f : failures) {
        Ranges ranges;
        // A value no failure should leave behind, so a slot that was not cleared shows up.
        ranges.fill(TextRange{5, 5});
        EXPECT_FALSE(matchRegularExpression(QStringLiteral("abc"), QString::fromLatin1(f.pattern), false, f.extended, &ranges))
            << f.pattern;
        for (const TextRange& range : ranges)
            ASSERT_EQ(range, NotFoundRange) << f.pattern;
        EXPECT_FALSE(matchRegularExpression(QStringLiteral("abc"), QString::fromLatin1(f.pattern), false, f.extended, nullptr));
    }
    // A NUL in a pattern would cut it short inside regcomp: refused rather than misread.
    Ranges ranges;
    EXPECT_FALSE(matchRegularExpression(QStringLiteral("a"), QStringLiteral("a") + QChar(0) + QStringLiteral("b"), false, true, &ranges));
    EXPECT_EQ(ranges[0], NotFoundRange);
}

TEST(Regex, MatchesAcrossANulAndCaseRules)
{
    Ranges ranges;
    const QString withNul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    ASSERT_TRUE(matchRegularExpression(withNul, QStringLiteral("b"), false, true, &ranges));
    // The NUL counts as one byte of the text, so "b" is found at offset 2 instead of the text
    // ending after "a".
    EXPECT_EQ(ranges[0], (TextRange{2, 1}));
    EXPECT_TRUE(matchRegularExpression(QStringLiteral("HELLO"), QStringLiteral("hel+o"), true, true, nullptr));
    EXPECT_FALSE(matchRegularExpression(QStringLiteral("HELLO"), QStringLiteral("hel+o"), false, true, nullptr));
    EXPECT_TRUE(matchRegularExpression(QString(), QStringLiteral("^$"), false, true, &ranges));
    // An empty match at the start has location 0, which keeps it distinct from no match.
    EXPECT_EQ(ranges[0], (TextRange{0, 0}));
}

// The process may run in a byte locale; matching must still treat the text as UTF-8.
TEST(Regex, IgnoresTheProcessLocale)
{
    // Copied into a string because a later setlocale call may overwrite the storage the returned
    // pointer refers to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    Ranges ranges;
    // "é" is two bytes, so a single dot spans it only when matching works by characters. Results
    // are stored here and checked after the locale is restored, so a failed check cannot leave the
    // process in "C".
    const bool one = matchRegularExpression(QStringLiteral("é"), QStringLiteral("^.$"), false, true, &ranges);
    const TextRange whole = ranges[0];
    const bool cyrillic = matchRegularExpression(QStringLiteral("ДОБРО"), QStringLiteral("добро"), true, true, nullptr);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_TRUE(one);
    EXPECT_EQ(whole, (TextRange{0, 2}));
    EXPECT_TRUE(cyrillic);
}

TEST(Regex, ConvertsByteRangesToCharacters)
{
    // The emoji is a surrogate pair, so the text holds 6 QChars in 9 bytes, and {1, 4} becomes {1,
    // 2}. {9, 0} is the valid empty range at the end; {2, 1} starts inside the emoji, while {8, 2}
    // and {10, 0} reach past the end.
    const QString text = QStringLiteral("a😀é b"); // bytes: 1 + 4 + 2 + 1 + 1
    const struct {
        TextRange bytes;
        TextRange characters;
    } cases[] = {
        {{0, 1}, {0, 1}},   {{1, 4}, {1, 2}},   {{5, 2}, {3, 1}},  {{0, 9}, {0, 6}},
        {{9, 0}, {6, 0}},   {{2, 1}, NotFoundRange},               {{8, 2}, NotFoundRange},
        {{-1, 0}, NotFoundRange},                 {{10, 0}, NotFoundRange},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8RangeToTextRange(text, c.bytes), c.characters) << c.bytes.location << "," << c.bytes.length;
}

} // namespace

// regcomp copies what a "+" or a bound repeats: repetitions stacked or nested grow a few bytes of
// pattern into gigabytes of nodes (a fuzzer's "e" followed by forty "+" took more than 2 GB). Such
// patterns are refused before they are compiled, and match nothing; ordinary ones are not.
TEST(Regex, PatternsThatWouldExpandBeyondTheLimitAreRefused)
{
    const QByteArray fortyPluses(40, '+');
    struct Case {
        QByteArray pattern;
        bool extended;
        bool refused;
    };
    // Nested bounds multiply: (a{200}){200} asks for 200 × 200 = 40000 copies and is refused,
    // while a{100}b{100} adds up to 200 and passes. The pattern built with replace is "a" followed
    // by sixteen \+, the basic form of the stacked pluses. In []{+*}]+x the operators inside the
    // brackets are plain members and must not count as repetitions.
    const Case cases[] = {
        {"(h)(e" + fortyPluses + ")", true, true},
        {"e" + QByteArray(16, '+'), true, true},
        {"((((((((((((((((a+)+)+)+)+)+)+)+)+)+)+)+)+)+)+)+)+", true, true},
        {"(a{200}){200}", true, true},
        {"a{30000}", true, true},
        {"\\(a\\{200\\}\\)\\{200\\}", false, true},
        {"a" + QByteArray(16 * 2, 0).replace(QByteArray(1, 0), "\\+").left(32), false, true},
        {"(x|y{150}){150}z", true, true},
        {"[a-z]{1,30}$", true, false},
        {"^(ab|cd)+e*f?[[:alpha:]]{2,5}$", true, false},
        {"\\(a\\)\\{1,3\\}b*", false, false},
        {"a{100}b{100}", true, false},
        {"e+++", true, false},
        {"[]{+*}]+x", true, false},
        {"a\\{1000\\}", false, false},
        {"(a+)+", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(regexTooLarge(c.pattern, c.extended), c.refused) << c.pattern.toStdString();
        if (c.refused) {
            Ranges ranges;
            // The text contains "he", which the first pattern would otherwise match, so false
            // there comes from the refusal.
            EXPECT_FALSE(matchRegularExpression(QStringLiteral("aaaa hello"), QString::fromUtf8(c.pattern), false,
                                                c.extended, &ranges));
            EXPECT_EQ(ranges[0], NotFoundRange);
        }
    }
    EXPECT_TRUE(matchRegularExpression(QStringLiteral("hello"), QStringLiteral("^(h)(e+++)llo$"), false, true, nullptr));
}

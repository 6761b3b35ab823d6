#include "WildcardMatch.h"

#include <fnmatch.h>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

struct WildCase {
    const char* pattern;
    const char* string;
    bool fold;
    int expected; // wildcardMatch answer: -1 no match, else the literal count
};

class WildcardMatchCases : public testing::TestWithParam<WildCase> {};

TEST_P(WildcardMatchCases, AnswersMatchAndLiteralCount)
{
    const WildCase& c = GetParam();
    EXPECT_EQ(wildcardMatch(c.pattern, c.string, c.fold), c.expected)
        << "pattern '" << c.pattern << "' string '" << c.string << "'";
    // The wrappers answer the same shifted by one.
    const int wrapped = c.fold ? wildcardMatchCaseInsensitive(c.pattern, c.string)
                               : wildcardMatchCaseSensitive(c.pattern, c.string);
    EXPECT_EQ(wrapped, c.expected + 1);
}

INSTANTIATE_TEST_SUITE_P(Table, WildcardMatchCases, testing::Values(
    WildCase{"*", "", true, 0},
    WildCase{"*", "anything at all", true, 0},
    WildCase{"**", "", true, 0},
    WildCase{"***", "abc", false, 0},
    WildCase{"", "", true, 0},
    WildCase{"", "a", true, -1},
    WildCase{"abc", "", true, -1},
    WildCase{"abcdef", "abc", true, -1},         // mask longer than the text
    WildCase{"abc*", "ab", true, -1},
    WildCase{"a%c", "abbc", true, 2},
    WildCase{"a%c", "ab bc", true, -1},
    WildCase{"a*c", "abbc", true, 2},
    WildCase{"a*c", "ab bc", true, 2},
    WildCase{"a% c", "abb c", true, 3},          // "%" stops at a space that a literal takes
    WildCase{"%", "", true, 0},
    WildCase{"%", "ab", true, 0},
    WildCase{"%", "a b", true, -1},
    WildCase{"*%", "a b", true, 0},
    WildCase{"?", "", true, -1},
    WildCase{"?", "x", true, 0},
    WildCase{"??", "x", true, -1},
    WildCase{"*?", "xy", true, 0},
    WildCase{"ab\\*", "ab*", true, 3},
    WildCase{"ab\\*", "abc", true, -1},
    WildCase{"a\\?", "a?", true, 2},
    WildCase{"a\\?", "ab", true, -1},
    WildCase{"ab\\", "ab", true, -1},            // a trailing backslash never matches
    WildCase{"ab\\", "ab\\", true, -1},
    WildCase{"\\\\", "\\", true, 1},
    WildCase{"NICK", "nick", true, 4},
    WildCase{"NICK", "nick", false, -1},
    WildCase{"[", "{", true, -1},                // IRC bracket equivalences are not folded
    WildCase{"*!*user@*.example.org", "nick!~user@host.dsl.example.org", true, 18},
    WildCase{"*!*USER@*.EXAMPLE.ORG", "nick!~user@host.dsl.example.org", true, 18},
    WildCase{"*!*user@*.example.org", "nick!~user@example.org", true, -1},
    WildCase{"*a*b*c", "aXbXcXaXbXc", true, 3},
    WildCase{"*ab", "aab", true, 2},
    WildCase{"a*b*a", "abba", false, 3}));

TEST(WildcardMatch, FoldsOnlyAsciiLetters)
{
    // Cyrillic Б (D0 91) and В (D0 92): folding 0x92 to 0x91 would make them one letter.
    EXPECT_EQ(wildcardMatch("\xD0\x91", "\xD0\x92", true), -1);
    EXPECT_EQ(stringsEqualCaseInsensitive("\xD0\x91", "\xD0\x92"), 0);
    EXPECT_NE(compareCaseInsensitive("\xD0\x91", "\xD0\x92"), 0);
    // Latin-1 capitals and the other high bytes stay themselves.
    for (int i = 0; i < 256; ++i) {
        const int expected = (i >= 'A' && i <= 'Z') ? i + 32 : i;
        EXPECT_EQ(caseFoldTable[i], expected) << i;
    }
}

TEST(WildcardMatch, ComparisonsFollowTheFoldedBytes)
{
    EXPECT_EQ(stringsEqual("Nick", "Nick"), 1);
    EXPECT_EQ(stringsEqual("Nick", "nick"), 0);
    EXPECT_EQ(stringsEqual("nick", "nick2"), 0);
    EXPECT_EQ(stringsEqualCaseInsensitive("Nick", "nICK"), 1);
    EXPECT_EQ(stringsEqualCaseInsensitive("Nick", "Nicks"), 0);
    EXPECT_EQ(stringsEqualCaseInsensitive("", ""), 1);

    EXPECT_EQ(stringsEqualPrefixCaseInsensitive("IFx", "if", 2), 1);
    EXPECT_EQ(stringsEqualPrefixCaseInsensitive("I", "if", 2), 0);
    EXPECT_EQ(stringsEqualPrefixCaseInsensitive("if", "I", 2), 0);
    EXPECT_EQ(stringsEqualPrefixCaseInsensitive("", "", 0), 1);
    EXPECT_EQ(stringsEqualPrefixCaseInsensitive("ab", "xy", 0), 1);
    EXPECT_EQ(stringsEqualPrefixCaseInsensitive("ELSE {", "else", 4), 1);

    EXPECT_LT(compareCaseInsensitive("apple", "Banana"), 0);
    EXPECT_LT(compareStrings("Banana", "apple"), 0);
    EXPECT_EQ(compareCaseInsensitive("HELLO", "hello"), 0);
    EXPECT_EQ(compareStrings("same", "same"), 0);
    EXPECT_LT(compareStrings("abc", "abcd"), 0); // the end counts as byte 0
    EXPECT_GT(compareStrings("abcd", "abc"), 0);
    // Bytes compare unsigned: a UTF-8 lead byte sorts after ASCII.
    EXPECT_GT(compareStrings("\xC3\xA9", "z"), 0);
    EXPECT_EQ(compareStrings("a", "b"), 'a' - 'b');
}

int literalCount(const std::string& pattern)
{
    int count = 0;
    for (char c : pattern)
        count += (c != '*' && c != '?');
    return count;
}

// For patterns of "*", "?" and literals the matcher must agree with fnmatch(3), and a match
// must count every literal of the pattern exactly once.
TEST(WildcardMatch, AgreesWithFnmatchOnGeneratedPatterns)
{
    std::mt19937 random(20240611);
    const std::string patternAlphabet = "ab*?";
    const std::string stringAlphabet = "abc";
    int matches = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string pattern, string;
        const int patternLength = int(random() % 7);
        const int stringLength = int(random() % 8);
        for (int i = 0; i < patternLength; ++i)
            pattern += patternAlphabet[random() % patternAlphabet.size()];
        for (int i = 0; i < stringLength; ++i)
            string += stringAlphabet[random() % stringAlphabet.size()];

        const bool expected = fnmatch(pattern.c_str(), string.c_str(), 0) == 0;
        const int answer = wildcardMatch(QByteArrayView(pattern), QByteArrayView(string), false);
        ASSERT_EQ(answer >= 0, expected) << "pattern '" << pattern << "' string '" << string << "'";
        if (expected) {
            ++matches;
            ASSERT_EQ(answer, literalCount(pattern)) << pattern << " / " << string;
        }
    }
    EXPECT_GT(matches, 1000); // the table must exercise both outcomes
}

} // namespace

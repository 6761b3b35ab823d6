/*
 * Feeds byte chunks to a line splitter and checks which lines its callback receives. CR, LF and
 * runs of them end a line, empty lines are not delivered, and NUL bytes are left out. An
 * unfinished line is kept inside the splitter between feeds, so the order of chunks matters and
 * one splitter serves one stream until it is reset. A table covers the small cases; further tests
 * cover the length limit, stopping early, random chunking and the search for special bytes.
 */
#include "QRLineSplitter.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Feeds each chunk in turn and collects what is delivered.
Lines split(QRLineSplitter& splitter, const std::vector<std::string>& chunks)
{
    Lines lines;
    for (const std::string& chunk : chunks) {
        // The bytes are copied into a string within the callback, so nothing depends on how long
        // the splitter's pointer stays valid. Returning true asks for the next line.
        splitter.feed(chunk.data(), qsizetype(chunk.size()), [&](const char* bytes, qsizetype length) {
            lines.emplace_back(bytes, std::size_t(length));
            return true;
        });
    }
    return lines;
}

struct SplitCase {
    const char* name;
    std::vector<std::string> chunks;
    Lines expected;
    // Bytes of the unfinished line still held after the last chunk; "NOTICE * :half" leaves 14.
    qsizetype pendingAfter;
};

class LineSplitterCases : public testing::TestWithParam<SplitCase> {};

TEST_P(LineSplitterCases, DeliversEachLineOnce)
{
    const SplitCase& c = GetParam();
    QRLineSplitter splitter;
    EXPECT_EQ(split(splitter, c.chunks), c.expected);
    EXPECT_EQ(splitter.pendingLength(), c.pendingAfter);
    EXPECT_EQ(splitter.cutLineCount(), 0u);
}

using namespace std::string_literals;

// The s suffix keeps the bytes behind an embedded NUL, which a plain literal would lose on
// conversion to a string. In SplitLineThenMoreInTheRead the second chunk first completes "PRIVMSG
// #a :hello"; the extra LF yields nothing, "B" ends at its first CR, and "C" stays behind as the 1
// pending byte.
INSTANTIATE_TEST_SUITE_P(Table, LineSplitterCases, testing::Values(
    SplitCase{"TwoLinesOneRead", {"PING :x\r\nPING :y\r\n"}, {"PING :x", "PING :y"}, 0},
    SplitCase{"OnlyTerminators", {"\r\n\r\n"}, {}, 0},
    SplitCase{"CrThenLfInNextRead", {"PING :x\r", "\nPING :y\r\n"}, {"PING :x", "PING :y"}, 0},
    SplitCase{"LineSplitOverReads", {"PRIVMSG #a :hel", "lo\r\n"}, {"PRIVMSG #a :hello"}, 0},
    SplitCase{"SplitLineThenMoreInTheRead", {"PRIVMSG #a :hel", "lo\r\n\nB\r\r\nC"}, {"PRIVMSG #a :hello", "B"}, 1},
    SplitCase{"LineSplitOverThreeReads", {"PRIV", "MSG #a ", ":x\n"}, {"PRIVMSG #a :x"}, 0},
    SplitCase{"LoneCrEndsALine", {"A\rB\rC"}, {"A", "B"}, 1},
    SplitCase{"LoneLfEndsALine", {"A\nB\n"}, {"A", "B"}, 0},
    SplitCase{"LeadingTerminatorsSkipped", {"\n\r\n\rA\r\n"}, {"A"}, 0},
    SplitCase{"UnfinishedLineWaits", {"NOTICE * :half"}, {}, 14},
    SplitCase{"NulInsideLineStripped", {"AB\0CD\r\nEF\r\n"s}, {"ABCD", "EF"}, 0},
    SplitCase{"NulAtLineStart", {"\0PING :z\r\n"s}, {"PING :z"}, 0},
    SplitCase{"NulOnlyLineGivesNothing", {"\0\0\r\nX\n"s}, {"X"}, 0},
    SplitCase{"NulAcrossReads", {"AB\0"s, "\0CD\n"s}, {"ABCD"}, 0},
    SplitCase{"NulDoesNotHoldBackLaterLines", {"A\0\nB\n"s}, {"A", "B"}, 0},
    SplitCase{"LongLineInPieces", {std::string(3000, 'a'), std::string(3000, 'b'), "\r\n"},
              {std::string(3000, 'a') + std::string(3000, 'b')}, 0}
), [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

// Both ways of exceeding the limit go through one splitter, so the second also shows that the
// first cut left no state behind.
TEST(LineSplitter, OverlongLineIsCutAndLaterLinesStillArrive)
{
    const qsizetype max = QRLineSplitter::maxLineLength;
    // One in-place line in a single chunk, and one assembled over many chunks.
    const std::string inPlace = std::string(std::size_t(max) + 100, 'x') + "\r\nPING :a\r\n";
    std::vector<std::string> chunks;
    for (int i = 0; i < 50; ++i) // 100,000 bytes without a terminator
        chunks.emplace_back(2000, char('A' + i % 26));
    chunks.emplace_back("tail\r\nPING :b\r\n");

    QRLineSplitter splitter;
    Lines lines = split(splitter, {inPlace});
    const Lines more = split(splitter, chunks);
    lines.insert(lines.end(), more.begin(), more.end());

    // Four lines and no more: what exceeds the limit is discarded up to the terminator, not
    // delivered as a line of its own.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], std::string(std::size_t(max), 'x'));
    EXPECT_EQ(lines[1], "PING :a");
    EXPECT_EQ(qsizetype(lines[2].size()), max);
    // The start of the line is what survives the cut; the first chunk consisted of the letter A.
    EXPECT_EQ(lines[2].substr(0, 4), "AAAA");
    EXPECT_EQ(lines[3], "PING :b");
    EXPECT_EQ(splitter.cutLineCount(), 2u);
    EXPECT_EQ(splitter.pendingLength(), 0);
}

TEST(LineSplitter, LineOfExactlyMaximumLengthIsNotCut)
{
    const std::string line(std::size_t(QRLineSplitter::maxLineLength), 'm');
    QRLineSplitter splitter;
    // Split after 10 bytes so that the held part grows to exactly the limit before the terminator
    // arrives alone; cutting may begin only one byte later.
    const Lines lines = split(splitter, {line.substr(0, 10), line.substr(10), "\n"});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], line);
    EXPECT_EQ(splitter.cutLineCount(), 0u);
}

TEST(LineSplitter, StopLeavesTheRestUndelivered)
{
    QRLineSplitter splitter;
    int calls = 0;
    const std::string data = "A\r\nB\r\nC\r\n";
    const bool finished = splitter.feed(data.data(), qsizetype(data.size()), [&](const char*, qsizetype) {
        // True for "A" and false for "B", so feed() stops there, returns false itself, and "C" is
        // never handed over.
        return ++calls < 2;
    });
    EXPECT_FALSE(finished);
    EXPECT_EQ(calls, 2);
}

TEST(LineSplitter, ResetForgetsTheUnfinishedLine)
{
    QRLineSplitter splitter;
    split(splitter, {"stale part"});
    splitter.reset();
    // Without the reset this would deliver "stale partfresh".
    EXPECT_EQ(split(splitter, {"fresh\n"}), Lines{"fresh"});
}

// Any way of cutting a stream into chunks delivers the same lines as the stream in one piece.
TEST(LineSplitter, ChunkBoundariesDoNotChangeTheLines)
{
    // The fixed seed gives the same numbers on each run, so a round named in a failure can be
    // repeated.
    std::mt19937 random(20240607);
    // Three of the eight characters are special to the splitter, which makes runs of terminators
    // and NULs next to chunk borders frequent.
    const char alphabet[] = {'a', 'b', ' ', ':', '\r', '\n', '\0', '\x02'};
    for (int round = 0; round < 200; ++round) {
        std::string stream;
        const int size = int(random() % 3000);
        for (int i = 0; i < size; ++i)
            stream.push_back(alphabet[random() % sizeof alphabet]);

        QRLineSplitter whole;
        const Lines expected = split(whole, {stream});

        std::vector<std::string> chunks;
        for (std::size_t at = 0; at < stream.size();) {
            // Chunks of 1 to 40 bytes, the last one limited to what remains, so that joined
            // together they equal the stream.
            const std::size_t n = std::min<std::size_t>(1 + random() % 40, stream.size() - at);
            chunks.push_back(stream.substr(at, n));
            at += n;
        }
        QRLineSplitter pieces;
        ASSERT_EQ(split(pieces, chunks), expected) << "round " << round;
        EXPECT_EQ(pieces.pendingLength(), whole.pendingLength());
        for (const std::string& line : expected) {
            EXPECT_FALSE(line.empty());
            // The NUL is appended to a std::string because a plain C string would end at it and
            // leave it out of the search.
            EXPECT_EQ(line.find_first_of("\r\n"s + '\0'), std::string::npos);
        }
    }
}

TEST(LineSplitter, FindSpecialFindsTheFirstTerminatorAtAnyOffset)
{
    // Moving the special byte through all 40 positions covers a search that handles several bytes
    // at a time as well as its leftover tail.
    for (std::size_t at = 0; at < 40; ++at) {
        for (const char special : {'\r', '\n', '\0'}) {
            std::string text(40, 'z');
            text[at] = special;
            EXPECT_EQ(QRLineSplitter::findSpecial(text.data(), text.data() + text.size()), text.data() + at);
        }
    }
    // With nothing to find, the end pointer is returned. The length of 37 is not a multiple of
    // eight, so a search by words would have a remainder here.
    const std::string none(37, 'q');
    EXPECT_EQ(QRLineSplitter::findSpecial(none.data(), none.data() + none.size()), none.data() + none.size());
}

} // namespace

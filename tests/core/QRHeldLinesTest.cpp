#include "QRHeldLines.h"

#include <gtest/gtest.h>
#include <deque>
#include <random>
#include <string>

namespace {

struct Held {
    std::string bytes;
    bool flag;
    friend bool operator==(const Held&, const Held&) = default;
};

Held takeFront(QRHeldLines& lines)
{
    const QRHeldLines::Line line = lines.front();
    Held held{std::string(line.bytes, std::size_t(line.length)), line.flag};
    lines.pop();
    return held;
}

void push(QRHeldLines& lines, const Held& held)
{
    lines.push(held.bytes.data(), qsizetype(held.bytes.size()), held.flag);
}

qsizetype occupiedBy(const std::deque<Held>& model)
{
    qsizetype total = 0;
    for (const Held& held : model)
        total += QRHeldLines::headerSize + qsizetype(held.bytes.size());
    return total;
}

// Lines pushed and taken in an interleaving that wraps the ring again and again, with lines of every
// size up to beyond the ring's first size (which makes it grow while wrapped), come out as they went
// in, in order, each with its flag, and the ring counts their bytes and headers; the lines behind the
// front read the same where they wait.
TEST(HeldLines, KeepsOrderBytesAndFlagsThroughWrapsAndGrowth)
{
    for (const qsizetype initial : {qsizetype(64), qsizetype(200), qsizetype(4096)}) {
        QRHeldLines lines(initial, 4 * initial);
        std::deque<Held> model;
        std::mt19937 random{unsigned(initial)};
        std::uniform_int_distribution<int> lengthOf(0, int(initial) + 40);
        int next = 0;
        for (int step = 0; step < 20000; ++step) {
            const bool pushing = model.empty() || (random() % 100) < (step % 2000 < 1000 ? 60u : 40u);
            if (pushing) {
                std::string bytes(std::size_t(lengthOf(random)), char('a' + next % 26));
                if (!bytes.empty())
                    bytes.front() = char('A' + next % 26);
                const Held held{bytes, (next % 3) == 0};
                ++next;
                push(lines, held);
                model.push_back(held);
            } else {
                ASSERT_EQ(takeFront(lines), model.front()) << "step " << step;
                model.pop_front();
            }
            ASSERT_EQ(lines.count(), qsizetype(model.size()));
            ASSERT_EQ(lines.occupied(), occupiedBy(model));
            ASSERT_LE(lines.occupied(), lines.capacity());
            // The lines behind the front are read where they are, across the ring's wrap too.
            for (const std::size_t ahead : {std::size_t(1), std::size_t(3), model.size() / 2, model.size() - 1}) {
                if (ahead >= model.size())
                    continue;
                const QRHeldLines::Line line = lines.at(qsizetype(ahead));
                ASSERT_EQ((Held{std::string(line.bytes, std::size_t(line.length)), line.flag}), model[ahead])
                    << "step " << step << ", " << ahead << " ahead";
            }
        }
        while (!model.empty()) {
            ASSERT_EQ(takeFront(lines), model.front());
            model.pop_front();
        }
        EXPECT_TRUE(lines.empty());
        EXPECT_EQ(lines.occupied(), 0);
    }
}

// A line that fits neither the ring's back nor its front, while the ring is wrapped, grows it with
// the lines kept in order; a line that does not fit the back but fits before the front starts again
// at the front without growing.
TEST(HeldLines, WrapsBeforeTheFrontAndGrowsOnlyWhenNoRunIsLongEnough)
{
    constexpr qsizetype Size = 64;
    QRHeldLines lines(Size, Size);
    const Held a{std::string(20, 'a'), false}; // 24 bytes held
    const Held b{std::string(20, 'b'), true};
    const Held c{std::string(16, 'c'), false}; // 20
    const Held d{std::string(30, 'd'), true};  // 34
    push(lines, a);
    push(lines, b);
    EXPECT_EQ(takeFront(lines), a); // the front at 24, the back at 48
    push(lines, c);                 // 16 bytes left at the back: does not fit, goes to the front
    EXPECT_EQ(lines.capacity(), Size);
    push(lines, d); // 4 bytes between the back and the front, 16 at the ring's end: grows
    EXPECT_GT(lines.capacity(), Size);
    EXPECT_EQ(takeFront(lines), b);
    EXPECT_EQ(takeFront(lines), c);
    EXPECT_EQ(takeFront(lines), d);
    EXPECT_TRUE(lines.empty());
}

// The ring is given back once the last line is taken, and by clear(), and made again for the next
// lines.
TEST(HeldLines, GivesTheRingBackWhenEmptied)
{
    QRHeldLines lines(32, 1024);
    push(lines, {"short", false});
    EXPECT_EQ(lines.capacity(), 32);
    takeFront(lines);
    EXPECT_EQ(lines.capacity(), 0);

    for (int i = 0; i < 10; ++i)
        push(lines, {std::string(20, char('0' + i)), i == 9});
    EXPECT_GE(lines.capacity(), 10 * (20 + QRHeldLines::headerSize));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(takeFront(lines), (Held{std::string(20, char('0' + i)), i == 9}));
    EXPECT_EQ(lines.capacity(), 0);

    push(lines, {"x", true});
    lines.clear();
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(lines.occupied(), 0);
    EXPECT_EQ(lines.capacity(), 0);
    push(lines, {"after", false});
    EXPECT_EQ(takeFront(lines), (Held{"after", false}));
}

} // namespace

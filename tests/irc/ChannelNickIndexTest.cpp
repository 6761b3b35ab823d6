// The channel's index of members by nick: found in any ASCII letter case, removed without leaving
// a gap that hides a later member (also where a run of entries wraps round the array's end),
// grown before it is half full.
#include "IRCChannelNickIndex.h"
#include "IRCUser.h"

#include <gtest/gtest.h>
#include <deque>
#include <memory>

namespace {

class ChannelNickIndexTest : public testing::Test {
protected:
    std::deque<IRCUser> members;
    IRCChannelNickIndex index;

    IRCUser* add(const QString& nick, std::size_t position)
    {
        IRCUser& user = members.emplace_back();
        user.setNick(nick);
        index.insert(&user, position);
        return &user;
    }
    // The nick the entry found for nick holds, or "-" when none is found.
    QString found(const QString& nick) const
    {
        const IRCChannelNickIndex::Entry* entry = index.find(nick);
        return entry ? entry->user->nick() : QStringLiteral("-");
    }
    // count nicks made of stem and a number whose hash starts them at slot home of an array of
    // capacity entries. The hash is seeded per process, so the nicks are picked at run time; what
    // the index must answer for them is written out by the tests.
    static QStringList nicksStartingAt(std::size_t home, std::size_t capacity, int count, const QString& stem)
    {
        QStringList nicks;
        for (int i = 0; nicks.size() < count; ++i) {
            const QString nick = stem + QString::number(i);
            if ((IRCChannelNickIndex::hashOf(nick) & (capacity - 1)) == home)
                nicks.append(nick);
        }
        return nicks;
    }
};

TEST_F(ChannelNickIndexTest, FindsMembersInAnyAsciiLetterCaseOnly)
{
    add(QStringLiteral("Alice"), 0);
    add(QStringLiteral("bob"), 1);
    add(QStringLiteral("\u00c9mile"), 2);
    add(QStringLiteral("[x]"), 3);
    const struct {
        const char16_t* asked;
        const char16_t* found;
        int position;
    } cases[] = {
        {u"Alice", u"Alice", 0},
        {u"ALICE", u"Alice", 0},
        {u"alice", u"Alice", 0},
        {u"BoB", u"bob", 1},
        {u"\u00c9MILE", u"\u00c9mile", 2},
        {u"\u00e9mile", u"-", -1}, // letters beyond ASCII keep their case
        {u"[X]", u"[x]", 3},
        {u"{x}", u"-", -1},
        {u"Alic", u"-", -1},
        {u"Alicee", u"-", -1},
        {u"carol", u"-", -1},
        {u"", u"-", -1},
    };
    for (const auto& c : cases) {
        const QString asked = QString::fromUtf16(c.asked);
        SCOPED_TRACE(asked.toStdString());
        EXPECT_EQ(found(asked), QString::fromUtf16(c.found));
        const IRCChannelNickIndex::Entry* entry = index.find(asked);
        EXPECT_EQ(entry ? int(entry->position) : -1, c.position);
    }
    EXPECT_EQ(index.size(), 4u);
}

TEST_F(ChannelNickIndexTest, ARemovalInARunThatWrapsRoundTheEndKeepsTheRestReachable)
{
    // Sixteen entries hold up to eight members. Three members start at the last entry (the run
    // goes on at entries 0 and 1) and one starts at entry 0 (it lands at entry 2, behind them).
    const QStringList atEnd = nicksStartingAt(15, 16, 3, QStringLiteral("end"));
    const QStringList atStart = nicksStartingAt(0, 16, 1, QStringLiteral("start"));
    const QString a = atEnd[0], b = atEnd[1], c = atEnd[2], d = atStart[0];
    add(a, 0);
    add(b, 1);
    add(c, 2);
    add(d, 3);
    ASSERT_EQ(index.capacity(), 16u);

    // Each step removes one nick (in other letter case), then every nick is looked up.
    const struct {
        QString removed;
        bool wasListed;
        QStringList listed;
        QStringList gone;
    } steps[] = {
        {a.toUpper(), true, {b, c, d}, {a}},
        {d.toUpper(), true, {b, c}, {a, d}},
        {a, false, {b, c}, {a, d}},
        {b, true, {c}, {a, b, d}},
        {c.toUpper(), true, {}, {a, b, c, d}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.removed.toStdString());
        const IRCChannelNickIndex::Entry taken = index.take(step.removed);
        EXPECT_EQ(taken.user != nullptr, step.wasListed);
        for (const QString& nick : step.listed)
            EXPECT_EQ(found(nick.toUpper()), nick);
        for (const QString& nick : step.gone)
            EXPECT_EQ(found(nick), QStringLiteral("-"));
        EXPECT_EQ(index.size(), std::size_t(step.listed.size()));
    }
    // Listed again after all that, they are found again.
    add(c, 7);
    add(d, 8);
    EXPECT_EQ(found(c), c);
    EXPECT_EQ(index.find(d)->position, 8u);
}

TEST_F(ChannelNickIndexTest, ManyRemovalsLeaveEveryOtherMemberFoundAtItsPosition)
{
    for (int i = 0; i < 1000; ++i)
        add(QStringLiteral("Member%1").arg(i), std::size_t(i));
    for (int i = 1; i < 1000; i += 2)
        EXPECT_NE(index.take(QStringLiteral("MEMBER%1").arg(i)).user, nullptr);
    EXPECT_EQ(index.size(), 500u);
    for (int i = 0; i < 1000; ++i) {
        const IRCChannelNickIndex::Entry* entry = index.find(QStringLiteral("member%1").arg(i));
        if (i % 2) {
            EXPECT_EQ(entry, nullptr) << i;
        } else {
            ASSERT_NE(entry, nullptr) << i;
            EXPECT_EQ(entry->user->nick(), QStringLiteral("Member%1").arg(i));
            EXPECT_EQ(entry->position, quint32(i));
        }
    }
    std::size_t visited = 0;
    index.forEach([&visited](IRCChannelNickIndex::Entry&) { ++visited; });
    EXPECT_EQ(visited, 500u);
}

TEST_F(ChannelNickIndexTest, GrowsBeforeItIsMoreThanHalfFullAndKeepsItsMembers)
{
    EXPECT_EQ(index.capacity(), 0u);
    EXPECT_EQ(index.find(QStringLiteral("any")), nullptr);
    const struct {
        int members;
        std::size_t capacity;
    } steps[] = {{1, 16}, {8, 16}, {9, 32}, {16, 32}, {17, 64}, {33, 128}, {1000, 2048}};
    int listed = 0;
    for (const auto& step : steps) {
        for (; listed < step.members; ++listed)
            add(QStringLiteral("n%1").arg(listed), std::size_t(listed));
        EXPECT_EQ(index.capacity(), step.capacity) << step.members;
        for (int i = 0; i < listed; ++i)
            ASSERT_EQ(found(QStringLiteral("N%1").arg(i)), QStringLiteral("n%1").arg(i));
    }
    index.reserve(5000);
    EXPECT_EQ(index.capacity(), 16384u);
    EXPECT_EQ(found(QStringLiteral("N999")), QStringLiteral("n999"));
    index.clear();
    EXPECT_EQ(index.size(), 0u);
    EXPECT_EQ(found(QStringLiteral("n1")), QStringLiteral("-"));
}

TEST_F(ChannelNickIndexTest, ANickChangedOnlyInLetterCaseStaysFound)
{
    IRCUser* bob = add(QStringLiteral("bob"), 4);
    add(QStringLiteral("carol"), 5);
    index.find(QStringLiteral("BOB"))->user->setNick(QStringLiteral("BoB"));
    EXPECT_EQ(bob->nick(), QStringLiteral("BoB"));
    EXPECT_EQ(found(QStringLiteral("bob")), QStringLiteral("BoB"));
    EXPECT_EQ(index.find(QStringLiteral("BOB"))->position, 4u);
    // A change of text goes through take and insert.
    const IRCChannelNickIndex::Entry taken = index.take(QStringLiteral("bob"));
    taken.user->setNick(QStringLiteral("Robert"));
    index.insert(taken.user, taken.position);
    EXPECT_EQ(found(QStringLiteral("bob")), QStringLiteral("-"));
    EXPECT_EQ(found(QStringLiteral("ROBERT")), QStringLiteral("Robert"));
    EXPECT_EQ(found(QStringLiteral("Carol")), QStringLiteral("carol"));
    EXPECT_EQ(index.size(), 2u);
}

// A prefetch reads only what the index holds now: nothing while it has no array (never had one, or
// was cleared), the array it has after growing (not the one it grew from), the entries round the
// array's end where a run wraps, and only members still listed. It changes nothing. (What it must
// not read, the sanitizers of the test build see.)
TEST_F(ChannelNickIndexTest, PrefetchReadsOnlyWhatTheIndexHoldsNow)
{
    const auto prefetchAll = [this](const QStringList& nicks) {
        for (const QString& nick : nicks) {
            for (int stage = 0; stage <= 2; ++stage)
                index.prefetch(IRCChannelNickIndex::hashOf(nick), stage);
        }
    };
    const QStringList strangers{QStringLiteral("nobody"), QStringLiteral("x")};
    prefetchAll(strangers);
    EXPECT_EQ(index.capacity(), 0u);

    // Three nicks start at the last entry of the first array: their run wraps round its end.
    const QStringList atTheEnd = nicksStartingAt(15, 16, 3, QStringLiteral("end"));
    for (int i = 0; i < atTheEnd.size(); ++i)
        add(atTheEnd[i], std::size_t(i));
    ASSERT_EQ(index.capacity(), 16u);
    prefetchAll(atTheEnd + strangers);

    // Grown to 2048 entries: the old array is gone.
    for (int i = 0; i < 1000; ++i)
        add(QStringLiteral("m%1").arg(i), std::size_t(3 + i));
    ASSERT_EQ(index.capacity(), 2048u);
    prefetchAll(atTheEnd + strangers + QStringList{QStringLiteral("M999"), QStringLiteral("m0")});

    // A member taken off the index and freed is not read.
    auto leaving = std::make_unique<IRCUser>();
    leaving->setNick(QStringLiteral("leaving"));
    index.insert(leaving.get(), 2000);
    EXPECT_EQ(index.take(QStringLiteral("leaving")).user, leaving.get());
    leaving.reset();
    prefetchAll({QStringLiteral("leaving")});

    EXPECT_EQ(index.size(), 1003u);
    EXPECT_EQ(found(atTheEnd[2].toUpper()), atTheEnd[2]);
    EXPECT_EQ(found(QStringLiteral("M999")), QStringLiteral("m999"));
    EXPECT_EQ(found(QStringLiteral("leaving")), QStringLiteral("-"));

    index.clear();
    prefetchAll(atTheEnd);
    EXPECT_EQ(index.capacity(), 0u);
}

} // namespace

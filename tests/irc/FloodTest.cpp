// Flood protection: the counting windows with a clock of the test's own, the warning line and
// the script event, senders known by their folded nick, and records that do not pile up.
#include "FakeEngineServices.h"
#include "IRCConnection.h"
#include "NotificationCenter.h"
#include "QRCFSocket.h"
#include "QRFlood.h"
#include "QRFloodTable.h"
#include "QRMessage.h"
#include "QuorExtension.h"
#include "QuorPreferences.h"

#include <QVariantMap>

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

class FloodTest : public testing::Test {
protected:
    void SetUp() override
    {
        QuorPreferences* preferences = QuorPreferences::sharedPreferences();
        m_saved = {preferences->floodAfter(), preferences->floodRate(), preferences->floodWarning(),
                   preferences->reconnectOnDisconnect()};
        preferences->setFloodAfter(5);
        preferences->setFloodRate(2);
        preferences->setFloodWarning(true);
        connection.setFloodClock([this] { return now; });
        NotificationCenter::defaultCenter()->addObserver(&m_observer, QRMessageNeedDisplay, &connection,
                                                         [this](const Notification& n) {
            const auto* message = n.payloadAs<std::shared_ptr<const QRMessage>>();
            ASSERT_NE(message, nullptr);
            EXPECT_EQ((*message)->type(), 14);
            lines.append((*message)->message());
        });
    }
    void TearDown() override
    {
        NotificationCenter::defaultCenter()->removeObserver(&m_observer);
        QuorPreferences* preferences = QuorPreferences::sharedPreferences();
        preferences->setFloodAfter(m_saved.after);
        preferences->setFloodRate(m_saved.rate);
        preferences->setFloodWarning(m_saved.warning);
        preferences->setReconnectOnDisconnect(m_saved.reconnect);
    }

    // Sends n messages of nick at the current time; answers how many were accepted.
    int send(const QString& nick, int n, int type = QRFloodTable::Msg)
    {
        int accepted = 0;
        for (int i = 0; i < n; ++i)
            accepted += connection.checkFloodForNick(nick, type, QStringLiteral("#quor"), QStringLiteral("spam")) ? 1 : 0;
        return accepted;
    }

    int floodEvents() const
    {
        int count = 0;
        for (const FakeScriptEvents::Call& call : events.calls())
            count += call.type == QStringLiteral("OnFlood") ? 1 : 0;
        return count;
    }

    FakeScriptEvents events;
    IRCConnection connection{QVariantMap{{QStringLiteral("TextEncoding"), 4u}}};
    qint64 now = 100000; // milliseconds
    QStringList lines;

private:
    struct {
        int after, rate;
        bool warning, reconnect;
    } m_saved{};
    QObject m_observer;
};

TEST_F(FloodTest, ABurstOfSixThenTwoASecondWithFiveFreeMessagesAndTwoPerSecond)
{
    const struct {
        qint64 ms;
        int messages;
        int accepted;
        int warnings; // in all, so far
        int floodEvents;
    } steps[] = {
        // Five free messages and the sixth pass at once.
        {100000, 6, 6, 0, 0},
        // The seventh in the same instant is a flood: one warning, an event for each drop.
        {100000, 2, 0, 1, 2},
        // Still faster than two a second: dropped, no second warning.
        {100400, 1, 0, 1, 3},
        // Half a second after the last drop the sender is back within the rate.
        {101000, 1, 1, 1, 3},
        // A new flood is warned about again.
        {101000, 1, 0, 2, 4},
        // After a quiet spell the burst is free again.
        {110000, 6, 6, 2, 4},
    };
    for (const auto& step : steps) {
        now = step.ms;
        EXPECT_EQ(send(QStringLiteral("Flooder"), step.messages), step.accepted) << "at " << step.ms;
        EXPECT_EQ(lines.size(), step.warnings) << "at " << step.ms;
        EXPECT_EQ(floodEvents(), step.floodEvents) << "at " << step.ms;
    }
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), QStringLiteral("MSG flooding detected from Flooder"));
    const FakeScriptEvents::Call event = events.calls().constLast();
    EXPECT_EQ(event.type, QStringLiteral("OnFlood"));
    EXPECT_EQ(event.context, &connection);
    EXPECT_EQ(event.params, (QStringList{QStringLiteral("Flooder"), QStringLiteral("#quor"), QStringLiteral("MSG"),
                                         QStringLiteral("spam")}));
}

// When each line of a 100-line paste reached a client through ngircd with its default limits: the
// server relays a client's paste three lines at each edge of its clock's seconds (here the last
// bunch was four), wherever the client's own second starts.
const qint64 NgircdPasteEdgesMs[] = {3,     1018,  2009,  3013,  4014,  5016,  6018,  7023,  8026,
                                     9028,  10034, 11042, 12046, 13045, 14047, 15048, 16051, 17054,
                                     18056, 19057, 20058, 21060, 22062, 23064, 24070, 25155, 26156,
                                     27158, 28160, 29162, 30167, 31169, 32171};

// Arrival times (ms from the first) of lines coming in bunches of perBunch at the given times,
// cut to count lines.
QList<qint64> bunches(const QList<qint64>& times, int perBunch, int count)
{
    QList<qint64> arrivals;
    for (qint64 at : times) {
        for (int i = 0; i < perBunch && arrivals.size() < count; ++i)
            arrivals.append(at);
    }
    while (arrivals.size() < count) // the rest together with the last bunch
        arrivals.append(times.isEmpty() ? 0 : times.constLast());
    std::sort(arrivals.begin(), arrivals.end());
    return arrivals;
}

// Lines evenly spaced at perSecond.
QList<qint64> evenly(double perSecond, int count)
{
    QList<qint64> arrivals;
    for (int i = 0; i < count; ++i)
        arrivals.append(qint64(i * 1000.0 / perSecond));
    return arrivals;
}

// A paste relayed at ngircd's pace, each second's bunch moved to a time of arrival of its own.
QList<qint64> ngircdPace(const std::function<qint64(int second)>& arrival)
{
    QList<qint64> times;
    for (int second = 0; second < 34; ++second)
        times.append(arrival(second));
    return bunches(times, 3, 100);
}

TEST_F(FloodTest, WithTheDefaultsWhatAServerRelaysAtItsPaceIsNeverDroppedAndAnUnpacedSenderIs)
{
    const QVariantMap defaults = QuorPreferences::defaultValues();
    QuorPreferences::sharedPreferences()->setFloodAfter(defaults.value(QStringLiteral("FloodAfter")).toInt());
    QuorPreferences::sharedPreferences()->setFloodRate(defaults.value(QStringLiteral("FloodRate")).toInt());
    const struct {
        const char* pattern;
        QList<qint64> arrivals;
        bool dropsSome;
    } senders[] = {
        {"a paste through ngircd", bunches(QList<qint64>(std::begin(NgircdPasteEdgesMs), std::end(NgircdPasteEdgesMs)), 3, 100),
         false},
        // A bunch held up almost a second reaches us with the next: six at once.
        {"ngircd's bunches, every fifth late", ngircdPace([](int s) { return s * 1000 + (s % 5 == 4 ? 990 : 0); }),
         false},
        // HexChat sends five lines of a paste at once and then one every two seconds; ngircd relays
        // three, then two at its next second, then each as it comes.
        {"a HexChat paste through ngircd",
         {0, 0, 0, 1000, 1000, 3000, 5000, 7000, 9000, 11000, 13000, 15000, 17000, 19000, 21000},
         false},
        // The reads of a busy machine: every ten seconds nothing is read for three, then the
        // three seconds' lines come in one read.
        {"ngircd's pace read late", ngircdPace([](int s) { return s % 10 < 3 ? (s / 10) * 10000 + 3000 : s * 1000; }),
         false},
        {"ten lines evenly within ten seconds", evenly(1.0, 10), false},
        {"three lines a second evenly", evenly(3.0, 100), false},
        // A server or bouncer relaying without pacing.
        {"twenty lines a second for five seconds", evenly(20.0, 100), true},
        {"ten lines a second for ten seconds", evenly(10.0, 100), true},
        {"a hundred lines at once", QList<qint64>(100, 0), true},
    };
    qint64 start = 1000000;
    int floods = 0;
    int senderNumber = 0;
    for (const auto& sender : senders) {
        SCOPED_TRACE(sender.pattern);
        const QString nick = QStringLiteral("sender%1").arg(++senderNumber);
        int accepted = 0;
        for (qint64 at : sender.arrivals) {
            now = start + at;
            accepted += send(nick, 1);
        }
        if (sender.dropsSome) {
            ++floods;
            EXPECT_LT(accepted, sender.arrivals.size() / 4);
            EXPECT_GE(accepted, QuorPreferences::sharedPreferences()->floodAfter()); // the burst
        } else {
            EXPECT_EQ(accepted, sender.arrivals.size());
        }
        // Warned once for each sender that floods.
        EXPECT_EQ(lines.size(), floods);
        start = now + 1000000;
    }
}

TEST_F(FloodTest, KindsAreCountedApartAndTheWarningCanBeTurnedOff)
{
    QuorPreferences::sharedPreferences()->setFloodWarning(false);
    // A burst of six passes for each kind.
    EXPECT_EQ(send(QStringLiteral("bob"), 7, QRFloodTable::Msg), 6);
    EXPECT_EQ(send(QStringLiteral("bob"), 6, QRFloodTable::Ctcp), 6);
    EXPECT_EQ(send(QStringLiteral("bob"), 1, QRFloodTable::Ctcp), 0);
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_EQ(floodEvents(), 2);
    EXPECT_EQ(events.calls().constLast().params.value(2), QStringLiteral("CTCP"));
    // A kind without a name is not counted.
    EXPECT_EQ(send(QStringLiteral("bob"), 50, 6), 50);
    EXPECT_EQ(connection.addFloodWithNick(QStringLiteral("bob"), -1), nullptr);
}

TEST_F(FloodTest, NicksWithTheSameHashAreDifferentSenders)
{
    ASSERT_EQ(QuorExtension::myHash(u"ab"), QuorExtension::myHash(u"`r"));
    EXPECT_EQ(send(QStringLiteral("ab"), 8), 6);
    EXPECT_EQ(send(QStringLiteral("`r"), 6), 6);
    EXPECT_EQ(send(QStringLiteral("AB"), 1), 0); // the same sender in other letter case

    connection.removeFloodWithNick(QStringLiteral("`r"), QRFloodTable::Msg);
    ASSERT_NE(connection.floodWithNick(QStringLiteral("ab"), QRFloodTable::Msg), nullptr);
    EXPECT_EQ(connection.floodWithNick(QStringLiteral("Ab"), QRFloodTable::Msg)->nick(), QStringLiteral("ab"));
    EXPECT_EQ(connection.floodWithNick(QStringLiteral("`r"), QRFloodTable::Msg), nullptr);
}

TEST_F(FloodTest, ASendersRecordsGoForEveryKindAtOnce)
{
    for (int type : {QRFloodTable::Msg, QRFloodTable::Public, QRFloodTable::Notice, QRFloodTable::Ctcp}) {
        connection.addFloodWithNick(QStringLiteral("bob"), type);
        connection.addFloodWithNick(QStringLiteral("carol"), type);
    }
    connection.removeFloodWithNick(QStringLiteral("carol"), QRFloodTable::Public);
    EXPECT_EQ(connection.floodWithNick(QStringLiteral("carol"), QRFloodTable::Public), nullptr);
    EXPECT_NE(connection.floodWithNick(QStringLiteral("carol"), QRFloodTable::Msg), nullptr);

    connection.removeAllFloodForNick(QStringLiteral("BOB"));
    for (int type = 0; type < QRFloodTable::TypeCount; ++type)
        EXPECT_EQ(connection.floodWithNick(QStringLiteral("bob"), type), nullptr) << type;
    EXPECT_NE(connection.floodWithNick(QStringLiteral("carol"), QRFloodTable::Ctcp), nullptr);

    connection.removeAllFloods();
    EXPECT_EQ(connection.floodWithNick(QStringLiteral("carol"), QRFloodTable::Ctcp), nullptr);
}

TEST_F(FloodTest, ARenamedRecordFollowsTheNewNick)
{
    QRFlood* record = connection.addFloodWithNick(QStringLiteral("bob"), QRFloodTable::Public);
    record->setCount(4);
    // A record the new nick's earlier holder left behind gives way.
    connection.addFloodWithNick(QStringLiteral("robert"), QRFloodTable::Public)->setCount(1);
    record->setNick(QStringLiteral("Robert"));
    EXPECT_EQ(connection.floodWithNick(QStringLiteral("bob"), QRFloodTable::Public), nullptr);
    ASSERT_EQ(connection.floodWithNick(QStringLiteral("robert"), QRFloodTable::Public), record);
    EXPECT_EQ(record->count(), 4);
    EXPECT_EQ(record->description(), QStringLiteral("Nick= Robert Type= 1"));
}

TEST_F(FloodTest, IdleRecordsExpireAndANewFloodIsWarnedAbout)
{
    EXPECT_EQ(send(QStringLiteral("quiet"), 1), 1);
    EXPECT_EQ(send(QStringLiteral("flooder"), 20), 6);
    EXPECT_EQ(lines.size(), 1);
    // Silent long enough, both are forgotten once others are counted.
    now += QRFloodTable::IdleSeconds * 1000;
    EXPECT_EQ(send(QStringLiteral("newcomer"), 1), 1);
    EXPECT_EQ(connection.floodWithNick(QStringLiteral("quiet"), QRFloodTable::Msg), nullptr);
    EXPECT_EQ(connection.floodWithNick(QStringLiteral("flooder"), QRFloodTable::Msg), nullptr);
    EXPECT_EQ(send(QStringLiteral("flooder"), 20), 6);
    EXPECT_EQ(lines.size(), 2);
}

TEST(FloodTableTest, MemoryStaysBoundedForAStreamOfNewNicks)
{
    QRFloodTable table;
    qint64 now = 1000000;
    for (int i = 0; i < 2000; ++i)
        table.add(QStringLiteral("guest%1").arg(i), QRFloodTable::Msg, now);
    EXPECT_EQ(table.size(), 2000u);
    // After a quiet spell, each message of a new sender clears a few of the idle ones.
    now += QRFloodTable::IdleSeconds * 1000;
    for (int i = 0; i < 500; ++i)
        table.add(QStringLiteral("next%1").arg(i), QRFloodTable::Msg, now);
    EXPECT_EQ(table.size(), 500u);
    EXPECT_EQ(table.find(QStringLiteral("guest1999"), QRFloodTable::Msg), nullptr);

    // Without a pause the table stops at its limit, the least recently active going first.
    QRFlood* active = table.add(QStringLiteral("active"), QRFloodTable::Public, now);
    for (std::size_t i = 0; i < QRFloodTable::MaxRecords; ++i) {
        table.add(QStringLiteral("burst%1").arg(i), QRFloodTable::Msg, now);
        if (i % 1000 == 0)
            table.add(QStringLiteral("active"), QRFloodTable::Public, now);
    }
    EXPECT_EQ(table.size(), QRFloodTable::MaxRecords);
    EXPECT_EQ(table.find(QStringLiteral("active"), QRFloodTable::Public), active);
    EXPECT_EQ(table.find(QStringLiteral("next0"), QRFloodTable::Msg), nullptr);
}

TEST_F(FloodTest, ALostLinkClearsTheRecords)
{
    QuorPreferences::sharedPreferences()->setReconnectOnDisconnect(false);
    connection.addFloodWithNick(QStringLiteral("bob"), QRFloodTable::Msg);
    QRCFSocket transport(&connection, false);
    connection.socketDidDisconnect(&transport);
    EXPECT_EQ(connection.floodWithNick(QStringLiteral("bob"), QRFloodTable::Msg), nullptr);
}

} // namespace

namespace {

// The nick made of blocks "aq" (a clear bit of pattern) and "ba" (a set bit). With h = (h << 4) + c
// the two blocks add the same amount (97 * 16 + 113 == 98 * 16 + 97), so every nick of the same
// number of blocks has the same QuorExtension::myHash.
QString blockNick(unsigned pattern, int blocks)
{
    QString nick;
    for (int i = 0; i < blocks; ++i)
        nick += (pattern >> i) & 1u ? QStringLiteral("ba") : QStringLiteral("aq");
    return nick;
}

// Upper-cases every other letter, beginning at the first or the second.
QString mixedCase(const QString& nick, int from)
{
    QString mixed = nick;
    for (qsizetype i = from; i < mixed.size(); i += 2)
        mixed[i] = mixed[i].toUpper();
    return mixed;
}

} // namespace

TEST(FloodTableTest, NicksAServerChoseToShareOneHashDoNotShareABucket)
{
    // The nicks do collide: values worked out by hand from the hash's definition.
    for (const char16_t* nick : {u"aqaqaqaqaqaqaqaqaqaqaqaq", u"babababababababababababa",
                                 u"aqbaaqbaaqbaaqbaaqbaaqba", u"BAAQbaaqBAaqbaaqbaaqbaAQ"})
        EXPECT_EQ(QuorExtension::myHash(nick), 16777217u) << QString::fromUtf16(nick).toStdString();
    EXPECT_EQ(QuorExtension::myHash(u"aqbaaqba"), 126320897u);
    EXPECT_EQ(QuorExtension::myHash(u"babaaqaq"), 126320897u);

    constexpr int Blocks = 12;
    constexpr unsigned Count = 1u << Blocks;
    QRFloodTable table;
    const qint64 now = 1000000;
    std::vector<QRFlood*> records;
    for (unsigned i = 0; i < Count; ++i)
        records.push_back(table.add(blockNick(i, Blocks), QRFloodTable::Msg, now));
    ASSERT_EQ(table.size(), std::size_t(Count));
    // Spread as any other nicks would be (a few to a bucket), not one chain of thousands.
    EXPECT_LE(table.largestBucketSize(), 32u);

    // Every record is found under its nick in any case, and only under its own.
    for (unsigned i = 0; i < Count; ++i) {
        const QString nick = blockNick(i, Blocks);
        ASSERT_EQ(table.find(nick.toUpper(), QRFloodTable::Msg), records[i]) << nick.toStdString();
        ASSERT_EQ(table.find(mixedCase(nick, int(i % 2)), QRFloodTable::Msg), records[i]) << nick.toStdString();
        ASSERT_EQ(table.find(nick, QRFloodTable::Public), nullptr);
        ASSERT_EQ(table.add(mixedCase(nick, int(1 - i % 2)), QRFloodTable::Msg, now), records[i]);
    }
    EXPECT_EQ(table.size(), std::size_t(Count));

    // Half of the senders take colliding nicks one block longer, written in capitals.
    for (unsigned i = 0; i < Count; i += 2)
        ASSERT_EQ(table.renameAll(mixedCase(blockNick(i, Blocks), 0), blockNick(i, Blocks + 1).toUpper()), 1);
    EXPECT_EQ(table.size(), std::size_t(Count));
    EXPECT_LE(table.largestBucketSize(), 32u);
    for (unsigned i = 0; i < Count; ++i) {
        const QString oldNick = blockNick(i, Blocks);
        const QString newNick = blockNick(i, Blocks + 1);
        const bool renamed = i % 2 == 0;
        ASSERT_EQ(table.find(mixedCase(oldNick, 1), QRFloodTable::Msg), renamed ? nullptr : records[i]);
        ASSERT_EQ(table.find(newNick, QRFloodTable::Msg), renamed ? records[i] : nullptr);
        if (renamed)
            ASSERT_EQ(records[i]->nick(), newNick.toUpper());
    }

    // And each goes when asked, in whatever case it is asked.
    for (unsigned i = 0; i < Count; ++i) {
        const QString nick = blockNick(i, i % 2 == 0 ? Blocks + 1 : Blocks);
        ASSERT_TRUE(table.remove(mixedCase(nick, int(i % 3 == 0)), QRFloodTable::Msg)) << nick.toStdString();
        ASSERT_FALSE(table.remove(nick, QRFloodTable::Msg));
    }
    EXPECT_EQ(table.size(), 0u);
}

namespace {

// The kinds sender i has a record of: a different mix for neighbouring senders, never empty.
std::vector<int> kindsOf(unsigned i)
{
    std::vector<int> kinds;
    for (int type = 0; type < QRFloodTable::TypeCount; ++type) {
        if (((i * 7u + 3u) >> unsigned(type)) & 1u)
            kinds.push_back(type);
    }
    if (kinds.empty())
        kinds.push_back(int(i % unsigned(QRFloodTable::TypeCount)));
    return kinds;
}

} // namespace

TEST(FloodTableTest, EachSenderRenamedOrRemovedTakesAllItsKindsAndNoOneElses)
{
    // Enough senders that many share buckets with others.
    constexpr unsigned Count = 3000;
    const auto nick = [](unsigned i) { return QStringLiteral("User%1").arg(i); };
    const qint64 now = 1000000;
    QRFloodTable table;
    std::vector<std::vector<QRFlood*>> records(Count, std::vector<QRFlood*>(QRFloodTable::TypeCount));
    std::size_t total = 0;
    for (unsigned i = 0; i < Count; ++i) {
        for (int type : kindsOf(i)) {
            records[i][std::size_t(type)] = table.add(nick(i), type, now);
            ++total;
        }
    }
    ASSERT_EQ(table.size(), total);

    // Every third sender takes a new nick, every third (from the second) leaves; the rest stay.
    const auto renamed = [&](unsigned i) { return QStringLiteral("Renamed%1").arg(i); };
    for (unsigned i = 0; i < Count; ++i) {
        const int kinds = int(kindsOf(i).size());
        if (i % 3 == 0)
            ASSERT_EQ(table.renameAll(nick(i).toLower(), renamed(i)), kinds) << i;
        else if (i % 3 == 1)
            ASSERT_EQ(table.removeAll(nick(i).toUpper()), kinds) << i;
    }
    for (unsigned i = 0; i < Count; ++i) {
        for (int type = 0; type < QRFloodTable::TypeCount; ++type) {
            QRFlood* record = records[i][std::size_t(type)];
            const QString current = i % 3 == 0 ? renamed(i) : nick(i);
            ASSERT_EQ(table.find(current, type), i % 3 == 1 ? nullptr : record) << i << " " << type;
            if (i % 3 == 0)
                ASSERT_EQ(table.find(nick(i), type), nullptr) << i << " " << type;
            if (record && i % 3 == 0)
                ASSERT_EQ(record->nick(), renamed(i));
        }
    }
    // A nick with no records has nothing to give or lose.
    EXPECT_EQ(table.renameAll(QStringLiteral("Nobody"), QStringLiteral("Somebody")), 0);
    EXPECT_EQ(table.removeAll(QStringLiteral("User1")), 0);
    EXPECT_LE(table.largestBucketSize(), 32u);
}

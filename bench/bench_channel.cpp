// The channel model under a large channel: a NAMES burst of 20,000 members (the 353 replies and
// the end of NAMES), looking a member up by nick, a member leaving and another coming, and one
// MODE line of 100 changes. The figures to
// read: the time of one burst, look-ups per second, and bytes_per_member (heap the members take,
// measured with mallinfo2 around a burst).
#include "BenchMain.h"
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCTokens.h"
#include "QRObject.h"

#include <QCoreApplication>
#include <QEvent>
#include <QStringList>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <random>
#include <vector>

namespace {

constexpr int Members = 20000;
// A 353 reply carries what fits in one line of 512 bytes: about forty entries.
constexpr int NamesPerReply = 40;

QVariantMap profile()
{
    return {{QStringLiteral("IRCServerName"), QStringLiteral("irc.example.net")},
            {QStringLiteral("NickName"), QStringLiteral("me")},
            {QStringLiteral("TextEncoding"), 4u}};
}

QString nickOf(int i)
{
    return QStringLiteral("Member_%1").arg(i);
}

// The texts of the 353 replies: one member in ten an operator, one in five voiced.
const QStringList& namesReplies()
{
    static const QStringList replies = [] {
        QStringList texts;
        QStringList entries;
        for (int i = 0; i < Members; ++i) {
            const QString prefix = i % 10 == 0 ? QStringLiteral("@") : i % 5 == 0 ? QStringLiteral("+") : QString();
            entries.append(prefix + nickOf(i));
            if (entries.size() == NamesPerReply) {
                texts.append(entries.join(u' '));
                entries.clear();
            }
        }
        if (!entries.isEmpty())
            texts.append(entries.join(u' '));
        return texts;
    }();
    return replies;
}

void releaseOnMainThread()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

IRCChannelPtr burst(IRCConnection& connection)
{
    IRCChannelPtr channel = IRCChannel::channelWithName(QStringLiteral("#big"));
    channel->setConnection(&connection);
    for (const QString& names : namesReplies())
        channel->eventNAMREPLY(names, u'=');
    channel->eventENDOFNAMES();
    return channel;
}

// Heap in use by the members of one burst, per member.
double bytesPerMember(IRCConnection& connection)
{
    releaseOnMainThread();
    const std::size_t before = mallinfo2().uordblks;
    IRCChannelPtr channel = burst(connection);
    const std::size_t after = mallinfo2().uordblks;
    channel.reset();
    releaseOnMainThread();
    return double(after - before) / Members;
}

void BM_NamesBurst20000(benchmark::State& state)
{
    IRCConnection connection(profile());
    (void)namesReplies();
    state.counters["bytes_per_member"] = bytesPerMember(connection);
    for (auto _ : state) {
        IRCChannelPtr channel = burst(connection);
        benchmark::DoNotOptimize(channel->numberOfUsers());
        state.PauseTiming();
        channel.reset();
        releaseOnMainThread();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Members);
}
BENCHMARK(BM_NamesBurst20000)->Unit(benchmark::kMillisecond);

void BM_MemberLookUp(benchmark::State& state)
{
    IRCConnection connection(profile());
    IRCChannelPtr channel = burst(connection);
    QStringList asked;
    std::mt19937 random(1);
    for (int i = 0; i < 4096; ++i)
        asked.append(nickOf(int(random() % Members)).toUpper());
    qsizetype i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(channel->userWithName(asked[i]));
        i = (i + 1) % asked.size();
    }
    state.SetItemsProcessed(state.iterations());
    channel.reset();
    releaseOnMainThread();
}
BENCHMARK(BM_MemberLookUp);

// The members' bookkeeping of churn: a random member leaves and a new one comes, 20,000 members
// throughout. One item is one part and one join.
void BM_PartAndJoin(benchmark::State& state)
{
    IRCConnection connection(profile());
    IRCChannelPtr channel = burst(connection);
    std::vector<QString> present;
    for (int i = 0; i < Members; ++i)
        present.push_back(nickOf(i));
    std::mt19937 random(3);
    int fresh = Members;
    for (auto _ : state) {
        QString& leaving = present[random() % present.size()];
        channel->removeUser(leaving);
        leaving = nickOf(fresh++);
        channel->addUser(leaving);
    }
    state.SetItemsProcessed(state.iterations());
    benchmark::DoNotOptimize(channel->numberOfUsers());
    channel.reset();
    releaseOnMainThread();
}
BENCHMARK(BM_PartAndJoin);

void BM_ModeLineOf100Changes(benchmark::State& state)
{
    IRCConnection connection(profile());
    IRCChannelPtr channel = burst(connection);
    // Fifty members opped and fifty voiced, then the same taken back: every line changes the model.
    QString give = QStringLiteral(":op!o@h MODE #big +");
    QString take = QStringLiteral(":op!o@h MODE #big -");
    QString targets;
    for (int i = 0; i < 100; ++i) {
        give += i % 2 ? u'v' : u'o';
        take += i % 2 ? u'v' : u'o';
        targets += u' ' + nickOf(1 + 3 * i);
    }
    const IRCTokens giveLine = *IRCTokens::tokenize(give + targets);
    const IRCTokens takeLine = *IRCTokens::tokenize(take + targets);
    bool giving = true;
    for (auto _ : state) {
        channel->eventModes(giving ? giveLine : takeLine);
        giving = !giving;
    }
    state.SetItemsProcessed(state.iterations() * 100);
    channel.reset();
    releaseOnMainThread();
}
BENCHMARK(BM_ModeLineOf100Changes);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv);
}

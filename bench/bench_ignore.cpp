// The ignore list and the flood check, both asked for every incoming message. The figures to
// read are items_per_second: look-ups (or counted messages) per second on one core.
#include "BenchMain.h"
#include "IRCConnection.h"
#include "Paths.h"
#include "QRFloodTable.h"
#include "QRIgnoreManager.h"
#include "QRObject.h"
#include "QuorPreferences.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

QVariantMap profile()
{
    return {{QStringLiteral("ConnectionID"), 9001},
            {QStringLiteral("IRCServerName"), QStringLiteral("irc.example.net")},
            {QStringLiteral("TextEncoding"), 4u}};
}

// Ignore look-ups against a list of n entries of the usual kinds (nicks, nick masks, host
// masks), none of which matches the sender: every entry is scored.
void BM_IsIgnoredNick(benchmark::State& state)
{
    QuorPreferences preferences(std::make_shared<UserDefaults>(Paths::preferencesFile()));
    preferences.setConnections({profile()});
    IRCConnection connection(profile());
    QRIgnoreManager manager(&connection, &preferences);
    for (int i = 0; i < state.range(0); ++i) {
        switch (i % 3) {
        case 0: manager.addIgnore(QStringLiteral("troll%1").arg(i), QRIgnore::All, 0); break;
        case 1: manager.addIgnore(QStringLiteral("spam%1!*@*").arg(i), QRIgnore::Msgs | QRIgnore::Notices, 0); break;
        default: manager.addIgnore(QStringLiteral("*!*@*.host%1.example").arg(i), QRIgnore::Ctcps, 0); break;
        }
    }
    const QString sender = QStringLiteral("alice!~alice@host.example.org");
    for (auto _ : state)
        benchmark::DoNotOptimize(manager.isIgnoredNick(sender, QRIgnore::Public));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IsIgnoredNick)->Arg(0)->Arg(10)->Arg(100);

// The flood check for a stream of messages from 2,000 senders in turn.
void BM_CheckFloodDistinctNicks(benchmark::State& state)
{
    IRCConnection connection(profile());
    QStringList nicks;
    for (int i = 0; i < state.range(0); ++i)
        nicks.append(QStringLiteral("Guest%1").arg(i));
    const QString target = QStringLiteral("#quor");
    const QString line = QStringLiteral("hello there");
    qsizetype i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(connection.checkFloodForNick(nicks[i], QRFloodTable::Public, target, line));
        i = (i + 1) % nicks.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CheckFloodDistinctNicks)->Arg(2000);

// Every message from a nick not seen for a long time (50,000 senders in turn, 100 a second):
// the table keeps dropping idle and surplus records and stays at its limit.
void BM_CheckFloodEverNewNicks(benchmark::State& state)
{
    IRCConnection connection(profile());
    QStringList nicks;
    for (int i = 0; i < 50000; ++i)
        nicks.append(QStringLiteral("Guest%1").arg(i));
    qint64 n = 0;
    connection.setFloodClock([&] { return 1000000 + n * 10; }); // milliseconds: 100 a second
    const QString target = QStringLiteral("#quor");
    const QString line = QStringLiteral("hello there");
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            connection.checkFloodForNick(nicks[qsizetype(n % nicks.size())], QRFloodTable::Msg, target, line));
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CheckFloodEverNewNicks);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv);
}

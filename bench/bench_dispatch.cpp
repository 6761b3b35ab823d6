// Received lines through the parser: tokenizing and dispatching typical server traffic into a
// connection, with no script layer, with one that has no handler for any event (the common case)
// and with one that has a handler for everything.
// The figure to read is items_per_second: lines per second on one core.
#include "BenchMain.h"
#include "IRCConnection.h"
#include "IRCEngineServices.h"
#include "IRCParser.h"
#include "QRObject.h"

#include <QCoreApplication>
#include <QStringList>
#include <benchmark/benchmark.h>

namespace {

// A script layer with a handler for every event that never halts.
class EveryEvent : public IRCScriptEvents {
public:
    bool checkIfTriggeringEventForType(const QString&) const override { return true; }
    bool doEventForType(const QString&, QRContext*, const QStringList& params) override
    {
        benchmark::DoNotOptimize(params.size());
        return false;
    }
    bool checkIfTriggeringRawEventForType(const QString&) const override { return true; }
    bool doRawEventForType(const QString&, QRContext*, const QStringList& params) override
    {
        benchmark::DoNotOptimize(params.size());
        return false;
    }
    bool parseCommandBuffer(const QString&, QRContext*, const QStringList&) override { return true; }
};

// A script layer with no handler for any event: every firing site stops at the check.
class NoEvent : public IRCScriptEvents {
public:
    bool checkIfTriggeringEventForType(const QString&) const override { return false; }
    bool doEventForType(const QString&, QRContext*, const QStringList&) override { return false; }
    bool checkIfTriggeringRawEventForType(const QString&) const override { return false; }
    bool doRawEventForType(const QString&, QRContext*, const QStringList&) override { return false; }
    bool parseCommandBuffer(const QString&, QRContext*, const QStringList&) override { return true; }
};

const QStringList& traffic()
{
    static const QStringList lines = {
        QStringLiteral(":alice!~alice@host.example.org PRIVMSG #quor :anyone around who knows how to set up a bouncer?"),
        QStringLiteral(":bob!bob@192.0.2.7 PRIVMSG #quor :\x02" "bold\x02 and \x03" "4,1colour\x03 in one line"),
        QStringLiteral(":carol!c@h.example PRIVMSG #quor :\x01" "ACTION waves\x01"),
        QStringLiteral(":dave!d@h.example JOIN :#quor"),
        QStringLiteral(":erin!e@h.example PART #quor :see you"),
        QStringLiteral(":frank!f@h.example QUIT :Ping timeout: 240 seconds"),
        QStringLiteral(":irc.example.net 353 me = #quor :@op +voice alice bob carol dave erin frank"),
        QStringLiteral(":irc.example.net 366 me #quor :End of NAMES list"),
        QStringLiteral(":grace!g@h.example NOTICE #quor :a notice to everyone"),
        QStringLiteral(":irc.example.net 372 me :- message of the day"),
        QStringLiteral("PING :irc.example.net"),
        QStringLiteral(":heidi!h@h.example MODE #quor +o alice"),
    };
    return lines;
}

QVariantMap profile()
{
    return {{QStringLiteral("IRCServerName"), QStringLiteral("irc.example.net")},
            {QStringLiteral("NickName"), QStringLiteral("me")},
            {QStringLiteral("TextEncoding"), 4u}};
}

void dispatch(benchmark::State& state, IRCScriptEvents* events)
{
    IRCEngineServices::setScriptEvents(events);
    IRCConnection connection(profile());
    IRCParser parser(&connection);
    const QStringList& lines = traffic();
    qsizetype i = 0;
    for (auto _ : state) {
        parser.processMessage(lines[i]);
        i = (i + 1) % lines.size();
    }
    state.SetItemsProcessed(state.iterations());
    IRCEngineServices::setScriptEvents(nullptr);
}

void BM_DispatchWithoutHandlers(benchmark::State& state)
{
    dispatch(state, nullptr);
}
BENCHMARK(BM_DispatchWithoutHandlers);

void BM_DispatchWithNoListener(benchmark::State& state)
{
    NoEvent events;
    dispatch(state, &events);
}
BENCHMARK(BM_DispatchWithNoListener);

void BM_DispatchWithEveryHandler(benchmark::State& state)
{
    EveryEvent events;
    dispatch(state, &events);
}
BENCHMARK(BM_DispatchWithEveryHandler);

void BM_TokenizeOnly(benchmark::State& state)
{
    const QStringList& lines = traffic();
    qsizetype i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(IRCTokens::tokenize(lines[i]));
        i = (i + 1) % lines.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TokenizeOnly);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv);
}

// The cost of script events as the engine fires them: the check for an event nobody listens to
// (other events do have handlers), and a whole firing of an event with one short handler, through
// the interpreter's entry points (check, then parameters, then dispatch).
#include "BenchMain.h"
#include "QREventManager.h"
#include "QRUserParser.h"

#include <benchmark/benchmark.h>

namespace {

void installHandlers()
{
    QREventManager* events = QREventManager::sharedEventManager();
    events->addEventWithName(QStringLiteral("count"), QStringLiteral("%N++"), true, true,
                             QStringLiteral("OnChannelMessage"));
    events->addRawEventWithName(QStringLiteral("welcome"), QStringLiteral("%N++"), true, true, QStringLiteral("001"));
}

void BM_UnheardEventCheck(benchmark::State& state)
{
    installHandlers();
    QRUserParser* parser = QRUserParser::sharedUserParser();
    const QString type = QStringLiteral("OnPrivateMessage");
    for (auto _ : state) {
        const bool fire = parser->checkIfTriggeringEventForType(type);
        benchmark::DoNotOptimize(fire);
    }
}
BENCHMARK(BM_UnheardEventCheck);

void BM_UnheardNumericCheck(benchmark::State& state)
{
    installHandlers();
    QRUserParser* parser = QRUserParser::sharedUserParser();
    const QString numeric = QStringLiteral("372");
    for (auto _ : state)
        benchmark::DoNotOptimize(parser->checkIfTriggeringRawEventForType(numeric));
}
BENCHMARK(BM_UnheardNumericCheck);

void BM_EventWithOneShortHandler(benchmark::State& state)
{
    installHandlers();
    QRUserParser* parser = QRUserParser::sharedUserParser();
    const QString type = QStringLiteral("OnChannelMessage");
    const QString nick = QStringLiteral("someone");
    const QString channel = QStringLiteral("#quor");
    const QString text = QStringLiteral("a line of channel text");
    for (auto _ : state) {
        if (parser->checkIfTriggeringEventForType(type))
            benchmark::DoNotOptimize(parser->doEventForType(type, nullptr, {nick, channel, text}));
    }
    state.SetItemsProcessed(state.iterations());
    const QString count = parser->globalDataContainer()->variableWithName(QStringLiteral("N")).value_or(QString());
    if (count.isEmpty())
        state.SkipWithError("the handler did not run");
}
BENCHMARK(BM_EventWithOneShortHandler);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv);
}

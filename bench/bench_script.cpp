// The interpreter's statement rate: a loop of 1,000,000 iterations whose body is an assignment and
// whose condition is a test, run as one script. items_per_second counts statements: the test
// and the assignment of each iteration (and, for FOR, its step).
#include "BenchMain.h"
#include "QRCommand.h"
#include "QRUserParser.h"

#include <benchmark/benchmark.h>

namespace {

void BM_ScriptLoop(benchmark::State& state)
{
    const int iterations = int(state.range(0));
    const QString script = QStringLiteral("%i = 0; while (%i < %1) { %i++ }").arg(iterations);
    QRUserParser* parser = QRUserParser::sharedUserParser();
    for (auto _ : state) {
        QRCommand frame(script, nullptr, nullptr);
        const bool ok = parser->parseCommand(frame);
        benchmark::DoNotOptimize(ok);
        if (!ok)
            state.SkipWithError("the loop stopped on an error");
    }
    // Per iteration: the condition test and the assignment in the body.
    state.SetItemsProcessed(state.iterations() * qint64(iterations) * 2);
}
BENCHMARK(BM_ScriptLoop)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_ForLoop(benchmark::State& state)
{
    const int iterations = int(state.range(0));
    const QString script = QStringLiteral("for (%i = 0; %i < %1; %i++) %x = %i").arg(iterations);
    QRUserParser* parser = QRUserParser::sharedUserParser();
    for (auto _ : state) {
        QRCommand frame(script, nullptr, nullptr);
        benchmark::DoNotOptimize(parser->parseCommand(frame));
    }
    // Per iteration: the test, the body's assignment and the step's assignment.
    state.SetItemsProcessed(state.iterations() * qint64(iterations) * 3);
}
BENCHMARK(BM_ForLoop)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv);
}

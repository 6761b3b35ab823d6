// The interpreter's statement rate: a loop of 1,000,000 iterations whose body is an assignment and
// whose condition is a test, run as one script. items_per_second counts statements: the test
// and the assignment of each iteration (and, for FOR, its step).
#include "BenchMain.h"
#include "QRCommand.h"
#include "QRUserParser.h"

#include <benchmark/benchmark.h>

namespace {

// Runs script (its "%1" the iteration count) once per round; statements is what one loop
// iteration runs.
void runLoop(benchmark::State& state, const QString& script, int statements)
{
    const int iterations = int(state.range(0));
    const QString text = script.arg(iterations);
    QRUserParser* parser = QRUserParser::sharedUserParser();
    for (auto _ : state) {
        QRCommand frame(text, nullptr, nullptr);
        const bool ok = parser->parseCommand(frame);
        benchmark::DoNotOptimize(ok);
        if (!ok)
            state.SkipWithError("the loop stopped on an error");
    }
    state.SetItemsProcessed(state.iterations() * qint64(iterations) * statements);
}

void BM_ScriptLoop(benchmark::State& state)
{
    // Per iteration: the condition test and the assignment in the body.
    runLoop(state, QStringLiteral("%i = 0; while (%i < %1) { %i++ }"), 2);
}
BENCHMARK(BM_ScriptLoop)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_ForLoop(benchmark::State& state)
{
    // Per iteration: the test, the body's assignment and the step's assignment.
    runLoop(state, QStringLiteral("for (%i = 0; %i < %1; %i++) %x = %i"), 3);
}
BENCHMARK(BM_ForLoop)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv);
}

// Runaway scripts on the main thread, as a typed line runs them: what they cost before they end.
// - BM_EndlessLoop: "while (1) { %i++ }". Counters: seconds until the run ended (run_s), the
//   longest time the main thread was kept from its events meanwhile (freeze_ms, a timer asked to
//   fire every millisecond measures it) and the loop's turns.
// - BM_DoublingText: "%a = x; while (1) %a = %a%a", a text doubling each turn. Counters: the
//   length of the text kept (kept_chars) and the growth of the process's peak resident memory
//   (peak_rss_mb; run it alone, --benchmark_filter=DoublingText, as the peak of a process only grows).
// A statement budget ends either run where nothing else does (a build without the interpreter's
// bounds): 200,000,000 statements for the loop, 27 doublings (134,217,728 characters) for the text.
#include "BenchMain.h"
#include "QRCommand.h"
#include "QRUserParser.h"

#include <QElapsedTimer>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

void BM_EndlessLoop(benchmark::State& state)
{
    QRUserParser* parser = QRUserParser::sharedUserParser();
    double runS = 0;
    double freezeMs = 0;
    double turns = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        qint64 lastTick = 0;
        qint64 longest = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            longest = qMax(longest, now - lastTick);
            lastTick = now;
        });
        timer.start(1);
        QRUserParser::setStatementBudget(200000000);
        QRCommand frame(QStringLiteral("while (1) { %i++ }"), nullptr, nullptr);
        clock.start();
        parser->parseCommand(frame);
        const qint64 ran = clock.elapsed();
        QRUserParser::setStatementBudget(0);
        longest = qMax(longest, ran - lastTick);
        runS = double(ran) / 1000;
        freezeMs = double(longest);
        turns = frame.dataContainer()->variableWithName(QStringLiteral("i")).value_or(QString()).toDouble();
    }
    state.counters["run_s"] = runS;
    state.counters["freeze_ms"] = freezeMs;
    state.counters["turns"] = turns;
}
BENCHMARK(BM_EndlessLoop)->Iterations(1)->Unit(benchmark::kSecond);

long peakResidentKiB()
{
    struct rusage usage = {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_DoublingText(benchmark::State& state)
{
    QRUserParser* parser = QRUserParser::sharedUserParser();
    const long before = peakResidentKiB();
    double kept = 0;
    for (auto _ : state) {
        // The assignment and the loop's own statement, then two steps a turn (the turn and its
        // statement).
        QRUserParser::setStatementBudget(2 + 2 * 27);
        QRCommand frame(QStringLiteral("%a = x; while (1) %a = %a%a"), nullptr, nullptr);
        parser->parseCommand(frame);
        QRUserParser::setStatementBudget(0);
        kept = double(frame.dataContainer()->variableWithName(QStringLiteral("a")).value_or(QString()).size());
    }
    state.counters["kept_chars"] = kept;
    state.counters["peak_rss_mb"] = double(peakResidentKiB() - before) / 1024;
}
BENCHMARK(BM_DoublingText)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv);
}

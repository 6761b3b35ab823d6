// Script expressions: one expression of 20 binary operators over four variables, evaluated as an
// IF condition or "$( ... )" does, again and again. The first two evaluate the same text each time
// (after the first, its shape comes from the per-thread cache and only the variables are read);
// FirstParse has a quoted operand, which keeps it out of that cache, so every evaluation parses it
// afresh. items_per_second is evaluations per second.
#include "BenchMain.h"
#include "QRCommand.h"
#include "QRUserParser.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

const QString TwentyOperators = QStringLiteral(
    "%a + %b * 3 - (%c & 255) / 2 + %d % 7 - %a * 2 + %b << 1 >= %c - 1 && %d | 4 != -5 || %a ^ 3 + 1 == %b)");

void evaluateRepeatedly(benchmark::State& state, const QString& text)
{
    QRUserParser& parser = *QRUserParser::sharedUserParser();
    QRCommand frame(text, nullptr, nullptr);
    QRDataContainer& locals = *frame.dataContainer();
    locals.addVariable(QStringLiteral("a"), QStringLiteral("17"));
    locals.addVariable(QStringLiteral("b"), QStringLiteral("-4"));
    locals.addVariable(QStringLiteral("c"), QStringLiteral("1000"));
    locals.addVariable(QStringLiteral("d"), QStringLiteral("0x2A"));
    qint32 result = 0;
    for (auto _ : state) {
        frame.setParserPtr(0);
        if (!parser.evaluateExpression(frame, result, true)) {
            state.SkipWithError("the expression failed");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ExpressionTwentyOperatorsWithVariables(benchmark::State& state)
{
    evaluateRepeatedly(state, TwentyOperators);
}
BENCHMARK(BM_ExpressionTwentyOperatorsWithVariables);

void BM_ExpressionTwentyOperatorsLiterals(benchmark::State& state)
{
    evaluateRepeatedly(state, QStringLiteral("17 + -4 * 3 - (1000 & 255) / 2 + 42 % 7 - 17 * 2 + -4 << 1 >= 1000 - 1 "
                                             "&& 42 | 4 != -5 || 17 ^ 3 + 1 == -4)"));
}
BENCHMARK(BM_ExpressionTwentyOperatorsLiterals);

void BM_ExpressionTwentyOperatorsFirstParse(benchmark::State& state)
{
    QString uncached = TwentyOperators;
    uncached.replace(QStringLiteral("* 3"), QStringLiteral("* \"3\""));
    evaluateRepeatedly(state, uncached);
}
BENCHMARK(BM_ExpressionTwentyOperatorsFirstParse);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}

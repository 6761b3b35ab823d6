// Formatting one posted line into styled text for the message view: about 200 characters with
// colours (with and without background), bold, underline, reverse and plain, a nick prefix and a
// time stamp, as the display road hands them to the formatter, emoticons on (the shipped set, from
// the tree in QUOR_TREE_DIR when set). One core, no layout.
#include "BenchMain.h"
#include "BenchStyledLine.h"
#include "QREmoticons.h"
#include "QRMessageFormatter.h"
#include "QRTextAttributes.h"
#include "TextAttributes.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

namespace {

void BM_FormatStyledLine(benchmark::State& state)
{
    QRMessageFormatter formatter;
    QREmoticons emoticons;
    if (emoticons.setDefaultEmoticons(QStringLiteral("iChat")))
        formatter.setEmoticons(&emoticons);
    state.counters["emoticons"] = emoticons.isEmpty() ? 0 : 1;
    const QString text = benchStyledLine();
    qint64 date = 1700000000;
    for (auto _ : state) {
        const AttributedText::Attributes attributes{{TextAttributes::ForegroundColor, QColor(Qt::black)},
                                                    {QRNickName, QStringLiteral("someone")},
                                                    {QRDate, ++date}};
        AttributedText line = formatter.attributedStringForMessage(text, attributes, 75, true);
        benchmark::DoNotOptimize(line);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["chars"] = double(text.size());
}
BENCHMARK(BM_FormatStyledLine);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QGuiApplication>(argc, argv);
}

// Formatting one posted line into styled text for the message view: about 200 characters with
// colours (with and without background), bold, underline, reverse and plain, a nick prefix and a
// time stamp, as the display road hands them to the formatter, emoticons on (the shipped set, from
// the tree in QUOR_TREE_DIR when set). One core, no layout.
#include "BenchMain.h"
#include "QREmoticons.h"
#include "QRMessageFormatter.h"
#include "QRTextAttributes.h"
#include "TextAttributes.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

namespace {

QString styledLine()
{
    QString line = QStringLiteral(
        "\x02" "<Operator>\x02 \x03" "04,01Server notice:\x03 the \x1F" "scheduled maintenance\x1F"
        " of \x03" "12irc.example.net\x0F starts at \x02" "03:00 UTC\x02; expect \x03" "07" "lag\x03"
        " and \x16reconnects\x16, see \x1F\x03" "10https://status.example.net/\x0F for details.");
    while (line.size() < 200)
        line += QStringLiteral(" \x03" "3ok\x03");
    return line;
}

void BM_FormatStyledLine(benchmark::State& state)
{
    QRMessageFormatter formatter;
    QREmoticons emoticons;
    if (emoticons.setDefaultEmoticons(QStringLiteral("iChat")))
        formatter.setEmoticons(&emoticons);
    state.counters["emoticons"] = emoticons.isEmpty() ? 0 : 1;
    const QString text = styledLine();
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

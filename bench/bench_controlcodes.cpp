// Decoding and encoding of control-coded lines as the channel list and scripts see them.
#include "IRCControlCodes.h"
#include "QRTextAttributes.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

using namespace QuorExtension;

namespace {

IRCPalette palette()
{
    IRCPalette p;
    for (int i = 0; i < 16; ++i)
        p.colors[std::size_t(i)] = QColor::fromHsv(i * 22, 200, 200);
    p.boldFont = QFont(QStringLiteral("DejaVu Sans"), 12);
    p.boldFont.setBold(true);
    return p;
}

// About 200 characters with bold, underline, colours with and without background, and plain.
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

void BM_DecodeStyledLine(benchmark::State& state)
{
    const IRCPalette colours = palette();
    const QString line = styledLine();
    for (auto _ : state) {
        AttributedText decoded = attributedStringWithAttributes(line, nullptr, colours);
        benchmark::DoNotOptimize(decoded);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["chars"] = double(line.size());
}
BENCHMARK(BM_DecodeStyledLine);

void BM_EncodeStyledLine(benchmark::State& state)
{
    AttributedText text;
    for (int i = 0; i < 10; ++i) {
        text.append(QStringLiteral("plain words here "));
        text.append(QStringLiteral("bold"), {{QRBold, 1}});
        text.append(QStringLiteral(" red on blue"), {{QRForeground, 5}, {QRBackground, 3}});
    }
    for (auto _ : state) {
        QString encoded = ircString(text);
        benchmark::DoNotOptimize(encoded);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeStyledLine);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

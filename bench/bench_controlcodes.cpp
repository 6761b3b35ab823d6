// Decoding and encoding of control-coded lines as the channel list and scripts see them.
#include "BenchStyledLine.h"
#include "IRCControlCodes.h"
#include "QRTextAttributes.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

using namespace QuorExtension;

namespace {

IRCPalette palette()
{
    IRCPalette p;
    // Hues run from 0 to 330 in steps of 22, inside the 0 to 359 that fromHsv accepts, so the
    // sixteen entries all differ.
    for (int i = 0; i < 16; ++i)
        p.colors[std::size_t(i)] = QColor::fromHsv(i * 22, 200, 200);
    p.boldFont = QFont(QStringLiteral("DejaVu Sans"), 12);
    p.boldFont.setBold(true);
    return p;
}

void BM_DecodeStyledLine(benchmark::State& state)
{
    // The palette holds a QFont, which needs the QGuiApplication that main makes first, so it is
    // built here and not as a global. Being outside the loop, it is not timed.
    const IRCPalette colours = palette();
    const QString line = benchStyledLine();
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
    // Each pass adds 17 plain, 4 bold and 12 coloured characters, so the encoder gets 330
    // characters whose attributes change at every append.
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
    // Has to come before the QGuiApplication, whose constructor picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

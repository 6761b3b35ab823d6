// Showing a line in a context whose scroll-back is at its line limit: every append trims the
// oldest line (after checking it for an unread highlight) and appends the new one. The cost must
// stay the same whatever the limit.
#include "BenchMain.h"
#include "QRAppServices.h"
#include "QRContext.h"
#include "QRTextAttributes.h"
#include "QuorPreferences.h"
#include "TextAttributes.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// One display line as the formatter builds it: time, nick prefix with its marks, the text.
AttributedText displayLine(int n, const QFont& font)
{
    const AttributedText::Attributes stamp{{QRDate, 1700000000 + n}, {TextAttributes::Font, font}};
    AttributedText::Attributes nick = stamp;
    nick.insert(QRNickName, QStringLiteral("someone"));
    nick.insert(QRNickLength, 7);
    if (n % 10 == 0)
        nick.insert(QRHighlightMessageActionMarkAsUnRead, 1);
    AttributedText line(QStringLiteral("someone"), nick);
    line.append(QStringLiteral(": a message of ordinary length for a channel, number %1\n").arg(n), stamp);
    return line;
}

void BM_AppendLineAtLimit(benchmark::State& state)
{
    const int limit = int(state.range(0));
    QuorPreferences::sharedPreferences()->setChannelViewLines(limit);
    const QFont font = QuorPreferences::sharedPreferences()->channelViewFont();
    // Lines are made ahead so the loop measures the context, not the line building.
    std::vector<AttributedText> lines;
    for (int i = 0; i < 1024; ++i)
        lines.push_back(displayLine(i, font));

    QRContext context;
    for (int i = 0; i <= limit; ++i)
        context.appendLine(lines[std::size_t(i) % lines.size()]);
    std::size_t n = 0;
    for (auto _ : state)
        context.appendLine(lines[n++ % lines.size()]);
    state.SetItemsProcessed(state.iterations());
    state.counters["lines"] = double(context.numberOfLines());
}
BENCHMARK(BM_AppendLineAtLimit)->Arg(1000)->Arg(100000)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QGuiApplication>(argc, argv);
}

// A scroll-back buffer at its line limit: every shown line trims the oldest one (after looking up
// its unread mark) and appends the new one. The cost must not grow with the limit.
#include "AttributedText.h"

#include <benchmark/benchmark.h>

namespace {

const QString Mark = QStringLiteral("Unread");

void appendLine(AttributedText& buffer, int n)
{
    const AttributedText::Attributes stamp{{QStringLiteral("Date"), n}};
    AttributedText::Attributes nick = stamp;
    nick.insert(QStringLiteral("NickName"), QStringLiteral("someone"));
    if (n % 10 == 0)
        nick.insert(Mark, 1);
    buffer.append(QStringLiteral("[12:34] "), stamp);
    buffer.append(QStringLiteral("someone: "), nick);
    buffer.append(QStringLiteral("a message of ordinary length for a channel, number %1\n").arg(n),
                  stamp);
}

void BM_AppendAtLineLimit(benchmark::State& state)
{
    const int limit = int(state.range(0));
    AttributedText buffer;
    int n = 0;
    for (; n < limit; ++n)
        appendLine(buffer, n);
    for (auto _ : state) {
        TextRange range;
        if (buffer.attribute(Mark, 0, &range).isValid())
            buffer.removeAttribute(Mark, range);
        buffer.removeFirstLine();
        appendLine(buffer, n++);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["lines"] = double(buffer.lineCount());
}
BENCHMARK(BM_AppendAtLineLimit)->Arg(1000)->Arg(10000)->Arg(100000)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();

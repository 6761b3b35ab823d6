// A scroll-back buffer at its line limit: every shown line trims the oldest one (after looking up
// its unread mark) and appends the new one. The cost must not grow with the limit.
// BM_DisplayLineAtLimit does what the display does with a channel line's attributes: the line's
// set (its colour and font, shared from line to line), a head with the sender's nick, the date
// and the prefix length, the buffer append and trim, and the log's and the gutter's reads of the
// head. Its counter "heap_per_line" is the heap a kept line holds (bytes, glibc's count).
#include "AttributedText.h"
#include "QRTextAttributes.h"
#include "TextAttributes.h"

#include <QColor>
#include <QFont>
#include <benchmark/benchmark.h>
#include <malloc.h>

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

struct DisplayLines {
    AttributedText::Attributes line;
    QStringList nicks;
    QString body = QStringLiteral("plain message number 12345 saying something of ordinary length for a chat\n");
    qint64 date = 1700000000;

    DisplayLines()
    {
        line.insert(TextAttributes::Font, QFont());
        line.insert(TextAttributes::ForegroundColor, QColor(Qt::black));
        for (int i = 0; i < 200; ++i)
            nicks.push_back(QStringLiteral("user%1").arg(i));
    }
    void append(AttributedText& buffer, int n)
    {
        const QString& nick = nicks[n % nicks.size()];
        AttributedText::Attributes head = line;
        head.insert(QRNickName, nick);
        head.insert(QRDate, ++date);
        head.insert(QRNickLength, int(nick.size()));
        AttributedText shown(nick + QLatin1Char(':'), head);
        shown.append(body, line);
        buffer.append(shown);
        // The log's and the gutter's reads of the head.
        const AttributedText::Attributes first = shown.attributesAt(0);
        benchmark::DoNotOptimize(first.value(QRNickName));
        benchmark::DoNotOptimize(first.value(QRDate));
        benchmark::DoNotOptimize(first.contains(QRNoColon));
    }
};

void BM_DisplayLineAtLimit(benchmark::State& state)
{
    const int limit = int(state.range(0));
    DisplayLines lines;
    const std::size_t before = mallinfo2().uordblks;
    AttributedText buffer;
    int n = 0;
    for (; n < limit; ++n)
        lines.append(buffer, n);
    const std::size_t after = mallinfo2().uordblks;
    for (auto _ : state) {
        if (buffer.attribute(QRHighlightMessageActionMarkAsUnRead, 0).isValid())
            benchmark::DoNotOptimize(n);
        buffer.removeFirstLine();
        lines.append(buffer, n++);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["heap_per_line"] = double(after - before) / limit;
}
BENCHMARK(BM_DisplayLineAtLimit)->Arg(5000)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();

// The channel view under load: appending a line to a view at its line limit (the oldest line
// goes) with a frame drawn every 100 lines, for scroll-backs of 1,000 to 100,000 lines; and a page
// scroll through 100,000 lines, counting the lines laid out per page. Their lines are formatted
// beforehand (bench_formatter measures that). And one huge line of 1 MB and of 10 MB formatted,
// appended and drawn. Offscreen, one core.
#include "BenchMain.h"
#include "QRMessageFormatter.h"
#include "QRTextAttributes.h"
#include "views/QRChannelView.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <benchmark/benchmark.h>

namespace {

std::vector<AttributedText> formattedLines(int count)
{
    QRMessageFormatter formatter;
    std::vector<AttributedText> lines;
    for (int i = 0; i < count; ++i) {
        QString text = QStringLiteral("line %1 of the burst, with \x02" "bold\x02 and \x03" "4colour\x03 text").arg(i);
        if (i % 7 == 0)
            text += QStringLiteral(" that goes on long enough to wrap in a window of ordinary width, twice over in a narrow one");
        lines.push_back(formatter.attributedStringForMessage(
            text, {{QRNickName, QStringLiteral("user%1").arg(i % 50)}, {QRDate, 1700000000 + i}}, 75, true));
    }
    return lines;
}

void drawFrame(QRChannelView& view, QImage& image)
{
    view.flush();
    QPainter painter(&image);
    view.viewport()->render(&painter);
}

void BM_AppendAtLineLimit(benchmark::State& state)
{
    const int limit = int(state.range(0));
    static const std::vector<AttributedText> lines = formattedLines(1024);
    QRChannelView view;
    view.resize(800, 600);
    view.setLineLimit(limit);
    for (int i = 0; i < limit; ++i)
        view.appendLine(lines[std::size_t(i) % lines.size()]);
    QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    drawFrame(view, image);
    std::size_t next = 0;
    for (auto _ : state) {
        view.appendLine(lines[next++ % lines.size()]);
        if (next % 100 == 0)
            drawFrame(view, image);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["lines"] = double(view.lineCount());
    state.counters["kept_layouts"] = double(view.layoutManager().keptLayouts());
}
BENCHMARK(BM_AppendAtLineLimit)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_PageScroll(benchmark::State& state)
{
    static const std::vector<AttributedText> lines = formattedLines(1024);
    QRChannelView view;
    view.resize(800, 600);
    for (int i = 0; i < 100000; ++i)
        view.appendLine(lines[std::size_t(i) % lines.size()]);
    QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    drawFrame(view, image);
    QScrollBar* bar = view.verticalScrollBar();
    const quint64 before = view.layoutManager().typesetter().layoutsMade();
    std::size_t shown = 0;
    for (auto _ : state) {
        const int value = bar->value() - bar->pageStep();
        bar->setValue(value < bar->pageStep() ? bar->maximum() : value);
        drawFrame(view, image);
        shown += view.visibleLines().size();
    }
    const double pages = double(state.iterations());
    state.counters["laid_out_per_page"] = double(view.layoutManager().typesetter().layoutsMade() - before) / pages;
    state.counters["shown_per_page"] = double(shown) / pages;
    state.counters["lines"] = double(view.lineCount());
}
BENCHMARK(BM_PageScroll);

// One huge line (an ECHO of a script's megabytes) on the main thread: formatted, appended to a
// view of ordinary lines and drawn in the next frame, for a 1 MB and a 10 MB line of words. The
// view lays out only the start of such a line (the line is kept whole); a frame after it is as
// quick as any.
void BM_HugeLine(benchmark::State& state)
{
    const qsizetype size = state.range(0);
    QString text;
    text.reserve(size);
    while (text.size() < size)
        text += QStringLiteral("word%1 ").arg(text.size() % 997);
    text.truncate(size);
    static const std::vector<AttributedText> lines = formattedLines(200);
    QRMessageFormatter formatter;
    for (auto _ : state) {
        QRChannelView view;
        view.resize(800, 600);
        for (const AttributedText& line : lines)
            view.appendLine(line);
        QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        drawFrame(view, image);
        view.appendLine(formatter.attributedStringForMessage(text, {{QRNickName, QStringLiteral("script")}}, 75, true));
        drawFrame(view, image);
        benchmark::DoNotOptimize(view.lineCount());
    }
    state.SetBytesProcessed(state.iterations() * size * qsizetype(sizeof(QChar)));
}
BENCHMARK(BM_HugeLine)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv);
}

// The channel view under load: appending a line to a view at its line limit (the oldest line
// goes) with a frame drawn every 100 lines, for scroll-backs of 1,000 to 100,000 lines; and a page
// scroll through 100,000 lines, counting the lines laid out per page. The lines are formatted
// beforehand (bench_formatter measures that). Offscreen, one core.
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

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv);
}

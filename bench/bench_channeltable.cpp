// The context outline while connections are being set up: every connection row being set up turns
// its indicator once a frame (every 80 ms). The figure to read: the main-thread time of one frame
// of every indicator (the indicators' steps, the rows asked to be drawn again and the outline drawn),
// with 400 connections all being set up, and with one being set up among 400 or 40 others, where
// the time must not grow with the rows that do not change.
#include "BenchMain.h"
#include "outline/QRChannelTable.h"
#include "outline/QRChannelTableColumn.h"
#include "outline/QRSpinningCell.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTreeWidgetItem>
#include <benchmark/benchmark.h>

namespace {

// Arguments: the connection rows, and how many of them are being set up.
void BM_ChannelTableSpinningFrame(benchmark::State& state)
{
    const int rows = int(state.range(0));
    const int spinning = int(state.range(1));
    QRChannelTable table;
    table.setColumnCount(2);
    table.setLeaveColumn(1);
    for (int i = 0; i < rows; ++i) {
        auto* item = new QTreeWidgetItem(&table, {QStringLiteral("irc%1.example.net").arg(i)});
        item->setData(0, QRChannelTable::ContextIDRole, QString::number(i));
        // Each connection with a few channels, as a session has them.
        for (int c = 0; c < 3; ++c)
            new QTreeWidgetItem(item, {QStringLiteral("#channel%1").arg(c)});
        item->setExpanded(true);
    }
    table.resize(200, 700);
    table.show();
    QList<QRSpinningCell*> cells;
    // The rows being set up are spread over the outline; the first is on screen.
    for (int i = 0; i < spinning; ++i) {
        const QString id = QString::number(i * rows / spinning);
        table.addSpinningCellForItem(id);
        QRSpinningCell* cell = table.leaveTableColumn()->spinningCellForItem(id);
        // Turned here, one frame for each per iteration, not by their own timers.
        cell->stopAnimation();
        cells.append(cell);
    }
    QCoreApplication::processEvents();
    for (auto _ : state) {
        for (QRSpinningCell* cell : cells)
            Q_EMIT cell->frameAdvanced();
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChannelTableSpinningFrame)
    ->Args({400, 400})
    ->Args({400, 1})
    ->Args({40, 1})
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv);
}

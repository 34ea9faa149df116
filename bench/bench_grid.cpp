// Opening a card's table in the grid, scrolling to its end and writing it back, for a table of
// 10,000 rows against an empty table.
#include "app/Codec.h"
#include "bench/BenchSupport.h"
#include "editor/KeyValueGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QStringList tableOf(int rows)
{
    QStringList lines;
    lines.reserve(rows);
    for (int i = 0; i < rows; ++i)
        lines << QStringLiteral("Položka %1=hodnota řádku %1, trochu delší text").arg(i);
    return lines;
}

// What the program does with a card's table: load it, show it, scroll to the end, write it out.
QByteArray loadShowScrollSave(KeyValueGrid& grid, const QStringList& lines)
{
    grid.setLines(lines);
    grid.repaint();
    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
    grid.repaint();
    QByteArray bytes;
    for (const QString& line : grid.lines())
        bytes += toCp1250(line) + "\r\n";
    return bytes;
}

KeyValueGrid& sharedGrid()
{
    static KeyValueGrid* grid = [] {
        auto* g = new KeyValueGrid;
        g->resize(545, 241);
        g->show();
        QApplication::processEvents();
        return g;
    }();
    return *grid;
}

void BM_GridLoadSave(benchmark::State& state)
{
    const QStringList lines = tableOf(int(state.range(0)));
    KeyValueGrid& grid = sharedGrid();
    for (auto _ : state)
        benchmark::DoNotOptimize(loadShowScrollSave(grid, lines));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GridLoadSave)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond);

// The median of several timed runs, in nanoseconds.
double medianNs(const QStringList& lines, int runs)
{
    KeyValueGrid& grid = sharedGrid();
    std::vector<qint64> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(loadShowScrollSave(grid, lines));
        times.push_back(timer.nsecsElapsed());
    }
    std::sort(times.begin(), times.end());
    return double(times[times.size() / 2]);
}

} // namespace

int main(int argc, char** argv)
{
    UseOffscreenUnlessChosen();
    QApplication app(argc, argv);
    RunRegisteredBenchmarks(argc, argv);

    const QStringList empty;
    const QStringList big = tableOf(10000);
    medianNs(big, 2); // warm-up
    const double emptyNs = medianNs(empty, 21);
    const double bigNs = medianNs(big, 21);
    std::printf("ratio grid 10000: %.1f (%.3f ms for 10000 rows, %.3f ms for an empty table)\n", bigNs / emptyNs,
                bigNs / 1e6, emptyNs / 1e6);
    return 0;
}

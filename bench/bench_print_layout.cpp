#include "bench/BenchSupport.h"
#include "print/PageLayout.h"
#include "print/PrintText.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>

#include <benchmark/benchmark.h>

namespace {

// Lays text out onto a PDF in memory, as a print job does on a printer.
void layOut(benchmark::State& state, const QString& text)
{
    for (auto _ : state) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(1200);
        QPainter painter(&writer);
        PageLayout layout(painter, writer);
        layout.write(text);
        painter.end();
        state.counters["pages"] = layout.page();
        benchmark::DoNotOptimize(buffer.size());
    }
    state.SetItemsProcessed(state.iterations() * text.size());
}

// The list of all cards: one short line per card.
void BM_CardList(benchmark::State& state)
{
    QStringList names;
    for (int i = 0; i < state.range(0); ++i)
        names.append(QStringLiteral("Karta číslo %1.krt").arg(i));
    layOut(state, ListPrintBody(names));
}
BENCHMARK(BM_CardList)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Notes of one long line without breaks: split over many printed lines.
void BM_LongLine(benchmark::State& state)
{
    QString line;
    while (line.size() < state.range(0))
        line += QStringLiteral("Žluťoučký kůň úpěl ďábelské ódy. ");
    line.truncate(state.range(0));
    layOut(state, CardPrintBody({QStringLiteral("a=1")}, line));
}
BENCHMARK(BM_LongLine)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    RunRegisteredBenchmarks(argc, argv);
    return 0;
}

// Reading the card list, and the check a new card makes, in folders of growing size.
#include "bench/BenchSupport.h"
#include "cards/CardList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// A card folder of n empty card files with Czech names in mixed case, and a few other files.
struct CardFolder {
    QTemporaryDir dir;
    explicit CardFolder(int n)
    {
        const QStringList stems{QStringLiteral("Čáp"), QStringLiteral("chata"), QStringLiteral("Hrad"),
                                QStringLiteral("auto"), QStringLiteral("Žirafa")};
        for (int i = 0; i < n; ++i) {
            const QString name = stems.at(i % stems.size()) + QStringLiteral(" %1.krt").arg(i);
            QFile(dir.filePath(name)).open(QIODevice::WriteOnly);
        }
        for (int i = 0; i < 10; ++i)
            QFile(dir.filePath(QStringLiteral("notes %1.txt").arg(i))).open(QIODevice::WriteOnly);
    }
};

void BM_ReadCardNames(benchmark::State& state)
{
    const CardFolder folder(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadCardNames(folder.dir.path()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadCardNames)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The order alone, for names the weight table covers and for names only the collator knows.
void BM_SortCardNames(benchmark::State& state)
{
    const QStringList stems = state.range(1) ? QStringList{QStringLiteral("Łódź"), QStringLiteral("Ärger"),
                                                           QStringLiteral("Жираф"), QStringLiteral("Ωmega")}
                                             : QStringList{QStringLiteral("Čáp"), QStringLiteral("chata"),
                                                           QStringLiteral("Hrad"), QStringLiteral("Žirafa")};
    QStringList names;
    for (int i = 0; i < state.range(0); ++i)
        names.append(stems.at(i % stems.size()) + QStringLiteral(" %1.krt").arg((i * 7919) % state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(SortCardNames(names));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortCardNames)->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);

// A name that is not taken: the whole folder is compared.
void BM_CardFileExists(benchmark::State& state)
{
    const CardFolder folder(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(CardFileExists(folder.dir.path(), QStringLiteral("nová karta.krt")));
}
BENCHMARK(BM_CardFileExists)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    RunRegisteredBenchmarks(argc, argv);
    return 0;
}

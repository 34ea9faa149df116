// Packing and unpacking card files against the zip and unzip commands on the same working files,
// and the table text at 100,000 rows. Prints "ratio <op> <size>: x", our time over theirs, and
// "ratio save durable: x", a save of the large card synced to the disk over the same save unsynced
// ("theirs" in the table of times), and "ratio save check: x", that durable save with the check of
// the card file before it and the new stamp after it, over the same save without them.
#include "app/AppState.h"
#include "bench/BenchSupport.h"
#include "cards/CardArchive.h"
#include "cards/CardName.h"
#include "cards/CardStamp.h"
#include "cards/NewFile.h"
#include "cards/NotesText.h"
#include "cards/Picture.h"
#include "cards/TableText.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Card {
    QString name;
    QString card;    // packed by us, unpacked by both
    QString zipCard; // packed by zip
    QString out;     // where both unpack
};

QTemporaryDir* g_root = nullptr;
Card g_small;
Card g_large;
// The large card under a card file of its own, which only the checked save writes: the plain save it
// is compared with must not look like a change made outside.
Card g_checked;

QStringList tableLines(int rows)
{
    QStringList lines;
    lines.reserve(rows);
    for (int i = 0; i < rows; ++i)
        lines.append(QStringLiteral("Položka %1=hodnota číslo %2").arg(i).arg(i * 7));
    return lines;
}

Card makeCard(const QString& name, int rows, qsizetype notesBytes, bool picture)
{
    Card c;
    c.name = name;
    c.card = CardFilePath(name);
    c.zipCard = App().ProgramDir + QStringLiteral("zip-") + name + QStringLiteral(".krt");
    c.out = App().ProgramDir + QStringLiteral("out-") + name + u'/';
    QDir().mkpath(c.out);
    WriteTableFile(WorkingTablePath(name), tableLines(rows));
    WriteNotesFile(WorkingNotesPath(name), LargeCardNotes(notesBytes));
    if (picture)
        WriteBitmapFile(WorkingPicturePath(name), LargeCardPicture());
    return c;
}

QList<PackPair> pairsOf(const Card& c)
{
    QList<PackPair> pairs = {{WorkingTablePath(c.name), c.name + QStringLiteral(".tbl")},
                             {WorkingNotesPath(c.name), c.name + QStringLiteral(".txt")}};
    if (QFile::exists(WorkingPicturePath(c.name)))
        pairs.append({WorkingPicturePath(c.name), c.name + QStringLiteral("1.bmp")});
    return pairs;
}

void runTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(-1);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
}

// One side of a comparison, run once.
using Op = std::function<void()>;

Op packOurs(const Card* c)
{
    // Packing alone: the card history's part of a save is measured by bench_history.
    return [c, pairs = pairsOf(*c)] { PackCard(pairs, 2, c->card, VersionRule::None); };
}

Op packZip(const Card* c)
{
    QStringList args = {QStringLiteral("-2"), QStringLiteral("-q"), QStringLiteral("-j"), c->zipCard};
    for (const PackPair& p : pairsOf(*c))
        args.append(p.workingFile);
    return [c, args] {
        // zip adds to an archive that exists; ours replaces it whole.
        QFile::remove(c->zipCard);
        runTool(QStringLiteral("zip"), args);
    };
}

Op unpackOurs(const Card* c)
{
    return [c] { UnpackCard(c->card, c->out); };
}

Op unpackUnzip(const Card* c)
{
    const QStringList args = {QStringLiteral("-q"), QStringLiteral("-o"), c->card, QStringLiteral("-d"), c->out};
    return [args] { runTool(QStringLiteral("unzip"), args); };
}

// The whole save of the open card: its table and notes written to the working folder, then packed
// over the card file, each file synced before its rename and its folder after it, or not at all.
Op save(const Card* c, bool durable)
{
    const QStringList lines = ReadTableFile(WorkingTablePath(c->name));
    const QString notes = ReadNotesFile(WorkingNotesPath(c->name));
    return [c, lines, notes, durable, pairs = pairsOf(*c)] {
        SetWriteSync(durable);
        WriteTableFile(WorkingTablePath(c->name), lines);
        WriteNotesFile(WorkingNotesPath(c->name), notes);
        PackCard(pairs, 2, c->card, VersionRule::None);
        SetWriteSync(true);
    };
}

// The durable save as the program makes it: the card file checked against the stamp taken when it
// was opened or last saved, and its identity taken afterwards; the hashes of the new stamp are made
// on another thread and taken in at the next check, as the program does.
Op checkedSave(const Card* c)
{
    auto content = [c] {
        return WorkingContentDigest(WorkingTablePath(c->name), WorkingNotesPath(c->name), WorkingPicturePath(c->name));
    };
    auto pending = std::make_shared<std::shared_future<CardStamp>>();
    return [c, pending, content, plain = save(c, true)] {
        if (pending->valid() && CheckCardFile(pending->get()) != CardFileState::Unchanged)
            std::fprintf(stderr, "the card file changed under the benchmark\n");
        plain();
        CardStamp stamp = IdentifyCardFile(c->card);
        *pending = std::async(std::launch::async, [stamp, content]() mutable {
                       stamp.content = content();
                       HashCardFile(stamp);
                       return stamp;
                   }).share();
    };
}

void BM_Op(benchmark::State& state, Op op)
{
    for (auto _ : state)
        op();
}

// Our time over theirs, the two run in turns and each taken as its median: other work on the
// machine and the disk then weighs on both sides alike.
double interleavedRatio(const Op& ours, const Op& theirs, int rounds)
{
    std::vector<double> mine, other;
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < 2; ++k) {
            const bool oursNow = (k == 0) == (r % 2 == 0);
            QElapsedTimer timer;
            timer.start();
            (oursNow ? ours : theirs)();
            (oursNow ? mine : other).push_back(double(timer.nsecsElapsed()));
        }
    }
    return Median(mine) / Median(other);
}

void BM_ParseTable(benchmark::State& state)
{
    const QByteArray bytes = FormatTable(tableLines(100000));
    for (auto _ : state)
        benchmark::DoNotOptimize(ParseTable(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_FormatTable(benchmark::State& state)
{
    const QStringList lines = tableLines(100000);
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray bytes = FormatTable(lines);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.constData());
    }
    state.SetBytesProcessed(state.iterations() * size);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    g_root = &root;
    ResetAppState(root.path());
    App().TempDir = App().ProgramDir + QStringLiteral("TEMP/");
    QDir().mkpath(App().TempDir);
    QDir().mkpath(App().ProgramDir + QStringLiteral("FILES/"));
    g_small = makeCard(QStringLiteral("Malá karta"), 10, 40, false);
    g_large = makeCard(QStringLiteral("Velká karta"), 10000, 1024 * 1024, true);

    PackCard(pairsOf(g_small), 2, g_small.card);
    PackCard(pairsOf(g_large), 2, g_large.card);
    g_checked = g_large;
    g_checked.card = App().ProgramDir + QStringLiteral("FILES/checked.krt");
    PackCard(pairsOf(g_large), 2, g_checked.card);
    struct Comparison {
        std::string name;
        Op ours;
        Op theirs;
        int rounds;
    };
    const std::vector<Comparison> comparisons = {
        {"pack small", packOurs(&g_small), packZip(&g_small), 15},
        {"pack large", packOurs(&g_large), packZip(&g_large), 7},
        {"unpack small", unpackOurs(&g_small), unpackUnzip(&g_small), 15},
        {"unpack large", unpackOurs(&g_large), unpackUnzip(&g_large), 7},
        {"save durable", save(&g_large, true), save(&g_large, false), 7},
        {"save check", checkedSave(&g_checked), save(&g_large, true), 9},
    };
    for (const Comparison& c : comparisons) {
        std::string name = c.name;
        std::replace(name.begin(), name.end(), ' ', '/');
        benchmark::RegisterBenchmark((name + "/ours").c_str(), BM_Op, c.ours)->UseRealTime();
        benchmark::RegisterBenchmark((name + "/theirs").c_str(), BM_Op, c.theirs)->UseRealTime();
    }
    benchmark::RegisterBenchmark("table/parse/100000 rows", BM_ParseTable)->UseRealTime();
    benchmark::RegisterBenchmark("table/write/100000 rows", BM_FormatTable)->UseRealTime();

    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The console reporter leaves its colour reset at the start of the next line.
    std::cout << std::endl;

    for (const Comparison& c : comparisons)
        std::printf("ratio %s: %.2f\n", c.name.c_str(), interleavedRatio(c.ours, c.theirs, c.rounds));
    return 0;
}

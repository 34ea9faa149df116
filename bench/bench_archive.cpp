// Packing and unpacking card files against the zip and unzip commands on the same working files,
// and the table text at 100,000 rows. Prints "ratio <op> <size>: x", our time over theirs, and
// "ratio save durable: x", a save of the large card synced to the disk over the same save unsynced.
#include "app/AppState.h"
#include "cards/CardArchive.h"
#include "cards/CardName.h"
#include "cards/NewFile.h"
#include "cards/NotesText.h"
#include "cards/Picture.h"
#include "cards/TableText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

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
    QString notes = QStringLiteral("Poznámka ke kartě.");
    while (notes.size() < notesBytes)
        notes += QStringLiteral("\r\nDalší řádek poznámek, tentokrát o něco delší než ten předchozí.");
    WriteNotesFile(WorkingNotesPath(name), notes.left(notesBytes));
    if (picture) {
        // A photograph-like picture: smooth areas with some noise, 2000 x 2000 x 24 bits = 12 MB.
        QImage image(2000, 2000, QImage::Format_RGB888);
        QRandomGenerator gen(7);
        for (int y = 0; y < image.height(); ++y) {
            uchar* line = image.scanLine(y);
            for (int x = 0; x < image.width(); ++x) {
                const int noise = int(gen.bounded(8));
                line[3 * x] = uchar(x / 8 + noise);
                line[3 * x + 1] = uchar(y / 8 + noise);
                line[3 * x + 2] = uchar(((x * y) >> 12) + noise);
            }
        }
        WriteBitmapFile(WorkingPicturePath(name), image);
    }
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

void BM_Pack(benchmark::State& state, const Card* c)
{
    const QList<PackPair> pairs = pairsOf(*c);
    for (auto _ : state)
        PackCard(pairs, 2, c->card);
}

void BM_ZipPack(benchmark::State& state, const Card* c)
{
    QStringList args = {QStringLiteral("-2"), QStringLiteral("-q"), QStringLiteral("-j"), c->zipCard};
    for (const PackPair& p : pairsOf(*c))
        args.append(p.workingFile);
    for (auto _ : state) {
        // zip adds to an archive that exists; ours replaces it whole.
        QFile::remove(c->zipCard);
        runTool(QStringLiteral("zip"), args);
    }
}

void BM_Unpack(benchmark::State& state, const Card* c)
{
    PackCard(pairsOf(*c), 2, c->card);
    for (auto _ : state)
        UnpackCard(c->card, c->out);
}

void BM_Unzip(benchmark::State& state, const Card* c)
{
    PackCard(pairsOf(*c), 2, c->card);
    const QStringList args = {QStringLiteral("-q"), QStringLiteral("-o"), c->card, QStringLiteral("-d"), c->out};
    for (auto _ : state)
        runTool(QStringLiteral("unzip"), args);
}

// The whole save of the open card: its table and notes written to the working folder, then packed
// over the card file, each file synced before its rename and its folder after it, or not at all.
void BM_Save(benchmark::State& state, const Card* c, bool durable)
{
    const QStringList lines = ReadTableFile(WorkingTablePath(c->name));
    const QString notes = ReadNotesFile(WorkingNotesPath(c->name));
    const QList<PackPair> pairs = pairsOf(*c);
    SetWriteSync(durable);
    for (auto _ : state) {
        WriteTableFile(WorkingTablePath(c->name), lines);
        WriteNotesFile(WorkingNotesPath(c->name), notes);
        PackCard(pairs, 2, c->card);
    }
    SetWriteSync(true);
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

// Remembers each benchmark's wall time: the tools run in child processes, so CPU time says nothing.
class RecordingReporter final : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                seconds[run.run_name.function_name] = run.real_accumulated_time / double(run.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
};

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

    const std::pair<const char*, const Card*> sizes[] = {{"small", &g_small}, {"large", &g_large}};
    for (const auto& [size, card] : sizes) {
        const std::string s = size;
        benchmark::RegisterBenchmark(("pack/" + s + "/ours").c_str(), BM_Pack, card)->UseRealTime();
        benchmark::RegisterBenchmark(("pack/" + s + "/zip").c_str(), BM_ZipPack, card)->UseRealTime();
        benchmark::RegisterBenchmark(("unpack/" + s + "/ours").c_str(), BM_Unpack, card)->UseRealTime();
        benchmark::RegisterBenchmark(("unpack/" + s + "/unzip").c_str(), BM_Unzip, card)->UseRealTime();
    }
    benchmark::RegisterBenchmark("save/large/durable", BM_Save, &g_large, true)->UseRealTime();
    benchmark::RegisterBenchmark("save/large/unsynced", BM_Save, &g_large, false)->UseRealTime();
    benchmark::RegisterBenchmark("table/parse/100000 rows", BM_ParseTable)->UseRealTime();
    benchmark::RegisterBenchmark("table/write/100000 rows", BM_FormatTable)->UseRealTime();

    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto& t = reporter.seconds;
    for (const char* op : {"pack", "unpack"}) {
        for (const auto& [size, card] : sizes) {
            const std::string ours = std::string(op) + "/" + size + "/ours";
            const std::string theirs = std::string(op) + "/" + size + (op == std::string("pack") ? "/zip" : "/unzip");
            if (t.count(ours) && t.count(theirs) && t[theirs] > 0)
                std::printf("ratio %s %s: %.2f\n", op, size, t[ours] / t[theirs]);
        }
    }
    if (t.count("save/large/durable") && t["save/large/unsynced"] > 0)
        std::printf("ratio save durable: %.2f\n", t["save/large/durable"] / t["save/large/unsynced"]);
    return 0;
}

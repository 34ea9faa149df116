// Start-up with a large card folder against an empty one: the windows' creation in this process,
// and the whole program as a process of its own, from its start to its first painted window. The
// large folder's search index is a day old at every start: built for all its cards, after which
// 1,000 of them changed. Then the program against a bare Qt window: start-up time and the memory
// held once it idles.
#include "app/AppState.h"
#include "app/Dialogs.h"
#include "main/Windows.h"
#include "bench/BenchSupport.h"
#include "cards/SearchIndex.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <zip.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

class SilentDialogs final : public Dialogs {
public:
    void showMessage(const QString&) override {}
    void showError(const QString&) override {}
    bool showQuestion(const QString&) override { return false; }
    RecoveryAnswer showRecoveryQuestion(const QString&) override { return RecoveryAnswer::Later; }
    QString showOpenFile(QWidget*, const QString&) override { return {}; }
    bool showPrintSetup(QWidget*, QPrinter&) override { return false; }
};

// A program folder: the shipped config.txt and nselect.bmp, a copy of the program that ends at its
// first painted window, and FILES/ with that many empty cards.
struct ProgramFolder {
    QTemporaryDir dir;
    explicit ProgramFolder(int cards)
    {
        const QString root = dir.path() + u'/';
        QFile::copy(QStringLiteral(KT_SOURCE_DIR "/resources/config.txt"), root + QStringLiteral("config.txt"));
        QFile::copy(QStringLiteral(KT_SOURCE_DIR "/resources/nselect.bmp"), root + QStringLiteral("nselect.bmp"));
        QFile::copy(QStringLiteral(KT_STARTUP_PROBE), program());
        QDir().mkdir(root + QStringLiteral("FILES"));
        const QStringList stems{QStringLiteral("karta"), QStringLiteral("Čáp"), QStringLiteral("chata"),
                                QStringLiteral("Řeka"), QStringLiteral("žirafa")};
        for (int i = 0; i < cards; ++i) {
            QFile card(root +
                       QStringLiteral("FILES/%1 %2.krt").arg(stems.at(i % stems.size())).arg(i, 6, 10, QChar(u'0')));
            card.open(QIODevice::WriteOnly);
        }
    }
    QString program() const { return dir.path() + QStringLiteral("/kartoteka"); }
};

// A card with a few rows and a paragraph of notes, as a changed card is.
void writeSmallCard(const QString& path)
{
    const QString name = QFileInfo(path).completeBaseName();
    static const QByteArray table = "Jméno=Jan Novák\r\nMěsto=Brno\r\nTelefon=123 456 789\r\n";
    static const QByteArray notes = QByteArray("Změněná karta, poznámky o něco delší než jeden řádek. ").repeated(8);
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto& [member, bytes] :
         {std::pair{name + QStringLiteral(".tbl"), &table}, std::pair{name + QStringLiteral(".txt"), &notes}}) {
        zip_source_t* src = zip_source_buffer(zip, bytes->constData(), zip_uint64_t(bytes->size()), 0);
        zip_file_add(zip, member.toUtf8().constData(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    }
    zip_close(zip);
}

// The search index of a folder as the program finds it a day after it was complete: 1,000 cards
// changed since. Put back before every start, since each start brings it up to date.
class DayOldIndex {
public:
    explicit DayOldIndex(const ProgramFolder& folder)
    {
        // Where the program looks for it: named after the program, not after this benchmark.
        const QString benchName = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(QString::fromUtf16(AppTitle));
        m_live = SearchIndex::IndexPathFor(folder.dir.path() + u'/');
        QCoreApplication::setApplicationName(benchName);
        const QString files = folder.dir.path() + QStringLiteral("/FILES/");
        const QStringList names = QDir(files).entryList(QDir::Files, QDir::Name);
        {
            SearchIndex index(files, m_live);
            index.setListed(names);
            while (index.syncStep(SearchIndex::StepBudget)) {
            }
        }
        for (qsizetype i = 0; i < names.size(); i += std::max<qsizetype>(1, names.size() / 1000))
            writeSmallCard(files + names[i]);
        QFile::remove(copy());
        QFile::copy(m_live, copy());
    }
    void restore() const
    {
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(m_live + QString::fromLatin1(suffix));
        QFile::copy(copy(), m_live);
    }

private:
    QString copy() const { return m_live + QStringLiteral(".day-old"); }
    QString m_live;
};

void startInProcess(const ProgramFolder& folder)
{
    ResetAppState(folder.dir.path());
    CreateWindows();
    DestroyWindows();
}

void BM_StartupInProcess(benchmark::State& state)
{
    const ProgramFolder folder(int(state.range(0)));
    for (auto _ : state)
        startInProcess(folder);
}
BENCHMARK(BM_StartupInProcess)->Arg(0)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

double childCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

struct Run {
    double wallMs;
    double cpuMs;
};

struct Finished {
    Run run;
    QByteArray output;
};

// One whole process of a probe, from its start to its first painted window and the end the probe
// makes of it; with a variable set, as the probe reads it.
Finished runProbe(const QString& program, const char* variable = nullptr)
{
    QProcess process;
    process.setProgram(program);
    if (variable) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(variable), QStringLiteral("1"));
        process.setProcessEnvironment(env);
    }
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const double cpuBefore = childCpuMs();
    QElapsedTimer timer;
    timer.start();
    process.start();
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s did not reach its first painted window\n", qPrintable(program));
        std::exit(1);
    }
    return {{timer.nsecsElapsed() / 1e6, childCpuMs() - cpuBefore}, process.readAllStandardOutput()};
}

// One whole process, from its start to its first painted window, or to the first picture of the
// list with the cards in it.
Run startProcess(const ProgramFolder& folder, bool untilListed = false)
{
    return runProbe(folder.program(), untilListed ? "KT_PROBE_UNTIL_LISTED" : nullptr).run;
}

// The resident memory in MB a probe holds a second after its window was first painted.
double idleMegabytes(const QString& program)
{
    return runProbe(program, "KT_PROBE_IDLE_RSS").output.trimmed().toDouble() / 1024;
}

// The program with no cards against the bare window, taking turns.
void compareWithBareWindow()
{
    const ProgramFolder folder(0);
    const QString bare = QStringLiteral(KT_STARTUP_BARE);
    runProbe(bare);
    runProbe(folder.program());
    std::vector<double> programMs, bareMs, programMb, bareMb;
    for (int round = 0; round < 7; ++round) {
        programMs.push_back(runProbe(folder.program()).run.wallMs);
        bareMs.push_back(runProbe(bare).run.wallMs);
    }
    for (int round = 0; round < 5; ++round) {
        programMb.push_back(idleMegabytes(folder.program()));
        bareMb.push_back(idleMegabytes(bare));
    }
    std::printf("first painted window, no cards: %.1f ms, bare window: %.1f ms, median of %zu\n", Median(programMs),
                Median(bareMs), programMs.size());
    std::printf("idle memory, no cards: %.1f MB, bare window: %.1f MB, median of %zu\n", Median(programMb),
                Median(bareMb), programMb.size());
    std::printf("ratio idle memory: %.2f\n", Median(programMb) / Median(bareMb));
    std::printf("ratio startup bare: %.2f\n", Median(programMs) / Median(bareMs));
}

} // namespace

int main(int argc, char** argv)
{
    // The probes' search indexes go to a cache folder of the benchmark's own.
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    QApplication app(argc, argv);
    SilentDialogs dialogs;
    setDialogs(&dialogs);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    // Whole processes, the folders taking turns so that the load of the machine falls on all alike.
    const std::vector<int> sizes{0, 10000, 100000};
    std::map<int, std::unique_ptr<ProgramFolder>> folders;
    for (int size : sizes)
        folders[size] = std::make_unique<ProgramFolder>(size);
    const DayOldIndex dayOld(*folders[100000]);
    const auto start = [&](int size, bool untilListed = false) {
        if (size == 100000)
            dayOld.restore();
        return startProcess(*folders[size], untilListed);
    };
    for (int size : sizes)
        start(size); // warm the caches
    std::map<int, std::vector<double>> wall;
    std::map<int, std::vector<double>> cpu;
    std::map<int, std::vector<double>> listed;
    for (int round = 0; round < 15; ++round) {
        for (int size : sizes) {
            const Run run = start(size);
            wall[size].push_back(run.wallMs);
            cpu[size].push_back(run.cpuMs);
            listed[size].push_back(start(size, true).wallMs);
        }
    }
    for (int size : sizes)
        std::printf("first painted window, %d cards: %.1f ms (processor %.1f ms), median of %zu\n", size,
                    Median(wall[size]), Median(cpu[size]), wall[size].size());
    for (int size : {10000, 100000})
        std::printf("ratio startup %d: %.2f\n", size, Median(wall[size]) / Median(wall[0]));
    std::printf("ratio startup 100000 processor: %.2f\n", Median(cpu[100000]) / Median(cpu[0]));
    // The list of a large folder is read just after the window's first picture: how long after.
    for (int size : sizes)
        std::printf("cards listed, %d cards: %.1f ms, median of %zu\n", size, Median(listed[size]),
                    listed[size].size());
    std::printf("ratio startup 100000 listed: %.2f\n", Median(listed[100000]) / Median(listed[0]));
    compareWithBareWindow();
    return 0;
}

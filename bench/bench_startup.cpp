// Start-up with a large card folder against an empty one: the windows' creation in this process,
// and the whole program as a process of its own, from its start to its first painted window. Then
// the program against a bare Qt window: start-up time and the memory held once it idles.
#include "app/AppState.h"
#include "app/Dialogs.h"
#include "app/Windows.h"
#include "bench/BenchSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

class SilentDialogs final : public Dialogs {
public:
    void message(const QString&) override {}
    void error(const QString&) override {}
    bool question(const QString&) override { return false; }
    RecoveryAnswer recoveryQuestion(const QString&) override { return RecoveryAnswer::Later; }
    QString openFile(QWidget*, const QString&) override { return {}; }
    bool printSetup(QWidget*, QPrinter&) override { return false; }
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
    for (int size : sizes)
        startProcess(*folders[size]); // warm the caches
    std::map<int, std::vector<double>> wall;
    std::map<int, std::vector<double>> cpu;
    std::map<int, std::vector<double>> listed;
    for (int round = 0; round < 15; ++round) {
        for (int size : sizes) {
            const Run run = startProcess(*folders[size]);
            wall[size].push_back(run.wallMs);
            cpu[size].push_back(run.cpuMs);
            listed[size].push_back(startProcess(*folders[size], true).wallMs);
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

// Start-up with a large card folder against an empty one.
#include "app/AppState.h"
#include "app/Dialogs.h"
#include "app/Windows.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

class SilentDialogs final : public Dialogs {
public:
    void message(const QString&) override {}
    void error(const QString&) override {}
    bool question(const QString&) override { return false; }
    QString openFile(QWidget*, const QString&) override { return {}; }
    bool printSetup(QWidget*, QPrinter&) override { return false; }
};

struct ProgramFolder {
    QTemporaryDir dir;
    explicit ProgramFolder(int cards)
    {
        QFile config(dir.path() + QStringLiteral("/config.txt"));
        config.open(QIODevice::WriteOnly);
        config.write("Key\r\nValue\r\n12639424\r\n\r\n0\r\n");
        config.close();
        dir.setAutoRemove(true);
        QDir().mkdir(dir.path() + QStringLiteral("/FILES"));
        for (int i = 0; i < cards; ++i) {
            QFile card(dir.path() + QStringLiteral("/FILES/karta %1.krt").arg(i, 5, 10, QLatin1Char('0')));
            card.open(QIODevice::WriteOnly);
        }
    }
};

void startOnce(const ProgramFolder& folder)
{
    ResetAppState(folder.dir.path());
    CreateWindows();
    DestroyWindows();
}

void BM_Startup(benchmark::State& state)
{
    const ProgramFolder folder(int(state.range(0)));
    for (auto _ : state)
        startOnce(folder);
}
BENCHMARK(BM_Startup)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond);

double medianMs(const ProgramFolder& folder, int runs)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        startOnce(folder);
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    SilentDialogs dialogs;
    setDialogs(&dialogs);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const ProgramFolder empty(0);
    const ProgramFolder large(10000);
    const double ratio = medianMs(large, 9) / medianMs(empty, 9);
    std::printf("ratio startup 10000: %.2f\n", ratio);
    return 0;
}

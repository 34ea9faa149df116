// The notes view with one long run without a break (pasted base64, say) against the same
// characters in lines of 80: opening and showing the card's notes, typing at the end, scrolling
// through and saving. Prints "ratio notes longline…: x", the run's time over the lined text's,
// both measured in the same run, in the process's CPU time so that other load on the machine
// counts less (Qt paints with helper threads, which count too).
#include "app/UiFont.h"
#include "cards/NotesText.h"
#include "editor/NotesEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// One run of base64-like bytes: letters, digits, "+" and "/".
QByteArray runBytes(qsizetype size)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = 12345;
    for (qsizetype i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = alphabet[(state >> 16) % 64];
    }
    return bytes;
}

// The same bytes in lines of 80.
QByteArray linedBytes(const QByteArray& run)
{
    QByteArray lined;
    lined.reserve(run.size() + run.size() / 40);
    for (qsizetype i = 0; i < run.size(); i += 80) {
        if (i > 0)
            lined += "\r\n";
        lined += run.mid(i, 80);
    }
    return lined;
}

// The notes view as the main window has it.
NotesEdit& view()
{
    static NotesEdit* edit = [] {
        auto* e = new NotesEdit;
        e->setFont(UiFont(13));
        e->resize(281, 233);
        e->show();
        QApplication::processEvents();
        return e;
    }();
    return *edit;
}

// What the event loop does after each step: among other things, the window is painted.
void paint()
{
    QApplication::processEvents();
}

void open(const QByteArray& bytes)
{
    view().setText(ParseNotes(bytes));
    paint();
}

void typeAtEnd(QChar c)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QString(c));
    QApplication::sendEvent(&view(), &press);
    paint();
}

// Page by page from the top to the end; the end moves as the lines below are laid out.
int scrollThrough()
{
    NotesEdit& edit = view();
    QScrollBar* bar = edit.verticalScrollBar();
    bar->setValue(0);
    int pages = 0;
    while (bar->value() < bar->maximum()) {
        bar->setValue(bar->value() + bar->pageStep());
        paint();
        ++pages;
    }
    return pages;
}

QByteArray save()
{
    return FormatNotes(view().text());
}

// Median of `runs` measurements of `step`, each after `prepare`, which is not timed.
double medianMs(int runs, const std::function<void()>& prepare, const std::function<void()>& step)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        prepare();
        const double start = cpuMs();
        step();
        times.push_back(cpuMs() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct Figures {
    double open = 0;
    double type = 0;
    double scroll = 0;
    double save = 0;
};

Figures median(std::vector<Figures> all)
{
    auto of = [&all](double Figures::*field) {
        std::vector<double> values;
        for (const Figures& f : all)
            values.push_back(f.*field);
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    return {of(&Figures::open), of(&Figures::type), of(&Figures::scroll), of(&Figures::save)};
}

// The four measurements for one text.
Figures measure(const QByteArray& bytes, int runs)
{
    Figures f;
    f.open = medianMs(
        runs, [] { view().clearText(); }, [&] { open(bytes); });
    // Each keystroke timed on its own: one keystroke costs too little for one timing.
    constexpr int Keys = 50;
    std::vector<double> keys;
    for (int i = 0; i < runs; ++i) {
        open(bytes);
        view().moveCursor(QTextCursor::End);
        paint();
        for (int k = 0; k < Keys; ++k) {
            const double start = cpuMs();
            typeAtEnd(u'x');
            keys.push_back(cpuMs() - start);
        }
    }
    std::sort(keys.begin(), keys.end());
    f.type = keys[keys.size() / 2];
    f.scroll = medianMs(
        runs, [&] { open(bytes); }, [] { benchmark::DoNotOptimize(scrollThrough()); });
    f.save = medianMs(
        runs, [&] { open(bytes); }, [] { benchmark::DoNotOptimize(save()); });
    return f;
}

void BM_NotesOpen(benchmark::State& state)
{
    const QByteArray run = runBytes(state.range(0));
    const QByteArray bytes = state.range(1) ? linedBytes(run) : run;
    for (auto _ : state) {
        state.PauseTiming();
        view().clearText();
        state.ResumeTiming();
        open(bytes);
    }
}
BENCHMARK(BM_NotesOpen)->Args({1 << 20, 0})->Args({1 << 20, 1})->Unit(benchmark::kMillisecond);

void report(const char* name, double run, double lined)
{
    std::printf("ratio %s: %.2f (%.3f ms for the run, %.3f ms in lines of 80)\n", name, run / lined, run, lined);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    for (const qsizetype size : {qsizetype(1) << 20, qsizetype(4) << 20}) {
        const QByteArray run = runBytes(size);
        const QByteArray lined = linedBytes(run);
        const int rounds = size > (1 << 20) ? 3 : 7;
        measure(lined, 1); // warm-up: fonts and caches
        // Round by round, each text in turn, so that a change in the machine's load touches both.
        std::vector<Figures> runFigures;
        std::vector<Figures> linedFigures;
        for (int round = 0; round < rounds; ++round) {
            linedFigures.push_back(measure(lined, 1));
            runFigures.push_back(measure(run, 1));
        }
        const Figures r = median(runFigures);
        const Figures l = median(linedFigures);
        const char* suffix = size > (1 << 20) ? " 4MB" : "";
        auto name = [suffix](const char* what) { return QByteArray(what) + suffix; };
        report(name("notes longline").constData(), r.open, l.open);
        report(name("notes longline type").constData(), r.type, l.type);
        report(name("notes longline scroll").constData(), r.scroll, l.scroll);
        report(name("notes longline save").constData(), r.save, l.save);
    }
    return 0;
}

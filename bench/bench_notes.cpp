// The notes view with one long run without a break (pasted base64, say) against the same
// characters in lines of 80: opening and showing the card's notes, typing at the end, scrolling
// through and saving. Prints "ratio notes longline…: x", the run's time over the lined text's.
// Two views, one for each text, take every step in turn, so that the load of the machine, which
// others share, touches both alike; times are the process's CPU time (Qt paints with helper
// threads, which count too), medians of many steps.
#include "app/UiFont.h"
#include "bench/BenchSupport.h"
#include "cards/NotesText.h"
#include "editor/NotesEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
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

// A notes view as the main window has it.
NotesEdit* makeView()
{
    auto* edit = new NotesEdit;
    edit->setFont(UiFont(13));
    edit->resize(281, 233);
    edit->show();
    QApplication::processEvents();
    return edit;
}

// What the event loop does after each step: among other things, the window is painted.
void paint()
{
    QApplication::processEvents();
}

void open(NotesEdit& edit, const QByteArray& bytes)
{
    edit.setText(ParseNotes(bytes));
    paint();
}

void typeAtEnd(NotesEdit& edit)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(&edit, &press);
    paint();
}

// One page further down; false at the end, which moves as the lines below are laid out.
bool pageDown(NotesEdit& edit)
{
    QScrollBar* bar = edit.verticalScrollBar();
    if (bar->value() >= bar->maximum())
        return false;
    bar->setValue(bar->value() + bar->pageStep());
    paint();
    return true;
}

double timed(const std::function<void()>& step)
{
    const double start = cpuMs();
    step();
    return cpuMs() - start;
}

struct Figures {
    double open = 0;
    double type = 0;
    double scroll = 0;
    double save = 0;
};

// The figures for the two texts, [0] the run and [1] the lined text.
std::array<Figures, 2> measure(const std::array<QByteArray, 2>& texts, int rounds)
{
    static const std::array<NotesEdit*, 2> views{makeView(), makeView()};
    std::array<std::vector<double>, 2> opens, keys, scrolls, saves;
    for (int round = 0; round < rounds; ++round) {
        for (int i : {0, 1}) {
            views[i]->clearText();
            paint();
        }
        for (int i : {0, 1})
            opens[i].push_back(timed([&] { open(*views[i], texts[i]); }));
        for (int i : {0, 1})
            saves[i].push_back(timed([&] { benchmark::DoNotOptimize(FormatNotes(views[i]->text())); }));
        // Page by page through both, a page of each in turn; then the whole way's time.
        std::array<double, 2> way{0, 0};
        for (bool more = true; more;) {
            more = false;
            for (int i : {0, 1})
                way[i] += timed([&] { more = pageDown(*views[i]) || more; });
        }
        for (int i : {0, 1})
            scrolls[i].push_back(way[i]);
        for (int i : {0, 1}) {
            views[i]->moveCursor(QTextCursor::End);
            paint();
        }
        for (int k = 0; k < 50; ++k)
            for (int i : {0, 1})
                keys[i].push_back(timed([&] { typeAtEnd(*views[i]); }));
    }
    std::array<Figures, 2> figures;
    for (int i : {0, 1})
        figures[i] = {Median(opens[i]), Median(keys[i]), Median(scrolls[i]), Median(saves[i])};
    return figures;
}

void BM_NotesOpen(benchmark::State& state)
{
    static NotesEdit* edit = makeView();
    const QByteArray run = runBytes(state.range(0));
    const QByteArray bytes = state.range(1) ? linedBytes(run) : run;
    for (auto _ : state) {
        state.PauseTiming();
        edit->clearText();
        paint();
        state.ResumeTiming();
        open(*edit, bytes);
    }
}
BENCHMARK(BM_NotesOpen)->Args({1 << 20, 0})->Args({1 << 20, 1})->Unit(benchmark::kMillisecond);

void report(const QByteArray& name, double run, double lined)
{
    std::printf("ratio %s: %.2f (%.3f ms for the run, %.3f ms in lines of 80)\n", name.constData(), run / lined, run,
                lined);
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
        const std::array<QByteArray, 2> texts{run, linedBytes(run)};
        const bool large = size > (1 << 20);
        measure(texts, 1); // warm-up: fonts and caches
        const std::array<Figures, 2> f = measure(texts, large ? 3 : 7);
        const QByteArray suffix = large ? " 4MB" : "";
        report("notes longline" + suffix, f[0].open, f[1].open);
        report("notes longline type" + suffix, f[0].type, f[1].type);
        report("notes longline scroll" + suffix, f[0].scroll, f[1].scroll);
        report("notes longline save" + suffix, f[0].save, f[1].save);
        std::fflush(stdout);
    }
    return 0;
}

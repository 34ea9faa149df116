// The notes view with one long run without a break (pasted base64, say) against the same
// characters in lines of 80: opening and showing the card's notes, typing at the end, scrolling
// through and saving. Prints "ratio notes longline…: x", the run's time over the lined text's.
// Two views, one for each text, take every step in turn, so that the load of the machine, which
// others share, touches both alike; times are the process's CPU time (Qt paints with helper
// threads, which count too), medians of many steps.
// Then notes of the hardest kinds of content at the size limit, each opened, shown and typed in
// by a process of its own, so that its peak memory is its own: "ratio notes worst: x" is the
// slowest kind's time over that of the same number of letters in one line.
#include "app/UiFont.h"
#include "bench/BenchSupport.h"
#include "cards/NotesText.h"
#include "editor/NotesEdit.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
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

// The kinds of content whose layout costs most, each as the card file holds it, `size` bytes.
const QList<QByteArray> WorstKinds = {"letters",       "tabs",           "spaces",      "soft hyphens",
                                      "control bytes", "tabs and words", "empty lines", "short and long lines"};

QByteArray contentOf(const QByteArray& kind, qsizetype size)
{
    if (kind == "letters")
        return runBytes(size);
    if (kind == "tabs")
        return QByteArray(size, '\t');
    if (kind == "spaces")
        return QByteArray(size, ' ');
    if (kind == "soft hyphens")
        return QByteArray(size, '\xad');
    if (kind == "control bytes")
        return QByteArray(size, '\x01');
    if (kind == "tabs and words") {
        QByteArray bytes;
        bytes.reserve(size + 16);
        for (qsizetype i = 0; bytes.size() < size; ++i)
            bytes += (i % 2) ? QByteArray("slovo") : QByteArray(int(i % 7) + 1, '\t');
        bytes.truncate(size);
        return bytes;
    }
    // As many lines as the notes may have: empty ones, or every 64th a long one, all of them
    // together as many characters as the notes may hold.
    const qsizetype breaks = NotesLineCapacity - 1;
    if (kind == "empty lines")
        return QByteArray("\r\n").repeated(breaks);
    const QByteArray run = runBytes((size - 2 * breaks) / (NotesLineCapacity / 64));
    QByteArray bytes;
    bytes.reserve(size);
    for (qsizetype i = 0; i < NotesLineCapacity; ++i) {
        if (i > 0)
            bytes += "\r\n";
        if (i % 64 == 0)
            bytes += run;
    }
    return bytes;
}

// The process's peak resident memory, in MB.
double peakMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

// In a process of its own: opens notes of the kind, shows them and types one character at
// their end; prints the CPU time and the peak memory.
int openWorst(const QByteArray& kind, qsizetype size)
{
    const QByteArray bytes = contentOf(kind, size);
    NotesEdit* edit = makeView();
    const double ms = timed([&] {
        open(*edit, bytes);
        edit->moveCursor(QTextCursor::End);
        typeAtEnd(*edit);
    });
    std::printf("%.3f %.1f\n", ms, peakMB());
    return 0;
}

struct Worst {
    double ms = 0;
    double mb = 0;
};

Worst measureWorst(const QByteArray& kind, qsizetype size, int runs)
{
    std::vector<double> times;
    std::vector<double> peaks;
    for (int i = 0; i < runs; ++i) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--worst"), QString::fromLatin1(kind), QString::number(size)});
        child.waitForFinished(-1);
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        times.push_back(figures.value(0).toDouble());
        peaks.push_back(figures.value(1).toDouble());
    }
    return {Median(times), Median(peaks)};
}

void reportWorst(qsizetype size)
{
    const int runs = 3;
    const Worst letters = measureWorst("letters", size, runs);
    std::printf("notes %lld letters in one line: %.0f ms, peak %.0f MB\n", qlonglong(size), letters.ms, letters.mb);
    Worst worst;
    QByteArray worstKind;
    for (const QByteArray& kind : WorstKinds.mid(1)) {
        const Worst w = measureWorst(kind, size, runs);
        std::printf("notes %lld %s: %.0f ms, peak %.0f MB\n", qlonglong(size), kind.constData(), w.ms, w.mb);
        std::fflush(stdout);
        if (w.ms > worst.ms) {
            worst = w;
            worstKind = kind;
        }
    }
    std::printf("ratio notes worst: %.2f (%s, %.0f ms and %.0f MB, against %.0f ms and %.0f MB for letters)\n",
                worst.ms / letters.ms, worstKind.constData(), worst.ms, worst.mb, letters.ms, letters.mb);
}

void report(const QByteArray& name, double run, double lined)
{
    std::printf("ratio %s: %.2f (%.3f ms for the run, %.3f ms in lines of 80)\n", name.constData(), run / lined, run,
                lined);
}

} // namespace

int main(int argc, char** argv)
{
    UseOffscreenUnlessChosen();
    QApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--worst") == 0)
        return openWorst(argv[2], QByteArray(argv[3]).toLongLong());
    RunRegisteredBenchmarks(argc, argv);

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
    reportWorst(NotesCapacity);
    return 0;
}

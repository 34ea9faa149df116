// The recovery copy of the large card (10,000 rows, 1 MB of notes, a 12 MB picture) in the real
// main window: what one copy costs the window's own thread, against one keystroke in the notes.
// Prints "ratio recovery write: x" (UI-thread time of one copy after a notes change over one
// keystroke's handling), the writer thread's time and the longest keystroke while a copy is written.
#include "app/AppState.h"
#include "app/Dialogs.h"
#include "main/Windows.h"
#include "bench/BenchSupport.h"
#include "cards/CardArchive.h"
#include "cards/CardName.h"
#include "cards/NotesText.h"
#include "cards/Picture.h"
#include "cards/RecoveryCopy.h"
#include "cards/TableText.h"
#include "editor/KeyValueGrid.h"
#include "editor/NotesEdit.h"
#include "editor/Recovery.h"
#include "editor/Unit1.h"
#include "tests/support/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QListWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace {

class QuietDialogs final : public Dialogs {
public:
    void showMessage(const QString& text) override { std::fprintf(stderr, "message: %s\n", qPrintable(text)); }
    void showError(const QString& text) override { std::fprintf(stderr, "error: %s\n", qPrintable(text)); }
    bool showQuestion(const QString&) override { return false; }
    RecoveryAnswer showRecoveryQuestion(const QString&) override { return RecoveryAnswer::Later; }
    QString showOpenFile(QWidget*, const QString&) override { return {}; }
    bool showPrintSetup(QWidget*, QPrinter&) override { return false; }
};

const QString CardName = QStringLiteral("Velká karta");

// The card of bench_archive: 10,000 rows, 1 MB of notes, a photograph-like 2000 x 2000 picture.
void makeLargeCard()
{
    AppState& app = App();
    app.TempDir = app.ProgramDir + QStringLiteral("TEMP/");
    QDir().mkpath(app.TempDir);
    QDir().mkpath(app.ProgramDir + QStringLiteral("FILES/"));
    QStringList lines;
    for (int i = 0; i < 10000; ++i)
        lines.append(QStringLiteral("Položka %1=hodnota číslo %2").arg(i).arg(i * 7));
    WriteTableFile(WorkingTablePath(CardName), lines);
    WriteNotesFile(WorkingNotesPath(CardName), LargeCardNotes(1024 * 1024));
    WriteBitmapFile(WorkingPicturePath(CardName), LargeCardPicture());
    PackCard({{WorkingTablePath(CardName), CardName + QStringLiteral(".tbl")},
              {WorkingNotesPath(CardName), CardName + QStringLiteral(".txt")},
              {WorkingPicturePath(CardName), CardName + QStringLiteral("1.bmp")}},
             2, CardFilePath(CardName));
}

void writeConfig()
{
    QFile f(App().ProgramDir + QStringLiteral("config.txt"));
    f.open(QIODevice::WriteOnly);
    f.write("P\xf8\x65\x64m\xect\r\nHodnota\r\n12639424\r\n\r\n0\r\n");
}

// One typed character in the notes, handled as the window handles it.
void keystroke()
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    static NotesEdit* const notes = MainControl<NotesEdit>("Memo1");
    QApplication::sendEvent(notes, &press);
    QApplication::sendEvent(notes, &release);
}

template <typename F> double timedMs(F&& f)
{
    QElapsedTimer timer;
    timer.start();
    f();
    return double(timer.nsecsElapsed()) / 1e6;
}

// The calling thread's own processor time: on a loaded machine wall time also counts the waits
// for a processor that any step may meet.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

template <typename F> double cpuMs(F&& f)
{
    const double start = threadCpuMs();
    f();
    return threadCpuMs() - start;
}

// The copy's archive as the writer last put it in place: every copy is a new file, renamed over
// the last one. {0, 0} while there is none.
std::pair<quint64, qint64> copyIdentity()
{
    const QString recovery = RecoveryFolder(App().ProgramDir);
    for (const QString& folder : QDir(recovery).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        struct stat st {};
        if (::stat(QFile::encodeName(recovery + folder + QStringLiteral("/copy.krt")).constData(), &st) == 0)
            return {quint64(st.st_ino), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
    return {0, 0};
}

// The copy last handed to the writer: where it is not on the disk yet.
bool copyPending = false;
std::pair<quint64, qint64> copyBefore;

// Hands the editor's state to the writer, as the timer does; `timed` measures the handing over.
double writeNow()
{
    copyBefore = copyIdentity();
    copyPending = true;
    return timedMs([] { Recovery->WriteNow(); });
}

// Returns once the copy last handed over is on the disk.
void waitForCopy()
{
    while (copyPending && copyIdentity() == copyBefore)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    copyPending = false;
}

void BM_Keystroke(benchmark::State& state)
{
    waitForCopy();
    for (auto _ : state)
        state.SetIterationTime(timedMs(keystroke) / 1e3);
}

void BM_RecoveryWriteUi(benchmark::State& state)
{
    for (auto _ : state) {
        keystroke();
        state.SetIterationTime(writeNow() / 1e3);
        waitForCopy();
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QuietDialogs dialogs;
    setDialogs(&dialogs);
    QTemporaryDir root;
    ResetAppState(root.path());
    writeConfig();
    makeLargeCard();

    CreateWindows();
    Form1->show();
    QApplication::processEvents();
    MainControl<FileListBox>("List")->setCurrentRow(0);
    Form1->ListDblClick();
    if (MainControl<KeyValueGrid>("ListB")->lineCount() != 10000) {
        std::fprintf(stderr, "the large card did not open\n");
        return 1;
    }
    QTextCursor end = MainControl<NotesEdit>("Memo1")->textCursor();
    end.movePosition(QTextCursor::End);
    MainControl<NotesEdit>("Memo1")->setTextCursor(end);

    // The first copy of the card also copies its picture.
    keystroke();
    const double firstUi = writeNow();
    const double firstWorker = timedMs(waitForCopy);

    benchmark::RegisterBenchmark("recovery/keystroke", BM_Keystroke)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("recovery/write (UI thread)", BM_RecoveryWriteUi)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Both sides in one run, alternating, so that the machine's load falls on both alike.
    std::vector<double> keys;
    std::vector<double> writes;
    std::vector<double> workers;
    std::vector<double> during;
    std::vector<double> keysCpu;
    std::vector<double> writesCpu;
    for (int i = 0; i < 31; ++i) {
        waitForCopy();
        keys.push_back(timedMs(keystroke));
        writes.push_back(writeNow());
        waitForCopy();
        keysCpu.push_back(cpuMs(keystroke));
        copyBefore = copyIdentity();
        copyPending = true;
        writesCpu.push_back(cpuMs([] { Recovery->WriteNow(); }));
        // Typing goes on while the writer's thread works.
        during.push_back(timedMs(keystroke));
        workers.push_back(timedMs(waitForCopy) + during.back());
    }
    // A row added to the table: alone, and right after a copy was handed over, when the writer
    // still shares the table's lines and the grid's change has to copy the list of rows.
    std::vector<double> rows;
    std::vector<double> rowsShared;
    for (int i = 0; i < 15; ++i) {
        waitForCopy();
        rows.push_back(timedMs([] { Form1->Add2Click(); }));
        writeNow();
        rowsShared.push_back(timedMs([] { Form1->Add2Click(); }));
    }
    waitForCopy();
    NotesEdit* const notes = MainControl<NotesEdit>("Memo1");
    const double plain = timedMs([notes] { benchmark::DoNotOptimize(notes->toPlainText()); });

    std::printf("ratio recovery write: %.3f (UI thread %.3f ms per copy, %.3f ms per keystroke)\n",
                Median(writes) / Median(keys), Median(writes), Median(keys));
    std::printf("recovery: UI thread's own processor time %.3f ms per copy, %.3f ms per keystroke (ratio %.3f)\n",
                Median(writesCpu), Median(keysCpu), Median(writesCpu) / Median(keysCpu));
    std::printf("recovery: longest UI-thread step of a copy %.3f ms (first copy, with the picture, %.3f ms)\n",
                *std::max_element(writes.begin(), writes.end()), firstUi);
    std::printf("recovery: keystroke while a copy is written %.3f ms median, %.3f ms longest\n", Median(during),
                *std::max_element(during.begin(), during.end()));
    std::printf("recovery: writer thread %.1f ms per copy of table and notes, %.1f ms for the first with the "
                "picture\n",
                Median(workers), firstWorker);
    std::printf("recovery: row added %.3f ms, while a copy is written %.3f ms (medians)\n", Median(rows),
                Median(rowsShared));
    std::printf("recovery: toPlainText of the 1 MB notes %.3f ms (the copy takes the editor's own text instead)\n",
                plain);

    DestroyWindows();
    return 0;
}

// The card history, on the large card (10,000 rows, 1 MB of notes, a 12 MB picture). Prints
// "ratio save history: x", a durable save that keeps the replaced card as a version over the same
// save without history; "ratio history open: x", the history window shown with its list for a card
// of 1,000 versions over opening that card (unpacked and read as the editor reads it); and
// "ratio delete history: x", a card deleted into its history over the card file removed.
// The versions' descriptions run on the history's own thread after each save, as in the program;
// they are waited for between the timed runs, never inside them.
#include "app/AppState.h"
#include "bench/BenchSupport.h"
#include "cards/CardArchive.h"
#include "cards/CardHistory.h"
#include "cards/CardName.h"
#include "cards/NewFile.h"
#include "cards/NotesText.h"
#include "cards/Picture.h"
#include "cards/PlatformFs.h"
#include "cards/TableText.h"
#include "editor/HistoryWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QString CardName = QStringLiteral("Velká karta");

QStringList tableLines(int rows, int round)
{
    QStringList lines;
    lines.reserve(rows);
    for (int i = 0; i < rows; ++i)
        lines.append(QStringLiteral("Položka %1=hodnota číslo %2").arg(i).arg(i * 7 + (i == 0 ? round : 0)));
    return lines;
}

QList<PackPair> pairs()
{
    return {{WorkingTablePath(CardName), CardName + QStringLiteral(".tbl")},
            {WorkingNotesPath(CardName), CardName + QStringLiteral(".txt")},
            {WorkingPicturePath(CardName), CardName + QStringLiteral("1.bmp")}};
}

using Op = std::function<void(int round)>;
using Between = std::function<void()>;

// The two sides run in turns, each its median; what must happen between runs is not timed.
double interleavedRatio(const char* name, const Op& ours, const Op& theirs, int rounds, const Between& between)
{
    std::vector<double> mine, other;
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < 2; ++k) {
            const bool oursNow = (k == 0) == (r % 2 == 0);
            between();
            QElapsedTimer timer;
            timer.start();
            (oursNow ? ours : theirs)(r);
            (oursNow ? mine : other).push_back(double(timer.nsecsElapsed()));
        }
    }
    between();
    std::printf("%s: %.2f ms against %.2f ms\n", name, Median(mine) / 1e6, Median(other) / 1e6);
    return Median(mine) / Median(other);
}

void waitForHistory()
{
    WaitForHistoryTasks(600000);
}

// The save of the open card: the working table and notes written, the card packed over its file.
Op save(VersionRule rule, const QString& notes)
{
    return [rule, notes](int round) {
        WriteTableFile(WorkingTablePath(CardName), tableLines(10000, round));
        WriteNotesFile(WorkingNotesPath(CardName), notes);
        PackCard(pairs(), 2, CardFilePath(CardName), rule);
    };
}

// Opening the card as the editor does it, without the widgets.
void openCard()
{
    UnpackCard(CardFilePath(CardName), App().TempDir);
    ReadTableFile(WorkingTablePath(CardName));
    ReadNotesFile(WorkingNotesPath(CardName));
    ReadBitmapFile(WorkingPicturePath(CardName));
}

void BM_SaveWithHistory(benchmark::State& state)
{
    const QString notes = LargeCardNotes(1024 * 1024);
    const Op op = save(VersionRule::Always, notes);
    int round = 0;
    for (auto _ : state) {
        op(++round);
        state.PauseTiming();
        waitForHistory();
        state.ResumeTiming();
    }
}

} // namespace

int main(int argc, char** argv)
{
    UseOffscreenUnlessChosen();
    QApplication app(argc, argv);
    QTemporaryDir root;
    ResetAppState(root.path());
    App().TempDir = App().ProgramDir + QStringLiteral("TEMP/");
    QDir().mkpath(App().TempDir);
    QDir().mkpath(App().ProgramDir + QStringLiteral("FILES/"));
    const QString notes = LargeCardNotes(1024 * 1024);
    WriteTableFile(WorkingTablePath(CardName), tableLines(10000, 0));
    WriteNotesFile(WorkingNotesPath(CardName), notes);
    WriteBitmapFile(WorkingPicturePath(CardName), LargeCardPicture());
    PackCard(pairs(), 2, CardFilePath(CardName), VersionRule::None);

    benchmark::RegisterBenchmark("save/with history", BM_SaveWithHistory)->UseRealTime();
    RunRegisteredBenchmarks(argc, argv);

    const double saveRatio = interleavedRatio("save history", save(VersionRule::Always, notes),
                                              save(VersionRule::None, notes), 9, waitForHistory);

    // A card of 1,000 versions: links of the card file, each with its description.
    const QString card = CardFilePath(CardName);
    const QString folder = CardHistoryFolder(card);
    removeTree(folder);
    makeFolder(folder);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 1000; ++i) {
        const QString version = folder + VersionFileName(now.addSecs(-600 * i), false);
        if (!QFile::link(card, version) && !QFile::copy(card, version))
            std::fprintf(stderr, "a version could not be made\n");
        QFile info(version.chopped(4) + QStringLiteral(".info"));
        info.open(QIODevice::WriteOnly);
        info.write("digest " + QByteArray::number(i).rightJustified(40, '0') + "\nrows 1 0 2\nnotes 1\npicture 0\n");
    }
    HistoryWindow::Desk desk;
    desk.openCard = [card] { return card; };
    HistoryWindow window(nullptr, desk);
    // Shown with its list; the newest version's content, read after it, is not part of it.
    const auto showHistory = [&](int) {
        window.ShowModeless();
        while (window.listing() || window.versions().size() != 1000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    };
    const double openRatio = interleavedRatio(
        "history open", showHistory, [](int) { openCard(); }, 7,
        [&] {
            while (window.listing() || window.reading())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            window.hide();
        });

    // Each side deletes a card file made for it just before, untimed.
    const QString spare = App().ProgramDir + QStringLiteral("spare.krt");
    QFile::copy(card, spare);
    const auto fresh = [&] {
        waitForHistory();
        if (!QFile::exists(card))
            QFile::copy(spare, card);
    };
    const double deleteRatio = interleavedRatio(
        "delete history", [&](int) { MoveCardIntoHistory(card); }, [&](int) { QFile::remove(card); }, 21, fresh);

    std::printf("ratio save history: %.2f\n", saveRatio);
    std::printf("ratio history open: %.2f\n", openRatio);
    std::printf("ratio delete history: %.2f\n", deleteRatio);
    return 0;
}

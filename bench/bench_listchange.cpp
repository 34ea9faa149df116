// The window's thread while the card list follows a folder of 100,000 cards into which another
// program brings 1,000 more. Prints "ratio list change 100000: x": the longest gap of a 1 ms
// repeating timer on the window's thread, from the first new card until the list shows them all,
// over the longest gap in as long a time with no change (medians of several rounds). Also prints
// how many readings of the folder each burst of new cards cost.
#include "BenchSupport.h"

#include "cards/CardFolderWatch.h"
#include "editor/FileListBox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

constexpr int Cards = 100000;
constexpr int NewCards = 1000;
constexpr int Rounds = 7;

void makeCards(const QString& folder, const QString& stem, int n)
{
    for (int i = 0; i < n; ++i)
        QFile(folder + stem + QStringLiteral(" %1.krt").arg(i)).open(QIODevice::WriteOnly);
}

void removeCards(const QString& folder, const QString& stem, int n)
{
    for (int i = 0; i < n; ++i)
        QFile::remove(folder + stem + QStringLiteral(" %1.krt").arg(i));
}

struct Gap {
    double longestMs = 0;
    double tookMs = 0;
};

// Runs the event loop with a 1 ms timer until done() holds and at least the given time has passed.
Gap longestGap(const std::function<bool()>& done, double atLeastMs)
{
    QElapsedTimer clock;
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    qint64 last = 0;
    qint64 longest = 0;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
        if (now / 1e6 >= atLeastMs && done())
            loop.quit();
    });
    clock.start();
    tick.start();
    loop.exec();
    return {longest / 1e6, clock.nsecsElapsed() / 1e6};
}

bool settled(FileListBox& list, int count)
{
    const CardFolderWatch* watch = list.findChild<CardFolderWatch*>();
    return (!watch || watch->idle()) && list.count() == count;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    makeCards(folder, QStringLiteral("Karta"), Cards);

    FileListBox list;
    list.resize(201, 441);
    list.show();
    list.followFolder(folder);
    longestGap([&] { return settled(list, Cards); }, 0);
    list.setCurrentRow(Cards / 2);

    int readings = 0;
    QObject::connect(list.findChild<CardFolderWatch*>(), &CardFolderWatch::readingStarted, [&] { ++readings; });

    std::vector<double> changed;
    std::vector<double> quiet;
    std::vector<double> took;
    std::vector<double> readingsPerBurst;
    for (int round = 0; round < Rounds; ++round) {
        const QString stem = QStringLiteral("Nová %1").arg(round);
        readings = 0;
        std::thread bringing([&] { makeCards(folder, stem, NewCards); });
        const Gap change = longestGap([&] { return settled(list, Cards + NewCards); }, 0);
        bringing.join();
        readingsPerBurst.push_back(readings);
        const Gap none = longestGap([] { return true; }, change.tookMs);
        changed.push_back(change.longestMs);
        quiet.push_back(none.longestMs);
        took.push_back(change.tookMs);
        removeCards(folder, stem, NewCards);
        longestGap([&] { return settled(list, Cards); }, 0);
    }
    const double ratio = Median(changed) / Median(quiet);
    std::printf("ratio list change 100000: %.2f (longest gap %.2f ms while the list catches up in %.0f ms, %.2f ms "
                "with no change)\n",
                ratio, Median(changed), Median(took), Median(quiet));
    std::printf("list change 100000: %.0f readings of the folder for a burst of %d new cards (median of %d rounds, "
                "most %.0f)\n",
                Median(readingsPerBurst), NewCards, Rounds,
                *std::max_element(readingsPerBurst.begin(), readingsPerBurst.end()));
    return 0;
}

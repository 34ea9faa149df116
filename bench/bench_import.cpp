// Cards into and out of a CSV file of 100,000 records (10 columns of Czech text and 500 characters
// of notes each). Prints:
//   "ratio import 100000": the import (its check and its writing) into an empty folder, against
//     writing the same cards with the card writer in a plain loop;
//   "ratio export 100000": exporting those cards, against reading them with the card reader in a
//     plain loop;
//   "ratio import pause": the longest gap of a 1 ms timer on the window's thread while an import
//     of 20,000 records runs, against the same gap when nothing runs.
// Writes are not synced on either side (both would wait for the disk alike); medians of rounds.
#include "BenchSupport.h"

#include "app/AsyncTask.h"
#include "cards/CardExport.h"
#include "cards/CardImport.h"
#include "cards/CardWriter.h"
#include "cards/NewFile.h"
#include "cards/PlatformFs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <functional>

namespace {

constexpr int Records = 100000;
constexpr int PauseRecords = 20000;
constexpr int Rounds = 3;

const QStringList Keys{QStringLiteral("Jméno"),  QStringLiteral("Příjmení"), QStringLiteral("Ulice"),
                       QStringLiteral("Město"),  QStringLiteral("PSČ"),      QStringLiteral("Telefon"),
                       QStringLiteral("E-mail"), QStringLiteral("Oddělení"), QStringLiteral("Poznámka"),
                       QStringLiteral("Štítek")};

QString value(int record, int column)
{
    return QStringLiteral("%1 č. %2 – Žluťoučký kůň úpěl ďábelské ódy").arg(Keys[column]).arg(record);
}

CardContent card(int record)
{
    CardContent c;
    for (int k = 0; k < Keys.size(); ++k)
        c.table.append(Keys[k] + u'=' + value(record, k));
    c.notes = LargeCardNotes(500);
    return c;
}

QString name(int record)
{
    return QStringLiteral("Karta %1").arg(record);
}

void writeCsv(const QString& path, int records)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    const CsvWriter writer(CsvEncoding::Windows1250, u';', true);
    QByteArray bytes;
    QStringList heading{QStringLiteral("Karta")};
    heading += Keys;
    heading += QStringList{QStringLiteral("Poznámky"), QStringLiteral("Obrázek")};
    writer.append(heading, bytes);
    for (int r = 0; r < records; ++r) {
        const CardContent c = card(r);
        QStringList fields{name(r)};
        for (int k = 0; k < Keys.size(); ++k)
            fields.append(value(r, k));
        fields += QStringList{c.notes, QString()};
        writer.append(fields, bytes);
        if (bytes.size() > (1 << 20)) {
            file.write(bytes);
            bytes.clear();
        }
    }
    file.write(bytes);
}

ImportPlan planFor(const QString& csv, const QString& folder)
{
    ImportPlan plan;
    plan.source = {csv, CsvEncoding::Windows1250, u';', true};
    plan.headings = ReadCsvPreview(plan.source, 1).headings;
    plan.roles = DefaultColumnRoles(plan.headings, true);
    plan.cardFolder = folder;
    return plan;
}

double seconds(const std::function<void()>& work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return clock.nsecsElapsed() / 1e9;
}

QString freshFolder(const QTemporaryDir& dir, const QString& name)
{
    const QString folder = dir.filePath(name) + u'/';
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return folder;
}

qint64 peakMemoryKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Runs the event loop with a 1 ms timer until done() holds and at least the given time has passed.
std::pair<double, double> longestGap(const std::function<bool()>& done, double atLeastMs)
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

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetWriteSync(false);
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("karty.csv"));
    writeCsv(csv, Records);

    // The import, as the window runs it (the check, then the writing), and the plain loop take
    // turns, so that a change in the machine's load meets both alike.
    std::vector<double> imports;
    std::vector<double> checks;
    std::vector<double> plain;
    qint64 importedCards = 0;
    qint64 peakAfterImport = 0;
    CardWriteOptions options;
    options.level = 3;
    options.mode = CardWriteMode::CreateNew;
    options.caseBlindCheck = false;
    for (int round = 0; round < Rounds; ++round) {
        const QString folder = freshFolder(dir, QStringLiteral("imported"));
        const ImportPlan plan = planFor(csv, folder);
        double checked = 0;
        imports.push_back(seconds([&] {
            ImportCheck check;
            checked = seconds([&] { check = CheckImport(plan, {}); });
            importedCards = RunImport(plan, check.records, {}).imported;
        }));
        checks.push_back(checked);
        if (round == 0)
            peakAfterImport = peakMemoryKb();

        const QString plainFolder = freshFolder(dir, QStringLiteral("plain"));
        // The cards are made before the clock starts: the loop only writes.
        std::vector<CardContent> cards;
        cards.reserve(Records);
        for (int r = 0; r < Records; ++r)
            cards.push_back(card(r));
        plain.push_back(seconds([&] {
            for (int r = 0; r < Records; ++r)
                WriteCard(plainFolder, name(r), cards[size_t(r)], options);
        }));
    }
    std::printf("ratio import 100000: %.2f (import %.2f s of %lld cards, its check %.2f s of it, writing them in a "
                "loop %.2f s; peak memory %lld MB after the import)\n",
                Median(imports) / Median(plain), Median(imports), static_cast<long long>(importedCards), Median(checks),
                Median(plain), static_cast<long long>(peakAfterImport / 1024));

    // The export of the imported cards, against reading them.
    const QString folder = dir.filePath(QStringLiteral("imported/"));
    QStringList files = QDir(folder).entryList({QStringLiteral("*.krt")}, QDir::Files, QDir::Name);
    std::vector<double> exports;
    std::vector<double> reads;
    for (int round = 0; round < Rounds; ++round) {
        ExportPlan plan;
        plan.cardFolder = folder;
        plan.fileNames = files;
        plan.csvPath = dir.filePath(QStringLiteral("ven.csv"));
        exports.push_back(seconds([&] {
            CardExport job(plan);
            job.gather({});
            job.write(CsvEncoding::Windows1250, {});
        }));
        qint64 rows = 0;
        reads.push_back(seconds([&] {
            for (const QString& f : files)
                rows += ReadCard(folder + f).table.size();
        }));
        if (rows != qint64(files.size()) * Keys.size())
            std::fprintf(stderr, "the cards read back wrong\n");
    }
    std::printf("ratio export 100000: %.2f (export %.2f s, reading the cards in a loop %.2f s)\n",
                Median(exports) / Median(reads), Median(exports), Median(reads));

    // The window's thread while an import runs on the pool.
    const QString small = dir.filePath(QStringLiteral("male.csv"));
    writeCsv(small, PauseRecords);
    std::vector<double> busy;
    std::vector<double> quiet;
    QObject receiver;
    for (int round = 0; round < Rounds; ++round) {
        const QString target = freshFolder(dir, QStringLiteral("pause"));
        const ImportPlan plan = planFor(small, target);
        std::atomic<bool> done{false};
        Async::RunThenCallback(
            &receiver, [plan] { return RunImport(plan, PauseRecords, {}).imported; }, [&](qint64) { done = true; });
        const auto [gap, took] = longestGap([&] { return done.load(); }, 0);
        busy.push_back(gap);
        quiet.push_back(longestGap([] { return true; }, took).first);
    }
    std::printf("ratio import pause: %.2f (longest gap %.2f ms while %d records are imported, %.2f ms with "
                "nothing running)\n",
                Median(busy) / Median(quiet), Median(busy), PauseRecords, Median(quiet));
    return 0;
}

// The search over 100,000 ordinary cards. Prints "ratio search 100000 word: x" and "ratio search
// 100000 prefix: x" (a search to at most 1,000 sorted names, against grep -ril over the same text
// as UTF-8 files, warm); "ratio search keystroke: x" (typing a ten-letter word into the search
// window, from each key event to the result list repainted with the excerpts of the rows shown,
// against the same queries answered by SQLite alone: the FTS5 MATCH stepped through its row ids),
// with the worst keystroke when 8 cards of 16 M characters of notes head the list; "ratio index
// 100000: x" (building the whole index, against reading and inflating every card with the card
// reader); "ratio index raw: x" (that build against a plain FTS5 table of the same texts, read
// with the same card reader and built through the same SQLite) and "ratio index size: x" (the index with its log once
// closed, against that plain table's file). The corpus and its complete index are written once under the build folder
// and reused. With KT_BENCH_KEYSTROKES_ONLY set, it ends after the keystrokes.
#include "BenchSupport.h"

#include "app/AppState.h"
#include "cards/CardArchive.h"
#include "cards/SearchDesk.h"
#include "cards/SearchIndex.h"
#include "cards/SearchQuery.h"
#include "cards/SearchService.h"
#include "cards/Unit8.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include <sqlite3.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int CardCount = 100000;
// In 1% of the cards, and in no other word.
const QString RareWord = QStringLiteral("pelargonie");
const QString Prefix = QStringLiteral("pri");

const QStringList& czechWords()
{
    static const QStringList words =
        QStringLiteral(
            "příliš žluťoučký kůň úpěl ďábelské ódy Novák Novotný Dvořák Černý Procházka Kučera Veselý Horák "
            "město vesnice ulice náměstí škola nemocnice úřad obchod zahrada pole les řeka potok rybník hora "
            "kniha sešit tužka pero stůl židle okno dveře střecha zeď podlaha schody výtah sklep půda garáž "
            "červený modrý zelený žlutý bílý černý hnědý šedý fialový růžový oranžový světlý tmavý "
            "přítel sousedka učitel lékař kuchař řidič prodavač zedník truhlář malíř hudebník spisovatel "
            "pondělí úterý středa čtvrtek pátek sobota neděle leden únor březen duben květen červen "
            "telefon adresa poznámka schůzka narozeniny výročí dovolená nákup oprava platba účet smlouva")
            .split(u' ');
    return words;
}

QString wordsOf(QRandomGenerator& gen, qsizetype chars)
{
    QString text;
    const QStringList& words = czechWords();
    while (text.size() < chars)
        text += words[int(gen.bounded(int(words.size())))] + u' ';
    return text.left(chars);
}

struct Corpus {
    QString root;
    QString folder; // FILES/
    QString text;   // the same words as UTF-8 files
    QStringList names;
};

void addMember(zip_t* zip, const char* name, const QByteArray& bytes)
{
    zip_source_t* src = zip_source_buffer(zip, bytes.constData(), zip_uint64_t(bytes.size()), 0);
    zip_file_add(zip, name, src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
}

// One card: 10 rows and 500 characters of notes, the same every time for the same number, so that
// an interrupted corpus is finished where it stopped.
void writeCard(const Corpus& c, int i)
{
    const QString name = c.names[i].chopped(4);
    const QString textPath = c.text + name + QStringLiteral(".txt");
    if (QFileInfo::exists(textPath))
        return;
    QRandomGenerator gen(quint32(19 + i));
    QStringList rows;
    for (int r = 0; r < 10; ++r)
        rows.append(wordsOf(gen, 8).trimmed() + u'=' + wordsOf(gen, 24).trimmed());
    QString notes = wordsOf(gen, 500);
    if (i % 100 == 0)
        notes = notes.left(250) + u' ' + RareWord + u' ' + notes.mid(251 + RareWord.size());
    QByteArray table;
    for (const QString& row : rows)
        table += FormatTable({row});
    const QByteArray notesBytes = FormatNotes(notes);
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(c.folder + c.names[i]).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    addMember(zip, (name + QStringLiteral(".tbl")).toUtf8().constData(), table);
    addMember(zip, (name + QStringLiteral(".txt")).toUtf8().constData(), notesBytes);
    zip_close(zip);
    // The text file last: its presence says the card is whole.
    QFile out(textPath + QStringLiteral(".part"));
    if (out.open(QIODevice::WriteOnly)) {
        out.write((name + u'\n' + rows.join(u'\n') + u'\n' + notes).toUtf8());
        out.close();
        QFile::rename(out.fileName(), textPath);
    }
}

// Written once, on every core, without syncing each file.
Corpus makeCorpus(const QString& root)
{
    Corpus c{root, root + QStringLiteral("/FILES/"), root + QStringLiteral("/text/"), {}};
    for (int i = 0; i < CardCount; ++i)
        c.names.append(QStringLiteral("Karta %1.krt").arg(i, 6, 10, QChar(u'0')));
    if (QFileInfo::exists(root + QStringLiteral("/.complete")))
        return c;
    QDir().mkpath(c.folder);
    QDir().mkpath(c.text);
    czechWords();
    const int threads = std::max(1, QThread::idealThreadCount());
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&c, t, threads] {
            for (int i = t; i < CardCount; i += threads)
                writeCard(c, i);
        });
    for (std::thread& w : workers)
        w.join();
    QFile done(root + QStringLiteral("/.complete"));
    done.open(QIODevice::WriteOnly);
    return c;
}

double seconds(const std::function<void()>& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e9;
}

void grep(const Corpus& c, const QString& word)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("grep"), {QStringLiteral("-ril"), word, c.text});
    p.waitForFinished(-1);
}

// The main window as the search window sees it: the corpus listed, no card open.
class ListedCorpus final : public SearchDesk {
public:
    explicit ListedCorpus(QStringList names) : m_names(std::move(names)) {}
    QStringList ListedNames() const override { return m_names; }
    QString openCardFileName() const override { return {}; }
    void openListedCard(const QString&) override {}
    void goToTableRow(int) override {}
    void selectNotesRange(qsizetype, qsizetype) override {}
    QStringList openCardRows() const override { return {}; }
    QString openCardNotes() const override { return {}; }

private:
    QStringList m_names;
};

// Counts the paint events of a widget, so that a step can run the event loop until it is repainted.
class PaintCount final : public QObject {
public:
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// From a key event until `done` holds; milliseconds of wall time, since the search answers from a
// thread of its own.
double keystrokeMs(QWidget* target, QChar letter, const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(letter));
    QApplication::sendEvent(target, &press);
    while (!done())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return double(timer.nsecsElapsed()) / 1e6;
}

void waitUntil(const std::function<bool()>& condition)
{
    while (!condition())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The cards of 16 M characters of notes, the rare word only at their end, far from any excerpt's
// reach of the start; written once beside the corpus.
QStringList hugeCards(const Corpus& c)
{
    QStringList names;
    QString notes;
    for (int i = 0; i < 8; ++i) {
        const QString name = QStringLiteral("Velká %1").arg(i);
        names.append(name + QStringLiteral(".krt"));
        const QString path = c.folder + names.last();
        if (QFileInfo::exists(path))
            continue;
        if (notes.isEmpty())
            notes = LargeCardNotes((qsizetype(16) << 20) - 16) + u' ' + RareWord;
        const QByteArray table = FormatTable({QStringLiteral("druh=velká")});
        const QByteArray notesBytes = FormatNotes(notes);
        int error = 0;
        const QString part = path + QStringLiteral(".part");
        zip_t* zip = zip_open(QFile::encodeName(part).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        addMember(zip, (name + QStringLiteral(".tbl")).toUtf8().constData(), table);
        addMember(zip, (name + QStringLiteral(".txt")).toUtf8().constData(), notesBytes);
        zip_close(zip);
        QFile::rename(part, path);
    }
    return names;
}

// A prefix typed, answered by SQLite alone from the program's own index file: the MATCH stepped
// through every row id, nothing else. Milliseconds.
double sqliteAloneMs(sqlite3* db, const QString& prefix)
{
    const QByteArray expression = MatchExpression(ParseSearchQuery(prefix)).toUtf8();
    QElapsedTimer t;
    t.start();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT rowid FROM words WHERE words MATCH ?1", -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, expression.constData(), int(expression.size()), SQLITE_STATIC);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return double(t.nsecsElapsed()) / 1e6;
}

struct Typing {
    std::vector<double> perLetter; // medians of rounds
    std::vector<double> alone;     // the same prefixes by SQLite alone, taking turns with them
    double worst = 0;              // median of the rounds' worst
    qsizetype rowsLast = 0;
};

// Types the rare word into the search window over the listed cards, letter by letter, each from the
// key to the list repainted with the excerpts of the rows it shows; each letter then by SQLite alone.
Typing typeRareWord(const Corpus& c, const QStringList& listed, const QString& indexPath, int rounds)
{
    ResetAppState(c.root);
    ListedCorpus desk(listed);
    TSearchForm form(nullptr, &desk);
    auto* service = form.findChild<SearchService*>();
    auto* edit = form.findChild<QLineEdit*>(QStringLiteral("Edit1"));
    auto* view = form.findChild<QTreeView*>(QStringLiteral("ListView1"));
    bool complete = false;
    QObject::connect(service, &SearchService::progress,
                     [&](qsizetype done, qsizetype total) { complete = done == total; });
    // The list is painted whole once a paint follows the excerpts' coming.
    PaintCount paints(view->viewport());
    quint64 described = 0;
    int paintsBefore = 0;
    QObject::connect(service, &SearchService::described, [&] {
        ++described;
        paintsBefore = paints.count;
    });
    form.show();
    waitUntil([&] { return complete; });
    // The results follow the index a moment after it changed: that moment is let pass first.
    auto* rerun = form.findChild<QTimer*>();
    waitUntil([&] { return !rerun->isActive(); });
    QApplication::processEvents();

    Typing typing;
    std::vector<std::vector<double>> letters(size_t(RareWord.size())), alone(letters.size());
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(indexPath).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::vector<double> worst;
    for (int round = 0; round < rounds; ++round) {
        edit->clear();
        double longest = 0;
        for (qsizetype k = 0; k < RareWord.size(); ++k) {
            const quint64 asked = described;
            const double ms =
                keystrokeMs(edit, RareWord[k], [&] { return described > asked && paints.count > paintsBefore; });
            letters[size_t(k)].push_back(ms);
            alone[size_t(k)].push_back(sqliteAloneMs(db, RareWord.left(k + 1)));
            longest = std::max(longest, ms);
        }
        worst.push_back(longest);
    }
    sqlite3_close(db);
    for (size_t k = 0; k < letters.size(); ++k) {
        typing.perLetter.push_back(Median(letters[k]));
        typing.alone.push_back(Median(alone[k]));
    }
    typing.worst = Median(worst);
    typing.rowsLast = view->model()->rowCount();
    return typing;
}

void keystrokes(const Corpus& c, const QString& indexPath)
{
    const Typing typing = typeRareWord(c, c.names, indexPath, 7);
    const std::vector<double>& alone = typing.alone;
    double ours = 0, theirs = 0;
    QString each;
    for (size_t k = 0; k < alone.size(); ++k) {
        ours += typing.perLetter[k];
        theirs += alone[k];
        each += QStringLiteral(" %1/%2").arg(typing.perLetter[k], 0, 'f', 1).arg(alone[k], 0, 'f', 1);
    }
    std::printf("search keystroke: key to painted list, against SQLite alone, ms per letter:%s\n", qPrintable(each));
    std::printf("search keystroke: worst %.1f ms (%lld results last)\n", typing.worst, qlonglong(typing.rowsLast));
    std::printf("ratio search keystroke: %.2f\n", ours / theirs);

    QStringList listed = hugeCards(c);
    listed += c.names;
    const Typing huge = typeRareWord(c, listed, indexPath, 3);
    std::printf("search keystroke, 8 cards of 16 M characters of notes first: worst %.1f ms (SQLite alone at most "
                "%.1f ms)\n",
                huge.worst, *std::max_element(huge.alone.begin(), huge.alone.end()));
}

// A plain FTS5 table of the same texts, its content stored, as one would make it without this
// program: each card read with the same card reader, on one thread, its texts written as they are
// in one transaction.
double plainBuild(const Corpus& c, const QString& path)
{
    return seconds([&] {
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        sqlite3_exec(db,
                     "CREATE VIRTUAL TABLE t USING fts5(name, tbl, notes, tokenize='unicode61 remove_diacritics 2');"
                     "BEGIN",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t(name, tbl, notes) VALUES(?1, ?2, ?3)", -1, &insert, nullptr);
        for (const QString& fileName : c.names) {
            CardTexts texts;
            try {
                texts = ReadCardTexts(c.folder + fileName);
            } catch (...) {
                continue;
            }
            const QByteArray name = fileName.chopped(4).toUtf8();
            const QByteArray rows = texts.table.join(u'\n').toUtf8();
            const QByteArray notes = texts.notes.toUtf8();
            sqlite3_bind_text(insert, 1, name.constData(), int(name.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, rows.constData(), int(rows.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 3, notes.constData(), int(notes.size()), SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    });
}

qint64 fileWithLog(const QString& path)
{
    return QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
}

} // namespace

int main(int argc, char** argv)
{
    UseOffscreenUnlessChosen();
    // Each figure as soon as it is known, also into a file: the whole run takes minutes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The index of the corpus where the program looks for it, in a cache folder beside the corpus.
    qputenv("XDG_CACHE_HOME", KT_BENCH_CORPUS "/cache");
    QApplication app(argc, argv);
    ResetAppState(QDir::tempPath() + u'/');
    const Corpus c = makeCorpus(QStringLiteral(KT_BENCH_CORPUS "/search100k"));
    const QString indexPath = SearchIndex::IndexPathFor(c.root);
    const bool fresh = !QFileInfo::exists(indexPath);

    SearchIndex index(c.folder, indexPath);
    index.setListed(c.names);
    const double build = seconds([&] {
        while (index.syncStep(SearchIndex::StepBudget)) {
        }
    });
    if (fresh)
        std::printf("index built in %.1f s\n", build);
    std::printf("index size: %.1f MB (%d cards)\n", double(QFileInfo(indexPath).size()) / 1e6, CardCount);

    for (const QString& word : {RareWord, Prefix}) {
        std::vector<double> ours, theirs;
        grep(c, word); // warm
        for (int round = 0; round < 5; ++round) {
            SearchAnswer answer;
            ours.push_back(seconds([&] { answer = index.search(ParseSearchQuery(word), 1000); }));
            theirs.push_back(seconds([&] { grep(c, word); }));
            if (round == 0)
                std::printf("search %s: %lld cards, %lld shown\n", qPrintable(word), qlonglong(answer.total),
                            qlonglong(answer.fileNames.size()));
        }
        std::printf("search %s: ours %.4f s, grep %.4f s\n", qPrintable(word), Median(ours), Median(theirs));
        std::printf("ratio search %d %s: %.4f\n", CardCount, word == RareWord ? "word" : "prefix",
                    Median(ours) / Median(theirs));
    }

    keystrokes(c, indexPath);
    // The builds that follow take minutes; a change to the typing is measured without them.
    if (qEnvironmentVariableIsSet("KT_BENCH_KEYSTROKES_ONLY"))
        return 0;

    // The whole index anew, against only reading every card and against a plain FTS5 build of the
    // same texts, taking turns: the load of the machine, which others share, then falls on all alike.
    std::vector<double> reads, wholes, plains;
    double ourBytes = 0, plainBytes = 0;
    for (int round = 0; round < 3; ++round) {
        reads.push_back(seconds([&] {
            for (const QString& name : c.names) {
                try {
                    ReadCardTexts(c.folder + name);
                } catch (...) {
                }
            }
        }));
        QTemporaryDir tmp;
        const QString ours = tmp.path() + QStringLiteral("/anew.sqlite");
        {
            SearchIndex anew(c.folder, ours);
            anew.setListed(c.names);
            wholes.push_back(seconds([&] {
                while (anew.syncStep(SearchIndex::StepBudget)) {
                }
            }));
        }
        const QString plain = tmp.path() + QStringLiteral("/plain.sqlite");
        plains.push_back(plainBuild(c, plain));
        ourBytes = double(fileWithLog(ours));
        plainBytes = double(fileWithLog(plain));
    }
    std::printf("index 100000: ours %.2f s, reading the cards %.2f s, plain FTS5 %.2f s, medians of %zu\n",
                Median(wholes), Median(reads), Median(plains), reads.size());
    std::printf("index size: ours %.1f MB with its log, plain FTS5 %.1f MB\n", ourBytes / 1e6, plainBytes / 1e6);
    std::printf("ratio index %d: %.2f\n", CardCount, Median(wholes) / Median(reads));
    std::printf("ratio index raw: %.2f\n", Median(wholes) / Median(plains));
    std::printf("ratio index size: %.2f\n", ourBytes / plainBytes);
    return 0;
}

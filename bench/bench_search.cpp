// The search over 100,000 ordinary cards. Prints "ratio search 100000 word: x" and "ratio search
// 100000 prefix: x" (a search to at most 1,000 sorted names with their excerpts, against grep -ril
// over the same text as UTF-8 files, warm); "ratio search keystroke: x" (typing a ten-letter word
// into the search window, from each key event to the result list repainted, the worst keystroke
// against one at the end of the large card's notes until repainted); and "ratio index 100000: x"
// (building the whole index, against reading and inflating every card with the card reader). The
// corpus and its complete index are written once under the build folder and reused.
#include "BenchSupport.h"

#include "app/AppState.h"
#include "app/UiFont.h"
#include "cards/CardArchive.h"
#include "cards/SearchDesk.h"
#include "cards/SearchIndex.h"
#include "cards/SearchQuery.h"
#include "cards/SearchService.h"
#include "cards/Unit8.h"
#include "editor/NotesEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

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

// From a key event to the widget repainted after `ready` holds; milliseconds of wall time, since
// the search answers from a thread of its own.
double keystrokeMs(QWidget* target, QWidget* painted, QChar letter, const std::function<bool()>& ready)
{
    PaintCount paints(painted);
    QElapsedTimer timer;
    timer.start();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(letter));
    QApplication::sendEvent(target, &press);
    int before = -1;
    for (;;) {
        if (before < 0 && ready())
            before = paints.count;
        if (before >= 0 && paints.count > before)
            break;
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

void waitUntil(const std::function<bool()>& condition)
{
    while (!condition())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The worst keystroke of typing the rare word into the search window, against a keystroke at the
// end of the large card's notes (1 MB, as the other benchmarks have it), medians of rounds.
void keystrokes(const Corpus& c)
{
    ResetAppState(c.root);
    ListedCorpus desk(c.names);
    TSearchForm form(nullptr, &desk);
    auto* service = form.findChild<SearchService*>();
    bool complete = false;
    QObject::connect(service, &SearchService::progress, [&](qsizetype done, qsizetype total) {
        complete = done == total;
    });
    quint64 answers = 0;
    QObject::connect(service, &SearchService::answered, [&] { ++answers; });
    form.show();
    waitUntil([&] { return complete; });
    // The results follow the index a moment after it changed: that moment is let pass first.
    auto* rerun = form.findChild<QTimer*>();
    waitUntil([&] { return !rerun->isActive(); });

    NotesEdit notes;
    notes.setFont(UiFont(13));
    notes.resize(281, 233);
    notes.setText(LargeCardNotes(1024 * 1024));
    notes.show();
    notes.moveCursor(QTextCursor::End);
    QApplication::processEvents();

    std::vector<double> worst, inNotes;
    for (int round = 0; round < 7; ++round) {
        form.Edit1->clear();
        double longest = 0;
        for (QChar letter : RareWord) {
            const quint64 asked = answers;
            longest = std::max(longest, keystrokeMs(form.Edit1, form.ListView1->viewport(), letter,
                                                    [&] { return answers > asked; }));
        }
        worst.push_back(longest);
        for (int k = 0; k < 10; ++k)
            inNotes.push_back(keystrokeMs(&notes, notes.viewport(), u'x', [] { return true; }));
    }
    std::printf("search keystroke: worst %.1f ms, in the large card's notes %.1f ms (%lld results last)\n",
                Median(worst), Median(inNotes), qlonglong(form.ListView1->topLevelItemCount()));
    std::printf("ratio search keystroke: %.2f\n", Median(worst) / Median(inNotes));
}

} // namespace

int main(int argc, char** argv)
{
    UseOffscreenUnlessChosen();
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
                            qlonglong(answer.hits.size()));
        }
        std::printf("search %s: ours %.4f s, grep %.4f s\n", qPrintable(word), Median(ours), Median(theirs));
        std::printf("ratio search %d %s: %.4f\n", CardCount, word == RareWord ? "word" : "prefix",
                    Median(ours) / Median(theirs));
    }

    keystrokes(c);

    // The whole index anew, against only reading every card, taking turns: the load of the machine,
    // which others share, then falls on both alike.
    std::vector<double> reads, wholes;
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
        SearchIndex anew(c.folder, tmp.path() + QStringLiteral("/anew.sqlite"));
        anew.setListed(c.names);
        wholes.push_back(seconds([&] {
            while (anew.syncStep(SearchIndex::StepBudget)) {
            }
        }));
    }
    std::printf("index 100000: ours %.2f s, reading the cards %.2f s, medians of %zu\n", Median(wholes), Median(reads),
                reads.size());
    std::printf("ratio index %d: %.2f\n", CardCount, Median(wholes) / Median(reads));
    return 0;
}

// The search over 100,000 ordinary cards. Prints "ratio search 100000 word: x" and "ratio search
// 100000 prefix: x" (a search to at most 1,000 sorted names with their excerpts, against grep -ril
// over the same text as UTF-8 files, warm), and "ratio index 100000: x" (building the whole index,
// against reading and inflating every card with the card reader). The corpus and its complete index
// are written once under the build folder and reused.
#include "BenchSupport.h"

#include "app/AppState.h"
#include "cards/CardArchive.h"
#include "cards/SearchIndex.h"
#include "cards/SearchQuery.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <zip.h>

#include <cstdio>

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

// 10 rows and 500 characters of notes a card; written once, without syncing each file.
Corpus makeCorpus(const QString& root)
{
    Corpus c{root, root + QStringLiteral("/FILES/"), root + QStringLiteral("/text/"), {}};
    for (int i = 0; i < CardCount; ++i)
        c.names.append(QStringLiteral("Karta %1.krt").arg(i, 6, 10, QChar(u'0')));
    if (QFileInfo::exists(root + QStringLiteral("/.complete")))
        return c;
    QDir(root).removeRecursively();
    QDir().mkpath(c.folder);
    QDir().mkpath(c.text);
    QRandomGenerator gen(19);
    for (int i = 0; i < CardCount; ++i) {
        const QString name = c.names[i].chopped(4);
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
        QFile out(c.text + name + QStringLiteral(".txt"));
        if (out.open(QIODevice::WriteOnly))
            out.write((name + u'\n' + rows.join(u'\n') + u'\n' + notes).toUtf8());
    }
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ResetAppState(QDir::tempPath() + u'/');
    const Corpus c = makeCorpus(QStringLiteral(KT_BENCH_CORPUS "/search100k"));
    const QString indexPath = c.root + QStringLiteral("/index.sqlite");
    const bool fresh = !QFileInfo::exists(indexPath);

    SearchIndex index(c.folder, indexPath);
    index.setListed(c.names);
    const double build = seconds([&] {
        while (index.syncStep(100000)) {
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

    // The whole index anew, against only reading every card.
    const double read = seconds([&] {
        for (const QString& name : c.names) {
            try {
                ReadCardTexts(c.folder + name);
            } catch (...) {
            }
        }
    });
    QTemporaryDir tmp;
    SearchIndex anew(c.folder, tmp.path() + QStringLiteral("/anew.sqlite"));
    anew.setListed(c.names);
    const double whole = seconds([&] {
        while (anew.syncStep(100000)) {
        }
    });
    std::printf("index 100000: ours %.2f s, reading the cards %.2f s\n", whole, read);
    std::printf("ratio index %d: %.2f\n", CardCount, whole / read);
    return 0;
}

// Finding cards by what they hold: the folding, the query, the index on disk and the window.
#include "app/AppError.h"
#include "app/AppState.h"
#include "app/Codec.h"
#include "cards/CardArchive.h"
#include "cards/CardList.h"
#include "cards/CardName.h"
#include "cards/NotesText.h"
#include "cards/PlatformFs.h"
#include "cards/SearchIndex.h"
#include "cards/SearchQuery.h"
#include "cards/TableText.h"
#include "cards/TextFold.h"
#include "cards/Unit8.h"
#include "editor/FileListBox.h"
#include "editor/KeyValueGrid.h"
#include "editor/NotesEdit.h"
#include "editor/Unit1.h"
#include "tests/support/AppFixture.h"
#include "tests/support/MainWindow.h"
#include "tests/support/WindowControl.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTreeView>

#include <sqlite3.h>

#ifndef Q_OS_WIN
#include <cstdio>
#include <unistd.h>
#endif

namespace {

// A test card before it is packed. The name carries no extension and also becomes the stem of the
// two packed entries, and each item of the table is one "key=value" line.
struct Card {
    QString name;
    QStringList table;
    QString notes; // CR LF between lines
};

// Writes a card file as the program saves one.
void writeCard(const QString& folder, const Card& card, quint32 level = 2)
{
    QTemporaryDir work;
    const QString table = work.path() + u'/' + card.name + QStringLiteral(".tbl");
    const QString notes = work.path() + u'/' + card.name + QStringLiteral(".txt");
    WriteTableFile(table, card.table);
    WriteNotesFile(notes, card.notes);
    PackCard({{table, card.name + QStringLiteral(".tbl")}, {notes, card.name + QStringLiteral(".txt")}}, level,
             folder + card.name + QStringLiteral(".krt"));
}

// The cards shared by the tests that only read. The expected results depend on the whole set:
// "nov" must begin words in exactly two cards, and "novak", "telefon" and "vedouci" must each hit
// just one. Before adding a card, check that none of its words begins with a query used below.
QList<Card> smallCards()
{
    return {
        {u"Novák"_qs, {u"jméno=Jan"_qs, u"telefon=123"_qs}, u"Používateľ systému\r\nvedoucí"_qs},
        {u"Novotný"_qs, {u"barva=modrá"_qs}, u"červený šípek"_qs},
        {u"Łódź"_qs, {}, u"město"_qs},
        {u"Vrt"_qs, {u"Đuro=Straße"_qs}, QString()},
        {u"Poznámka"_qs, {u"klíč=hodnota"_qs}, u"Nota bene: AND NOT OR * - konec"_qs},
        {u"Šípková Růženka"_qs, {u"pohádka=ano"_qs}, u"spí sto let"_qs},
        {u"Prázdná"_qs, {}, QString()},
        {u"Č-12"_qs, {u"výrobek=šroub M8"_qs}, u"balení po 100 kusech"_qs},
    };
}

// The index is told of cards by file name, extension included, while found() gives back bare card
// names.
QStringList fileNames(const QList<Card>& cards)
{
    QStringList names;
    for (const Card& c : cards)
        names.append(c.name + QStringLiteral(".krt"));
    return names;
}

// Small steps by default, so that the index is brought up to date over many of them.
void syncAll(SearchIndex& index, int budget = 50)
{
    // syncStep() returns true while work is left. The cap ends the loop if that never changes, so
    // that a sync that cannot finish shows up as a failed comparison and not as a hang.
    int steps = 0;
    while (index.syncStep(budget) && ++steps < 100000) {
    }
}

// Everything in the index file itself, then every page but the first overwritten, as a failing
// disk or a stray write would.
bool damagePages(const QString& path)
{
    sqlite3* db = nullptr;
    bool done = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
                sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    QFile f(path);
    const qint64 page = 16384;
    done = done && f.open(QIODevice::ReadWrite) && f.size() > 3 * page && f.seek(page);
    return done && f.write(QByteArray(f.size() - page, '\x5a')) == f.size() - page;
}

QStringList found(SearchIndex& index, const QString& query)
{
    QStringList names;
    for (const QString& fileName : index.search(ParseSearchQuery(query), 1000).fileNames)
        names.append(CardNameOf(fileName));
    return names;
}

} // namespace

class tst_search final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void fold_data();
    void fold();
    void foldEveryLetter();
    void matchExpressionIsAlwaysValid_data();
    void matchExpressionIsAlwaysValid();
    void query_data();
    void query();
    void joinedAndPastedWords_data();
    void joinedAndPastedWords();
    void longQueryIsCutAndSaysSo();
    void whereTheMatchIs_data();
    void whereTheMatchIs();
    void moreThanTheLimit();
    void longNotesExcerptNearTheMatch_data();
    void longNotesExcerptNearTheMatch();
    void changedWhileNotRunning();
    void sameSizeAndTimeStillChanged();
    void twoCopiesShareTheIndex();
    void damagedIndexIsRebuilt_data();
    void damagedIndexIsRebuilt();
    void damagedWhileRunning();
    void damagedUnderSeveralCopies();
    void logEmptiedAfterARun();
    void noWritableCache();
    void hostileCardMatchesByName();
    void nameNotUtf8IsFoundByIt();
    void menuItemOpensWindow();
    void openingResultSelectsMatch();
    void openingResultOfNameNotUtf8();
    void resultsFollowSaveAndDelete();
    void openingResultFollowsUnsavedEdits();
    void cardChangedOutsideIsIndexedAgain();

private:
    QTemporaryDir m_dir;
    // Ends in a slash, as writeCard() needs.
    QString m_folder;
    QString m_indexPath;
};

void tst_search::initTestCase()
{
    // PackCard records its writer in the application state.
    ResetAppState(m_dir.path() + u'/');
    m_folder = m_dir.path() + QStringLiteral("/FILES/");
    QDir().mkpath(m_folder);
    for (const Card& c : smallCards())
        writeCard(m_folder, c);
}

void tst_search::init()
{
    // Qt Test calls init() before each data row as well, so the counter gives every row a path not
    // used before: index1.sqlite, index2.sqlite and so on. The cache folder itself is not made
    // here, which leaves that to SearchIndex or to a test that plants a file in it.
    static int n = 0;
    m_indexPath = m_dir.path() + QStringLiteral("/cache/index%1.sqlite").arg(++n);
}

void tst_search::fold_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folded");
    QTest::newRow("case and carons") << u"ŠÍPEK šípek"_qs << u"sipek sipek"_qs;
    QTest::newRow("czech") << u"ČĎĚŇŘŤŮŽ čďěňřťůž"_qs << u"cdenrtuz cdenrtuz"_qs;
    QTest::newRow("slovak") << u"ĽĹŔÄÔ ľĺŕäô"_qs << u"llrao llrao"_qs;
    QTest::newRow("polish") << u"ŁĄĘŚŹŻĆŃÓ łąęśźżćńó"_qs << u"laeszzcno laeszzcno"_qs;
    QTest::newRow("no decomposition") << u"Đđ ß Straße"_qs << u"dd ss strasse"_qs;
    QTest::newRow("hungarian, romanian") << u"ŐŰ őű ŞŢĂÂÎ şţăâî"_qs << u"ou ou staai staai"_qs;
    QTest::newRow("punctuation kept") << u"a-b, c!"_qs << u"a-b, c!"_qs;
    QTest::newRow("capital sharp s") << u"STRAẞE"_qs << u"strasse"_qs;
    QTest::newRow("decomposed, as pasted from a Mac") << u"dvor\u030Ca\u0301k"_qs << u"dvorak"_qs;
    QTest::newRow("decomposition of a decomposition") << u"ǖ Ǘ ệ"_qs << u"u u e"_qs;
    QTest::newRow("invisible characters") << u"pra\u00ADha za\u200Bvod \uFEFFkon\u200Dec"_qs << u"praha zavod konec"_qs;
}

void tst_search::fold()
{
    QFETCH(QString, text);
    QFETCH(QString, folded);
    QCOMPARE(FoldText(text), folded);
}

// Every letter of a case Windows-1250 can hold folds to plain lower-case letters; µ is a sign, not a Latin letter.
void tst_search::foldEveryLetter()
{
    // Each byte is decoded on its own. Bytes that give no single character, or one without case,
    // such as a sign, are passed over.
    for (int b = 0x41; b <= 0xFF; ++b) {
        const QString c = fromCp1250(QByteArray(1, char(b)));
        if (c.size() != 1 || !(c[0].isUpper() || c[0].isLower()) || c[0] == QChar(0xB5))
            continue;
        const QString f = FoldText(c);
        // Needed besides the loop below, which would accept a letter folded to nothing without
        // checking anything.
        QVERIFY2(!f.isEmpty(), qPrintable(c));
        for (QChar ch : f)
            QVERIFY2(ch >= u'a' && ch <= u'z', qPrintable(c + u" → "_qs + f));
    }
}

// Input that means something to the FTS5 query language: operators, prefix stars, column filters,
// brackets and unpaired quotes. Each query is also the name of its row.
void tst_search::matchExpressionIsAlwaysValid_data()
{
    QTest::addColumn<QString>("query");
    for (const char16_t* q : {u"AND", u"NOT x", u"a OR b", u"*", u"-", u"\"", u"\"\"", u"a\"b\"c\"d", u"NEAR(a b)",
                              u"col:value", u"^start", u"(a", u"a)", u"'x'", u"\\", u"+a +b", u"{a b}:c", u"a*b"})
        QTest::newRow(QString::fromUtf16(q).toUtf8().constData()) << QString::fromUtf16(q);
}

// Lets SQLite itself judge the expression made from the user's text, by running it against an
// empty full-text table. What a query finds is checked in query().
void tst_search::matchExpressionIsAlwaysValid()
{
    QFETCH(QString, query);
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(":memory:", &db), SQLITE_OK);
    // The only column is called a, so a query such as "col:value" passed through as a column
    // filter would fail here for want of that column.
    QCOMPARE(sqlite3_exec(db, "CREATE VIRTUAL TABLE w USING fts5(a, content='', tokenize='ascii')", nullptr, nullptr,
                          nullptr),
             SQLITE_OK);
    const QString expression = MatchExpression(ParseSearchQuery(query));
    // A query without a searchable word, such as a lone star, may give an empty expression; there
    // is then nothing to run.
    if (!expression.isEmpty()) {
        sqlite3_stmt* stmt = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, "SELECT rowid FROM w WHERE w MATCH ?1", -1, &stmt, nullptr), SQLITE_OK);
        const QByteArray utf8 = expression.toUtf8();
        sqlite3_bind_text(stmt, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        // The expression is a bound value, so FTS5 parses it only when the statement is stepped,
        // not when it is prepared. The table has no rows, so a valid expression ends at once with
        // SQLITE_DONE and a syntax error gives an error code.
        const int rc = sqlite3_step(stmt);
        QVERIFY2(rc == SQLITE_DONE, qPrintable(expression + u" → "_qs + QString::fromUtf8(sqlite3_errmsg(db))));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
}

void tst_search::query_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected"); // in the list's order
    auto row = [](const char* name, const QString& q, const QStringList& e) { QTest::newRow(name) << q << e; };
    row("lower, no accents", u"sipek"_qs, {u"Novotný"_qs});
    row("upper with accents", u"ŠÍPEK"_qs, {u"Novotný"_qs});
    row("prefix in notes and name", u"SÍP"_qs, {u"Novotný"_qs, u"Šípková Růženka"_qs});
    row("accents ignored", u"cerveny"_qs, {u"Novotný"_qs});
    row("slovak in notes", u"pouzivatel"_qs, {u"Novák"_qs});
    row("name", u"Novak"_qs, {u"Novák"_qs});
    row("prefix", u"Nov"_qs, {u"Novák"_qs, u"Novotný"_qs});
    row("not inside a word", u"otny"_qs, {});
    row("l with stroke", u"lodz"_qs, {u"Łódź"_qs});
    row("d with stroke, key", u"duro"_qs, {u"Vrt"_qs});
    row("sharp s, value", u"STRASSE"_qs, {u"Vrt"_qs});
    row("key", u"klic"_qs, {u"Poznámka"_qs});
    row("value", u"hodnota"_qs, {u"Poznámka"_qs});
    row("two words anywhere", u"jan vedouci"_qs, {u"Novák"_qs});
    row("two words any order", u"systemu novak"_qs, {u"Novák"_qs});
    row("one word missing", u"jan sipek"_qs, {});
    row("phrase", u"\"červený šípek\""_qs, {u"Novotný"_qs});
    row("phrase in the wrong order", u"\"šípek červený\""_qs, {});
    row("unclosed quote", u"\"cerveny sip"_qs, {u"Novotný"_qs});
    // What is typed together is a phrase of its parts, in their order.
    row("punctuation joins a phrase", u"červený,šípek!"_qs, {u"Novotný"_qs});
    row("joined words in the wrong order", u"šípek,červený!"_qs, {});
    row("hyphenated name", u"č-12"_qs, {u"Č-12"_qs});
    row("punctuation in card", u"c 12"_qs, {u"Č-12"_qs});
    row("FTS words literal", u"AND NOT"_qs, {u"Poznámka"_qs});
    row("OR is a word", u"sipek OR novak"_qs, {});
    row("operators only", u"* - \" ( )"_qs, {});
    row("characters no card holds", u"日本 ☃"_qs, {});
    row("empty", QString(), {});
    row("digits", u"M8 100"_qs, {u"Č-12"_qs});
}

void tst_search::query()
{
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    // Built for the first row and kept for the others, so the cards are indexed once. It stays on
    // the first row's index file although init() gives each row a new path.
    static SearchIndex* index = nullptr;
    if (!index) {
        index = new SearchIndex(m_folder, m_indexPath);
        // The list's order, not the order written.
        index->setListed(SortCardNames(fileNames(smallCards())));
        syncAll(*index);
    }
    QCOMPARE(found(*index, query), expected);
}

void tst_search::joinedAndPastedWords_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");
    const QString adresa = u"Adresa"_qs;
    const QString jinde = u"Rozházená"_qs;
    const QString mekka = u"Měkká"_qs;
    QTest::newRow("date") << u"12.3.2024"_qs << QStringList{adresa};
    QTest::newRow("address") << u"jan.novak@seznam.cz"_qs << QStringList{adresa};
    QTest::newRow("formula") << u"a+b=c"_qs << QStringList{adresa};
    QTest::newRow("degrees") << u"25°C"_qs << QStringList{adresa};
    QTest::newRow("hyphen") << u"e-mail"_qs << QStringList{adresa};
    QTest::newRow("phrase within one row only") << u"\"praha ulice\""_qs << QStringList{jinde};
    QTest::newRow("phrase within one row, key and value") << u"\"ulice brnenska\""_qs << QStringList{adresa};
    QTest::newRow("decomposed query") << u"dvor\u030Ca\u0301k"_qs << QStringList{adresa};
    QTest::newRow("soft hyphen in the card") << u"praha"_qs << QStringList{adresa, jinde, mekka};
    QTest::newRow("soft hyphen in the query") << u"pra\u00ADha"_qs << QStringList{adresa, jinde, mekka};
    QTest::newRow("zero-width space in the query") << u"pra\u200Bha"_qs << QStringList{adresa, jinde, mekka};
}

void tst_search::joinedAndPastedWords()
{
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    static QTemporaryDir* dir = nullptr;
    static SearchIndex* index = nullptr;
    if (!index) {
        dir = new QTemporaryDir;
        const QString folder = dir->path() + u'/';
        const QList<Card> cards = {
            {u"Adresa"_qs,
             {u"Město=Praha"_qs, u"Ulice=Brněnská"_qs},
             u"Schůzka 12.3.2024, psát na jan.novak@seznam.cz; venku 25°C; vzorec a+b=c; poslat e-mail\r\n"
             u"skladatel Dvořák"_qs},
            {u"Rozházená"_qs,
             {},
             u"3. 12. 2024 Jan Novák píše přes seznam, doména .cz; 25 stupňů C; c=b+a; mail pro e; Praha ulice"_qs},
            {u"Měkká"_qs, {}, u"Pra\u00ADha je hlavní město"_qs},
        };
        for (const Card& c : cards)
            writeCard(folder, c);
        index = new SearchIndex(folder, m_indexPath);
        index->setListed(fileNames(cards));
        syncAll(*index);
    }
    QStringList names = found(*index, query);
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(names, expected);
}

void tst_search::longQueryIsCutAndSaysSo()
{
    const SearchQuery words = ParseSearchQuery(QStringList(65, u"praha"_qs).join(u' ') + u" dvořák"_qs);
    QVERIFY(words.wordsCut);
    QVERIFY(!words.charsCut);
    QCOMPARE(words.phrases.size(), 64);
    const SearchQuery chars = ParseSearchQuery(QString(5000, u'a'));
    QVERIFY(chars.charsCut);
    const SearchQuery fine = ParseSearchQuery(QStringList(64, u"praha"_qs).join(u' '));
    QVERIFY(!fine.wordsCut && !fine.charsCut);
}

void tst_search::whereTheMatchIs_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("place");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("excerpt");
    QTest::newRow("name") << u"novak"_qs << int(SearchPlace::Name) << -1 << -1 << 0 << u"<b>Novák</b>"_qs;
    QTest::newRow("table row") << u"telefon"_qs << int(SearchPlace::Table) << 1 << -1 << 0 << u"<b>telefon</b>: 123"_qs;
    // A line break counts one character, as in the editor.
    QTest::newRow("notes second line") << u"vedouci"_qs << int(SearchPlace::Notes) << -1 << 19 << 7
                                       << u"Používateľ systému <b>vedoucí</b>"_qs;
    QTest::newRow("phrase") << u"\"sto l\""_qs << int(SearchPlace::Notes) << -1 << 4 << 7 << u"spí <b>sto let</b>"_qs;
}

void tst_search::whereTheMatchIs()
{
    QFETCH(QString, query);
    QFETCH(int, place);
    QFETCH(int, row);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QString, excerpt);
    SearchIndex index(m_folder, m_indexPath);
    index.setListed(fileNames(smallCards()));
    syncAll(index);
    const SearchQuery parsed = ParseSearchQuery(query);
    const SearchAnswer answer = index.search(parsed, 10);
    QCOMPARE(answer.fileNames.size(), 1);
    const QList<SearchHit> hits = index.describe(parsed, answer.fileNames);
    QCOMPARE(hits.size(), 1);
    const SearchHit& hit = hits.first();
    QCOMPARE(int(hit.place), place);
    QCOMPARE(hit.row, row);
    QCOMPARE(int(hit.start), start);
    QCOMPARE(int(hit.length), length);
    QCOMPARE(hit.excerpt, excerpt);
}

// Escaped text around the match, cut with an ellipsis; at most the limit of hits, the first in the list's
// order. The cards are indexed in one step, many of them read ahead at once: each keeps its own words.
void tst_search::moreThanTheLimit()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    QStringList names;
    for (int i = 0; i < 30; ++i) {
        const QString name = QStringLiteral("k%1").arg(i, 2, 10, QChar(u'0'));
        writeCard(folder, {name,
                           {QStringLiteral("číslo=c%1").arg(i, 2, 10, QChar(u'0'))},
                           QString(200, u'x') + QStringLiteral(" <b>&společný</b> ") + QString(200, u'y')});
        names.append(name + QStringLiteral(".krt"));
    }
    SearchIndex index(folder, m_indexPath);
    std::reverse(names.begin(), names.end());
    index.setListed(names);
    syncAll(index, SearchIndex::StepBudget);
    for (int i = 0; i < 30; ++i) {
        const QString number = QStringLiteral("%1").arg(i, 2, 10, QChar(u'0'));
        QCOMPARE(found(index, u'c' + number), QStringList{u'k' + number});
    }
    const SearchAnswer answer = index.search(ParseSearchQuery(u"spolecny"_qs), 5);
    QCOMPARE(answer.total, 30);
    QCOMPARE(answer.fileNames.size(), 5);
    QCOMPARE(answer.fileNames.first(), u"k29.krt"_qs);
    QCOMPARE(answer.fileNames.last(), u"k25.krt"_qs);
    const QList<SearchHit> hits = index.describe(ParseSearchQuery(u"spolecny"_qs), answer.fileNames);
    QCOMPARE(hits.size(), 5);
    QCOMPARE(hits.first().fileName, u"k29.krt"_qs);
    QCOMPARE(hits.first().excerpt,
             u"…&lt;b&gt;&amp;<b>společný</b>&lt;/b&gt; "_qs + QString(200, u'y').left(120 - 17) + u"…"_qs);
}

// Notes far longer than an excerpt: the match is found where it stands, however far in, its place
// counted as the editor counts it (a line break one character, a letter of several bytes one).
void tst_search::longNotesExcerptNearTheMatch_data()
{
    QTest::addColumn<qsizetype>("at");   // lines of filler before the match
    QTest::addColumn<QString>("before"); // the words before it on its line
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("match");
    QTest::newRow("first line") << qsizetype(0) << u"okno "_qs << u"pelargonie"_qs << u"Pelargónie"_qs;
    QTest::newRow("middle") << qsizetype(3000) << u"okno "_qs << u"pelargonie"_qs << u"Pelargónie"_qs;
    QTest::newRow("last line") << qsizetype(5999) << u"okno "_qs << u"pelargonie"_qs << u"Pelargónie"_qs;
    QTest::newRow("phrase") << qsizetype(4321) << u"okno "_qs << u"\"pelargonie na\""_qs << u"Pelargónie na"_qs;
    QTest::newRow("prefix") << qsizetype(2500) << u"okno "_qs << u"pelarg"_qs << u"Pelargónie"_qs;
    // A filler line is 48 bytes: the 86th line begins 16 bytes before the first 4 KB of the notes
    // end, which are looked at first. The match within them, ending at their end, cut by it in the
    // middle of a letter of two bytes, a phrase cut by it, and a match just after them.
    QTest::newRow("in the head") << qsizetype(84) << u"okno "_qs << u"pelarg"_qs << u"Pelargónie"_qs;
    QTest::newRow("ending with the head") << qsizetype(85) << u"okno "_qs << u"pelarg"_qs << u"Pelargónie"_qs;
    QTest::newRow("cut by the head") << qsizetype(85) << u"okno xx "_qs << u"pelarg"_qs << u"Pelargónie"_qs;
    QTest::newRow("cut inside a letter") << qsizetype(85) << u"okno xxx "_qs << u"pelarg"_qs << u"Pelargónie"_qs;
    QTest::newRow("phrase cut by the head")
        << qsizetype(85) << u"okno "_qs << u"\"pelargonie na\""_qs << u"Pelargónie na"_qs;
    QTest::newRow("after the head") << qsizetype(86) << u"okno "_qs << u"pelarg"_qs << u"Pelargónie"_qs;
}

void tst_search::longNotesExcerptNearTheMatch()
{
    QFETCH(qsizetype, at);
    QFETCH(QString, before);
    QFETCH(QString, query);
    QFETCH(QString, match);
    QStringList lines(6000, u"žluťoučký kůň € úpěl ďábelské ódy"_qs);
    lines[at] = before + u"Pelargónie na parapetu"_qs;
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    writeCard(folder, {u"Dlouhá"_qs, {u"klíč=hodnota"_qs}, lines.join(u"\r\n"_qs)});
    writeCard(folder, {u"Krátká"_qs, {}, u"okno Pelargónie na parapetu"_qs});
    SearchIndex index(folder, m_indexPath);
    index.setListed({u"Dlouhá.krt"_qs, u"Krátká.krt"_qs});
    syncAll(index, SearchIndex::StepBudget);
    const SearchQuery parsed = ParseSearchQuery(query);
    const SearchAnswer answer = index.search(parsed, 10);
    QCOMPARE(answer.fileNames, (QStringList{u"Dlouhá.krt"_qs, u"Krátká.krt"_qs}));
    const QList<SearchHit> hits = index.describe(parsed, answer.fileNames);
    QCOMPARE(hits.size(), 2);
    const QString notes = lines.join(u'\n');
    const SearchHit& hit = hits.first();
    QCOMPARE(hit.place, SearchPlace::Notes);
    QCOMPARE(notes.mid(hit.start, hit.length), match);
    QCOMPARE(hit.start, notes.indexOf(match));
    QVERIFY2(hit.excerpt.contains(u"<b>"_qs + match + u"</b> "_qs), qPrintable(hit.excerpt));
    QVERIFY2(hit.excerpt.contains(before + u"<b>"_qs), qPrintable(hit.excerpt));
    QCOMPARE(hit.excerpt.startsWith(u'…'), at > 0);
    // A short card beside it still reads its notes whole.
    QCOMPARE(hits.last().start, 5);
}

void tst_search::changedWhileNotRunning()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    writeCard(folder, {u"a"_qs, {}, u"staré slovo"_qs});
    writeCard(folder, {u"b"_qs, {}, u"zůstává"_qs});
    writeCard(folder, {u"c"_qs, {}, u"zmizí"_qs});
    {
        SearchIndex index(folder, m_indexPath);
        index.setListed({u"a.krt"_qs, u"b.krt"_qs, u"c.krt"_qs});
        syncAll(index);
        QCOMPARE(found(index, u"zmizi"_qs), QStringList{u"c"_qs});
    }
    writeCard(folder, {u"a"_qs, {}, u"nové slovo"_qs});
    {
        QFile a(folder + u"a.krt"_qs);
        QVERIFY(a.open(QIODevice::ReadWrite));
        QVERIFY(a.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    }
    writeCard(folder, {u"d"_qs, {}, u"přibyla"_qs});
    QVERIFY(QFile::remove(folder + u"c.krt"_qs));

    SearchIndex index(folder, m_indexPath);
    QVERIFY(!index.path().isEmpty());
    index.setListed({u"a.krt"_qs, u"b.krt"_qs, u"d.krt"_qs});
    syncAll(index);
    QCOMPARE(found(index, u"nove"_qs), QStringList{u"a"_qs});
    QCOMPARE(found(index, u"stare"_qs), QStringList{});
    QCOMPARE(found(index, u"zustava"_qs), QStringList{u"b"_qs});
    QCOMPARE(found(index, u"pribyla"_qs), QStringList{u"d"_qs});
    QCOMPARE(found(index, u"zmizi"_qs), QStringList{});
    QCOMPARE(found(index, u"slovo"_qs), QStringList{u"a"_qs});
}

// A restore that keeps the file's size and time: only its change time says it changed.
void tst_search::sameSizeAndTimeStillChanged()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    const QString path = folder + u"a.krt"_qs;
    // Stored without compression, two texts of one length make card files of one size.
    writeCard(folder, {u"a"_qs, {}, u"kocka"_qs}, 0);
    const qint64 size = QFileInfo(path).size();
    // A whole second, which setting it back gives exactly.
    const QDateTime time = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 60);
    const auto setTime = [&] {
        QFile a(path);
        return a.open(QIODevice::ReadWrite) && a.setFileTime(time, QFileDevice::FileModificationTime);
    };
    QVERIFY(setTime());
    SearchIndex index(folder, m_indexPath);
    index.setListed({u"a.krt"_qs});
    syncAll(index);
    QCOMPARE(found(index, u"kocka"_qs), QStringList{u"a"_qs});

    writeCard(folder, {u"a"_qs, {}, u"pesek"_qs}, 0);
    QVERIFY(setTime());
    QCOMPARE(QFileInfo(path).size(), size);
    QCOMPARE(QFileInfo(path).lastModified(), time);
    index.setListed({u"a.krt"_qs});
    syncAll(index);
    QCOMPARE(found(index, u"pesek"_qs), QStringList{u"a"_qs});
    QCOMPARE(found(index, u"kocka"_qs), QStringList{});
}

// Two copies of the program on one computer: each brings the shared file up to date in turn, the
// second after the first wrote what it also meant to write, and each finds what the other wrote.
void tst_search::twoCopiesShareTheIndex()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    writeCard(folder, {u"a"_qs, {}, u"první slovo"_qs});
    writeCard(folder, {u"b"_qs, {u"klíč=druhé"_qs}, QString()});
    const QStringList names{u"a.krt"_qs, u"b.krt"_qs};
    SearchIndex first(folder, m_indexPath);
    SearchIndex second(folder, m_indexPath);
    first.setListed(names);
    second.setListed(names);
    QCOMPARE(found(first, u"prvni"_qs), QStringList{}); // opens the file before the other writes it
    QCOMPARE(found(second, u"druhe"_qs), QStringList{});
    syncAll(first);
    syncAll(second);
    for (SearchIndex* index : {&first, &second}) {
        QVERIFY(!index->path().isEmpty());
        QCOMPARE(found(*index, u"prvni"_qs), QStringList{u"a"_qs});
        QCOMPARE(found(*index, u"druhe"_qs), QStringList{u"b"_qs});
    }
    writeCard(folder, {u"a"_qs, {}, u"třetí slovo"_qs});
    {
        QFile a(folder + u"a.krt"_qs);
        QVERIFY(a.open(QIODevice::ReadWrite));
        QVERIFY(a.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    }
    QVERIFY(first.refresh(u"a.krt"_qs));
    second.setListed(names);
    syncAll(second);
    QCOMPARE(found(second, u"treti"_qs), QStringList{u"a"_qs});
    QCOMPARE(found(second, u"prvni"_qs), QStringList{});
    QCOMPARE(found(first, u"treti slovo"_qs), QStringList{u"a"_qs});
}

void tst_search::damagedIndexIsRebuilt_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("sql"); // makes the file instead, when given
    QTest::addColumn<bool>("keptAside");
    QTest::newRow("garbage") << QByteArray(8192, 'x') << QByteArray() << true;
    QByteArray header("SQLite format 3\0", 16);
    QTest::newRow("damaged pages") << header + QByteArray(100000, '\xff') << QByteArray() << true;
    QTest::newRow("foreign database") << QByteArray()
                                      << QByteArray("CREATE TABLE other(x); INSERT INTO other VALUES(1)") << true;
    // Only a cache of an older make: nothing in it is worth a look.
    QTest::newRow("index of an earlier schema")
        << QByteArray() << QByteArray("PRAGMA application_id=1262572116; PRAGMA user_version=1; CREATE TABLE cards(x)")
        << false;
}

void tst_search::damagedIndexIsRebuilt()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, sql);
    QFETCH(bool, keptAside);
    QDir().mkpath(QFileInfo(m_indexPath).absolutePath());
    if (!sql.isEmpty()) {
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(m_indexPath).constData(), &db);
        QCOMPARE(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    } else {
        QFile f(m_indexPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    SearchIndex index(m_folder, m_indexPath);
    index.setListed(fileNames(smallCards()));
    syncAll(index);
    QVERIFY(!index.path().isEmpty());
    QCOMPARE(found(index, u"sip"_qs), (QStringList{u"Novotný"_qs, u"Šípková Růženka"_qs}));
    QCOMPARE(QFileInfo::exists(m_indexPath + u".damaged"_qs), keptAside);
}

// The file goes bad under a running index: the next write meets the damage, and the index is made
// anew at once, so that cards written from then on are found.
void tst_search::damagedWhileRunning()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    QStringList names;
    for (int i = 0; i < 40; ++i) {
        const QString name = QStringLiteral("k%1").arg(i, 2, 10, QChar(u'0'));
        writeCard(folder, {name, {}, QStringLiteral("staré w%1 ").arg(i).repeated(200)});
        names.append(name + QStringLiteral(".krt"));
    }
    SearchIndex index(folder, m_indexPath);
    index.setListed(names);
    syncAll(index, SearchIndex::StepBudget);
    QCOMPARE(found(index, u"w7"_qs), QStringList{u"k07"_qs});
    QVERIFY(damagePages(m_indexPath));
    writeCard(folder, {u"nová"_qs, {}, u"čerstvé slovo"_qs});
    names.append(u"nová.krt"_qs);
    index.setListed(names);
    syncAll(index, SearchIndex::StepBudget);
    syncAll(index, SearchIndex::StepBudget);
    QCOMPARE(found(index, u"cerstve"_qs), QStringList{u"nová"_qs});
    QCOMPARE(found(index, u"w7"_qs), QStringList{u"k07"_qs});
}

// Copies of the program share the index file when it goes bad: each meets the damage on its own
// and goes on in a new file, which a start then finds; the damaged one stays for the copies still
// using it, and is set aside only when none is.
void tst_search::damagedUnderSeveralCopies()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    QStringList names;
    for (int i = 0; i < 40; ++i) {
        const QString name = QStringLiteral("k%1").arg(i, 2, 10, QChar(u'0'));
        writeCard(folder, {name, {}, QStringLiteral("staré w%1 ").arg(i).repeated(200)});
        names.append(name + QStringLiteral(".krt"));
    }
    SearchIndex first(folder, m_indexPath);
    SearchIndex second(folder, m_indexPath);
    for (SearchIndex* index : {&first, &second}) {
        index->setListed(names);
        syncAll(*index, SearchIndex::StepBudget);
        QCOMPARE(found(*index, u"w7"_qs), QStringList{u"k07"_qs});
    }
    QVERIFY(damagePages(m_indexPath));
    const QString aside = m_indexPath + u".damaged"_qs;
    const auto damagedStays = [&] {
        return QFileInfo::exists(m_indexPath) && QFileInfo::exists(m_indexPath + u"-shm"_qs) &&
               !QFileInfo::exists(aside);
    };

    // A start meets the damage at once.
    {
        SearchIndex third(folder, m_indexPath);
        third.setListed(names);
        syncAll(third, SearchIndex::StepBudget);
        QCOMPARE(found(third, u"w7"_qs), QStringList{u"k07"_qs});
        QVERIFY(damagedStays());
    }
    // A running copy meets it at its next write.
    writeCard(folder, {u"nová"_qs, {}, u"čerstvé slovo"_qs});
    names.append(u"nová.krt"_qs);
    first.setListed(names);
    syncAll(first, SearchIndex::StepBudget);
    syncAll(first, SearchIndex::StepBudget);
    QCOMPARE(found(first, u"cerstve"_qs), QStringList{u"nová"_qs});
    QCOMPARE(found(first, u"w7"_qs), QStringList{u"k07"_qs});
    QVERIFY(damagedStays());
    // The last one using it: once it has gone on too, the damaged file is set aside.
    second.setListed(names);
    syncAll(second, SearchIndex::StepBudget);
    syncAll(second, SearchIndex::StepBudget);
    QCOMPARE(found(second, u"cerstve"_qs), QStringList{u"nová"_qs});
    QCOMPARE(found(second, u"w7"_qs), QStringList{u"k07"_qs});
    QVERIFY(QFileInfo::exists(aside));
    QVERIFY(!QFileInfo::exists(m_indexPath));

    // What a copy writes from now on is in the file a start opens.
    writeCard(folder, {u"k00"_qs, {}, u"nejnovější"_qs});
    {
        QFile k00(folder + u"k00.krt"_qs);
        QVERIFY(k00.open(QIODevice::ReadWrite));
        QVERIFY(k00.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    }
    QVERIFY(first.refresh(u"k00.krt"_qs));
    SearchIndex later(folder, m_indexPath);
    later.setListed(names);
    QCOMPARE(found(later, u"nejnovejsi"_qs), QStringList{u"k00"_qs});
    QCOMPARE(found(later, u"w7"_qs), QStringList{u"k07"_qs});
    QCOMPARE(later.path(), first.path());
    QCOMPARE(later.path(), second.path());
}

// The exit ends the process at once: the write-ahead log must not be left holding the index.
void tst_search::logEmptiedAfterARun()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    QStringList names;
    for (int i = 0; i < 30; ++i) {
        const QString name = QStringLiteral("k%1").arg(i);
        writeCard(folder, {name, {}, QStringLiteral("slovo%1 ").arg(i).repeated(300)});
        names.append(name + QStringLiteral(".krt"));
    }
    SearchIndex index(folder, m_indexPath);
    index.setListed(names);
    syncAll(index, SearchIndex::StepBudget);
    QCOMPARE(QFileInfo(m_indexPath + u"-wal"_qs).size(), 0);
    QCOMPARE(found(index, u"slovo7"_qs), QStringList{u"k7"_qs});
}

void tst_search::noWritableCache()
{
    const QString blocker = m_dir.path() + QStringLiteral("/not-a-folder");
    QFile f(blocker);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
#ifdef Q_OS_WIN
    // The cache folder is the system's own there: the index is given a place that cannot be made.
    const QString path = blocker + QStringLiteral("/search/index.sqlite");
#else
    const QByteArray old = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(blocker));
    const QString path = SearchIndex::IndexPathFor(m_dir.path());
    qputenv("XDG_CACHE_HOME", old);
    QVERIFY(path.startsWith(blocker));
#endif

    SearchIndex index(m_folder, path);
    index.setListed(fileNames(smallCards()));
    syncAll(index);
    QVERIFY(index.path().isEmpty());
    QCOMPARE(found(index, u"lodz"_qs), QStringList{u"Łódź"_qs});
}

// Two cards whose content cannot be used, one with a table line that is too long and one that is
// no archive. They must not stop the sync, and both stay findable by name.
void tst_search::hostileCardMatchesByName()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    // A row longer than the grid takes: the card does not open, and is not read for the index.
    {
        QTemporaryDir work;
        const QString table = work.path() + u"/Obří.tbl"_qs;
        const QString notes = work.path() + u"/Obří.txt"_qs;
        QFile t(table);
        QVERIFY(t.open(QIODevice::WriteOnly));
        // Written by hand to control the exact length: with the 6 characters of "tajne=" the line
        // is 16 over the capacity.
        t.write("tajne=" + QByteArray(TableLineCapacity + 10, 'x') + "\r\n");
        t.close();
        WriteNotesFile(notes, u"skryté"_qs);
        PackCard({{table, u"Obří.tbl"_qs}, {notes, u"Obří.txt"_qs}}, 2, folder + u"Obří.krt"_qs);
    }
    QFile junk(folder + u"Rozbitá.krt"_qs);
    QVERIFY(junk.open(QIODevice::WriteOnly));
    // The first four bytes are those of a ZIP entry, so the file looks right at its start and
    // fails only when read further.
    junk.write("PK\x03\x04 not a card");
    junk.close();
    SearchIndex index(folder, m_indexPath);
    index.setListed({u"Obří.krt"_qs, u"Rozbitá.krt"_qs});
    syncAll(index);
    QCOMPARE(found(index, u"obri"_qs), QStringList{u"Obří"_qs});
    // The notes of this card are well formed, but the bad table rules out the card as a whole, so
    // its notes are not indexed either.
    QCOMPARE(found(index, u"skryte"_qs), QStringList{});
    QCOMPARE(found(index, u"rozbita"_qs), QStringList{u"Rozbitá"_qs});
}

// A card copied from an old disk, its file name in Latin-2 bytes that are not UTF-8: the list shows
// it as Qt decodes the name, and the search finds it by that name, until its file goes.
void tst_search::nameNotUtf8IsFoundByIt()
{
#ifdef Q_OS_WIN
    QSKIP("File names on Windows are UTF-16: every one reads back as it was written");
#else
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    writeCard(folder, {u"Alfa"_qs, {}, u"kniha"_qs});
    writeCard(folder, {u"Stará"_qs, {u"k=v"_qs}, u"skryté"_qs});
    const QByteArray raw = QFile::encodeName(folder) + "Star\xE1 kniha.krt";
    QCOMPARE(::rename(QFile::encodeName(folder + u"Stará.krt"_qs).constData(), raw.constData()), 0);
    // QTemporaryDir cannot remove a file whose name does not decode.
    const auto removeRaw [[maybe_unused]] = qScopeGuard([&raw] { ::unlink(raw.constData()); });
    const QStringList listed = ReadCardNames(folder).toStringList();
    QCOMPARE(listed.size(), 2);
    const QString shown = listed.at(1);
    QVERIFY2(shown.startsWith(u"Star"_qs) && shown.endsWith(u" kniha.krt"_qs), qPrintable(shown));

    SearchIndex index(folder, m_indexPath);
    index.setListed(listed);
    syncAll(index);
    QCOMPARE(found(index, u"kniha"_qs), (QStringList{u"Alfa"_qs, CardNameOf(shown)}));
    const SearchQuery query = ParseSearchQuery(u"kniha"_qs);
    const QList<SearchHit> hits = index.describe(query, {shown});
    QCOMPARE(hits.size(), 1);
    QCOMPARE(hits.first().fileName, shown);
    QCOMPARE(hits.first().place, SearchPlace::Name);
    QVERIFY2(hits.first().excerpt.endsWith(u" <b>kniha</b>"_qs), qPrintable(hits.first().excerpt));
    // Only by its name: the program cannot open a file of that name to show what else it holds.
    QCOMPARE(found(index, u"skryte"_qs), QStringList{});

    // Checked again and unchanged, then gone while still listed.
    const quint64 changes = index.changeCount();
    index.setListed(listed);
    syncAll(index);
    QCOMPARE(index.changeCount(), changes);
    QCOMPARE(::unlink(raw.constData()), 0);
    index.setListed(listed);
    syncAll(index);
    QCOMPARE(found(index, u"kniha"_qs), QStringList{u"Alfa"_qs});
#endif
}

void tst_search::menuItemOpensWindow()
{
    AppFixture app;
    QVERIFY(app.start());
    const QList<QAction*> items = MainControl<QMenu>("File1")->actions();
    const qsizetype find = items.indexOf(MainControl<QAction>("Find1"));
    QCOMPARE(items.value(find + 1), MainControl<QAction>("Search1"));
    QVERIFY(MainControl<QAction>("Search1")->text().startsWith(u"Hledat v kartách\tCtrl+F"_qs));
    QVERIFY(Form1->runMenuKey((Qt::CTRL | Qt::Key_F).toCombined()));
    QVERIFY(SearchForm->isVisible());
    QCOMPARE(SearchForm->windowTitle(), u"Hledat v kartách"_qs);
    QTest::keyClick(Control<QLineEdit>(SearchForm, "Edit1"), Qt::Key_Escape);
    QVERIFY(!SearchForm->isVisible());
}

namespace {
QAbstractItemModel* shown()
{
    return Control<QTreeView>(SearchForm, "ListView1")->model();
}

int rowOf(const QString& card)
{
    for (int i = 0; i < shown()->rowCount(); ++i)
        if (shown()->index(i, 0).data().toString() == card)
            return i;
    return -1;
}

// What the result list says of the card: where it matched, or nothing when it is not listed.
QString placeOf(const QString& card)
{
    const int row = rowOf(card);
    return row < 0 ? QString() : shown()->index(row, 1).data().toString();
}
} // namespace

void tst_search::openingResultSelectsMatch()
{
    AppFixture app;
    QDir().mkpath(app.path(u"FILES"_qs));
    writeCard(app.path(u"FILES/"_qs), {u"Alfa"_qs, {u"a=1"_qs, u"barva=zelená"_qs}, u"první\r\nžlutý kůň"_qs});
    writeCard(app.path(u"FILES/"_qs), {u"Beta"_qs, {u"x=y"_qs}, u"nic"_qs});
    QVERIFY(app.start());
    Form1->ReadList();
    SearchForm->ShowModeless();

    QTest::keyClicks(Control<QLineEdit>(SearchForm, "Edit1"), u"zluty"_qs);
    QTRY_COMPARE(shown()->rowCount(), 1);
    QCOMPARE(Control<QLabel>(SearchForm, "Label2")->text(), u"Nalezeno karet: 1"_qs);
    // Where it matched comes a moment after the card, once the row is shown.
    QTRY_COMPARE(placeOf(u"Alfa"_qs), u"poznámky"_qs);
    QTest::keyClick(Control<QLineEdit>(SearchForm, "Edit1"), Qt::Key_Return);
    QCOMPARE(MainControl<FileListBox>("List")->text(MainControl<FileListBox>("List")->selectedRow()), u"Alfa.krt"_qs);
    QCOMPARE(App().CardName, u"Alfa"_qs);
    QCOMPARE(MainControl<NotesEdit>("Memo1")->textCursor().selectedText(), u"žlutý"_qs);

    // The card already open: an unsaved edit stays, no question is asked, only the cursor moves.
    MainControl<KeyValueGrid>("ListB")->appendLine(u"nový=řádek"_qs);
    QVERIFY(App().Modified);
    Control<QLineEdit>(SearchForm, "Edit1")->clear();
    QTest::keyClicks(Control<QLineEdit>(SearchForm, "Edit1"), u"zelena"_qs);
    QTRY_COMPARE(placeOf(u"Alfa"_qs), u"tabulka"_qs);
    SearchForm->OpenResult(rowOf(u"Alfa"_qs));
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->currentLine(), 1);
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->lineCount(), 3);
    QVERIFY(App().Modified);

    Control<QLineEdit>(SearchForm, "Edit1")->clear();
    QTest::keyClicks(Control<QLineEdit>(SearchForm, "Edit1"), u"kun"_qs);
    QTRY_COMPARE(placeOf(u"Alfa"_qs), u"poznámky"_qs);
    SearchForm->OpenResult(rowOf(u"Alfa"_qs));
    QCOMPARE(MainControl<NotesEdit>("Memo1")->textCursor().selectedText(), u"kůň"_qs);
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->lineCount(), 3);

    // Nothing found, and an empty query shows nothing.
    Control<QLineEdit>(SearchForm, "Edit1")->clear();
    QTest::keyClicks(Control<QLineEdit>(SearchForm, "Edit1"), u"\"*"_qs);
    QTRY_COMPARE(Control<QLabel>(SearchForm, "Label2")->text(), u"Nic nenalezeno."_qs);
    QTest::keyClick(Control<QLineEdit>(SearchForm, "Edit1"), Qt::Key_Backspace);
    QTest::keyClick(Control<QLineEdit>(SearchForm, "Edit1"), Qt::Key_Backspace);
    QCOMPARE(shown()->rowCount(), 0);
    QCOMPARE(Control<QLabel>(SearchForm, "Label2")->text(), QString());
}

// The hit of a card whose file name is not UTF-8 opens what its row in the card list opens.
void tst_search::openingResultOfNameNotUtf8()
{
#ifdef Q_OS_WIN
    QSKIP("File names on Windows are UTF-16: every one reads back as it was written");
#else
    AppFixture app;
    QDir().mkpath(app.path(u"FILES"_qs));
    writeCard(app.path(u"FILES/"_qs), {u"Stará"_qs, {u"k=v"_qs}, u"nic"_qs});
    const QByteArray raw = QFile::encodeName(app.path(u"FILES/"_qs)) + "Star\xE1 kniha.krt";
    QCOMPARE(::rename(QFile::encodeName(app.path(u"FILES/Stará.krt"_qs)).constData(), raw.constData()), 0);
    const auto removeRaw [[maybe_unused]] = qScopeGuard([&raw] { ::unlink(raw.constData()); });
    QVERIFY(app.start());
    Form1->ReadList();
    auto* list = MainControl<FileListBox>("List");
    QCOMPARE(list->count(), 1);
    const QString listedName = list->text(0);

    // The list's own row cannot be opened by its name either: no file is found, and the name goes
    // from the list until it is read again.
    const QStringList notFound{u"message: Soubor nenalezen - "_qs + app.path(u"FILES/"_qs) + listedName};
    list->setCurrentRow(0);
    app.dialogs.expectMessage();
    guarded([] { Form1->ListDblClick(); });
    QCOMPARE(app.dialogs.take(), notFound);
    QCOMPARE(list->count(), 0);
    Form1->ReadList();
    QCOMPARE(list->items(), QStringList{listedName});

    SearchForm->ShowModeless();
    QTest::keyClicks(Control<QLineEdit>(SearchForm, "Edit1"), u"kniha"_qs);
    QTRY_COMPARE(shown()->rowCount(), 1);
    QTRY_COMPARE(placeOf(CardNameOf(listedName)), u"jméno"_qs);
    app.dialogs.expectMessage();
    guarded([] { SearchForm->OpenResult(0); });
    QCOMPARE(app.dialogs.take(), notFound);
    QCOMPARE(list->count(), 0);
#endif
}

// A sync tool replaces a card by a rename, or a copy writes it in place: its new words are found
// while the program runs, its old ones no longer.
void tst_search::cardChangedOutsideIsIndexedAgain()
{
    AppFixture app;
    QDir().mkpath(app.path(u"FILES"_qs));
    writeCard(app.path(u"FILES/"_qs), {u"Epsilon"_qs, {u"k=v"_qs}, u"staré"_qs});
    writeCard(app.path(u"FILES/"_qs), {u"Zeta"_qs, {u"k=v"_qs}, u"jiné"_qs});
    QVERIFY(app.start());
    Form1->ReadList();
    SearchForm->ShowModeless();
    auto* edit = SearchForm->findChild<QLineEdit*>(u"Edit1"_qs);
    QTest::keyClicks(edit, u"stare"_qs);
    QTRY_COMPARE(placeOf(u"Epsilon"_qs), u"poznámky"_qs);

    // Replaced by a rename: the folder's watch sees it.
    QTemporaryDir elsewhere;
    writeCard(elsewhere.path() + u'/', {u"Epsilon"_qs, {u"k=v"_qs}, u"nové"_qs});
    QCOMPARE(moveOver(elsewhere.filePath(u"Epsilon.krt"_qs), app.path(u"FILES/Epsilon.krt"_qs)), QString());
    edit->clear();
    QTest::keyClicks(edit, u"nove"_qs);
    QTRY_COMPARE_WITH_TIMEOUT(placeOf(u"Epsilon"_qs), u"poznámky"_qs, 20000);
    edit->clear();
    QTest::keyClicks(edit, u"stare"_qs);
    QTRY_COMPARE(placeOf(u"Epsilon"_qs), QString());

    // Written in place, which no folder's watch sees: the window's activation reads the list again.
    writeCard(elsewhere.path() + u'/', {u"Zeta"_qs, {u"k=v"_qs}, u"přepsané"_qs});
    {
        QFile in(elsewhere.filePath(u"Zeta.krt"_qs));
        QFile out(app.path(u"FILES/Zeta.krt"_qs));
        QVERIFY(in.open(QIODevice::ReadOnly) && out.open(QIODevice::ReadWrite | QIODevice::Truncate));
        out.write(in.readAll());
    }
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(MainControl<FileListBox>("List"), &activate);
    edit->clear();
    QTest::keyClicks(edit, u"prepsane"_qs);
    QTRY_COMPARE_WITH_TIMEOUT(placeOf(u"Zeta"_qs), u"poznámky"_qs, 20000);
}

// The index knows the card as saved; the editor may hold more. The match is found where it now is.
void tst_search::openingResultFollowsUnsavedEdits()
{
    AppFixture app;
    QDir().mkpath(app.path(u"FILES"_qs));
    writeCard(app.path(u"FILES/"_qs), {u"Alfa"_qs, {u"a=1"_qs, u"barva=zelená"_qs}, u"první\r\nžlutý kůň"_qs});
    QVERIFY(app.start());
    Form1->ReadList();
    auto* list = MainControl<FileListBox>("List");
    list->setCurrentRow(list->findItem(u"Alfa.krt"_qs));
    Form1->ListDblClick();
    SearchForm->ShowModeless();
    auto* edit = SearchForm->findChild<QLineEdit*>(u"Edit1"_qs);
    auto* memo = MainControl<NotesEdit>("Memo1");
    auto* grid = MainControl<KeyValueGrid>("ListB");

    // Ten letters typed at the start of the notes, not saved.
    QTextCursor cursor = memo->textCursor();
    cursor.setPosition(0);
    cursor.insertText(u"0123456789"_qs);
    QVERIFY(App().Modified);
    QTest::keyClicks(edit, u"kun"_qs);
    QTRY_COMPARE(placeOf(u"Alfa"_qs), u"poznámky"_qs);
    SearchForm->OpenResult(rowOf(u"Alfa"_qs));
    QCOMPARE(memo->textCursor().selectedText(), u"kůň"_qs);

    // A row deleted above the match, not saved: the cursor goes to the row that holds it now.
    grid->deleteLine(0);
    edit->clear();
    QTest::keyClicks(edit, u"zelena"_qs);
    QTRY_COMPARE(placeOf(u"Alfa"_qs), u"tabulka"_qs);
    grid->setCurrentLine(0);
    grid->appendLine(u"jiný=řádek"_qs);
    grid->setCurrentLine(1);
    SearchForm->OpenResult(rowOf(u"Alfa"_qs));
    QCOMPARE(grid->currentLine(), 0);

    // The match edited away: the card is open, nothing selected.
    cursor = memo->textCursor();
    cursor.setPosition(0);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.insertText(u"jiný text"_qs);
    edit->clear();
    QTest::keyClicks(edit, u"kun"_qs);
    QTRY_COMPARE(placeOf(u"Alfa"_qs), u"poznámky"_qs);
    SearchForm->OpenResult(rowOf(u"Alfa"_qs));
    QCOMPARE(memo->textCursor().selectedText(), QString());
    QCOMPARE(App().CardName, u"Alfa"_qs);
}

void tst_search::resultsFollowSaveAndDelete()
{
    AppFixture app;
    QDir().mkpath(app.path(u"FILES"_qs));
    writeCard(app.path(u"FILES/"_qs), {u"Gama"_qs, {u"k=v"_qs}, u"původní"_qs});
    writeCard(app.path(u"FILES/"_qs), {u"Delta"_qs, {u"k=v"_qs}, u"původní"_qs});
    QVERIFY(app.start());
    Form1->ReadList();
    SearchForm->ShowModeless();
    QTest::keyClicks(Control<QLineEdit>(SearchForm, "Edit1"), u"puvodni"_qs);
    QTRY_COMPARE(shown()->rowCount(), 2);

    // A save: the results run again by themselves.
    SearchForm->OpenResult(rowOf(u"Gama"_qs));
    QCOMPARE(App().CardName, u"Gama"_qs);
    MainControl<NotesEdit>("Memo1")->setText(u"přepsané"_qs);
    Form1->SpeedButton3Click();
    QTRY_COMPARE(shown()->rowCount(), 1);
    QCOMPARE(rowOf(u"Delta"_qs), 0);

    // A card removed outside the program and the list read again.
    QVERIFY(QFile::remove(app.path(u"FILES/Delta.krt"_qs)));
    Form1->ReadList();
    QTRY_COMPARE(Control<QLabel>(SearchForm, "Label2")->text(), u"Nic nenalezeno."_qs);
    QCOMPARE(shown()->rowCount(), 0);
}

QTEST_MAIN(tst_search)
#include "tst_search.moc"

// Cards into and out of CSV files: the round trip, the problems listed before writing, existing
// names, pictures, cancelling, and what the export refuses.
#include "app/AppError.h"
#include "app/AsyncTask.h"
#include "app/Codec.h"
#include "cards/CardExport.h"
#include "cards/CardHistory.h"
#include "cards/CardImport.h"
#include "cards/CardName.h"
#include "cards/CardWriter.h"
#include "cards/TransferRun.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Wine.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>

namespace {

// Draws one plain colour and encodes it in memory, so the tests need no picture files. The default
// of 4 by 3 is not square: a picture that came back with width and height swapped would fail the
// size check.
QByteArray image(const char* format, QSize size = QSize(4, 3))
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(QColor(10, 200, 30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format);
    return bytes;
}

// A temporary root with the card folder FILES/ inside it. CSV files and pictures go in the root,
// beside the cards, so they don't show up in cards(). QTemporaryDir removes the whole tree when
// the test's Folder goes out of scope.
struct Folder {
    QTemporaryDir root;
    // The path ends in a slash, so the tests can append a file name to it directly.
    QString files() const { return root.filePath(QStringLiteral("FILES/")); }
    QString path(const QString& name) const { return root.filePath(name); }
    Folder() { QDir().mkpath(files()); }
    QStringList cards() const
    {
        // QDir::Files leaves out a folder even if its name ends in .krt, which existingNames()
        // relies on.
        QStringList names = QDir(files()).entryList({QStringLiteral("*.krt")}, QDir::Files | QDir::Hidden);
        // Sorting again by character code gives one order on every system, with capitals before
        // small letters: "EVA (3).krt", "Eva.krt", "Novák.krt", "eva (2).krt". The expected lists
        // are written in that order.
        names.sort();
        return names;
    }
};

// Goes from file to plan by detection, preview and default roles, without setting encoding or
// separator by hand. The CSV must be on disk before the call, and a wrong detection shows up as a
// wrong import in the tests that use this.
ImportPlan planFor(const QString& csv, const QString& cardFolder, ExistingCard existing = ExistingCard::AddNew)
{
    ImportPlan plan;
    const CsvFormat format = DetectCsvFile(csv);
    plan.source = {csv, format.encoding, format.separator, true};
    const CsvPreview preview = ReadCsvPreview(plan.source);
    plan.headings = preview.headings;
    plan.roles = DefaultColumnRoles(preview.headings, true);
    plan.existing = existing;
    plan.cardFolder = cardFolder;
    return plan;
}

// Checks first, then writes, passing on the number of records the check counted. The problems
// found by the check are dropped here; a test that wants them calls CheckImport itself. The empty
// progress means nobody cancels.
ImportReport import(const ImportPlan& plan)
{
    const ImportCheck check = CheckImport(plan, {});
    return RunImport(plan, check.records, {});
}

// Problems are compared as text, so a failed comparison prints the messages themselves and not
// just a count.
QStringList texts(const QList<ImportProblem>& problems)
{
    QStringList out;
    for (const ImportProblem& p : problems)
        out.append(ProblemText(p));
    return out;
}

// Exports the cards of a folder in the two steps CardExport needs: gather() collects the cards,
// then write() makes the file from them. The encoding goes both into the plan and into write().
ExportResult exportCards(const QString& folder, const QString& csv, CsvEncoding encoding, QChar separator)
{
    ExportPlan plan;
    plan.cardFolder = folder;
    // The list is sorted because the order of the cards matters: the first one sets the first
    // columns of the CSV file.
    plan.fileNames = QDir(folder).entryList({QStringLiteral("*.krt")}, QDir::Files | QDir::Hidden, QDir::Name);
    plan.csvPath = csv;
    plan.encoding = encoding;
    plan.separator = separator;
    CardExport job(plan);
    job.gather({});
    return job.write(encoding, {});
}

// The rows a card should come back with: those with a value, a line without "=" under the empty key.
QStringList expectedRows(const QStringList& rows)
{
    QStringList out;
    for (const QString& row : rows) {
        // The first "=" ends the key, so "Součet==SUM(A1:A3)" has the value "=SUM(A1:A3)".
        // "Jméno=" has nothing after it and is dropped, "bez rovnítka" becomes "=bez rovnítka",
        // and "=prázdný klíč" stays as it is.
        const qsizetype eq = row.indexOf(u'=');
        if (eq < 0)
            out.append(u'=' + row);
        else if (eq + 1 < row.size())
            out.append(row);
    }
    return out;
}

// Reads the headings with the encoding and separator the export was told to use. Detection plays
// no part, so a bad export and a bad detection fail in different places.
QStringList parseFirstLine(const QString& csv, CsvEncoding encoding, QChar separator)
{
    QFile file(csv);
    file.open(QIODevice::ReadOnly);
    CsvReader reader(&file, encoding, separator);
    CsvRecord record;
    reader.next(record);
    return record.fields;
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table of rows
// for the slot named before that ending, which then runs once per row. Each test builds its own
// folders, so none depends on what another left behind.
class TestCsvImport final : public QObject {
    Q_OBJECT
private slots:
    void roundTripOfHostileCards_data();
    void roundTripOfHostileCards();
    void defaultRoles_data();
    void defaultRoles();
    void listsProblemsBeforeWriting();
    void existingNames();
    void twoImportsAtOnceOverwriteNothing();
    void detectsUtf8BeyondTheHead();
    void previewKeepsTheStartOfLongCells();
    void unreadableFileIsOneMessage();
    void picturesAreConvertedAndConfined();
    void picturesThroughLinksAreRefused_data();
    void picturesThroughLinksAreRefused();
    void largePictureIsReduced();
    void cancelKeepsWhatWasWritten();
    void exitStopsAnImportAfterItsCard();
    void exportNamesWhatTheEncodingCannotHold();
    void exportSkipsUnreadableCardsAndCancelWritesNothing();
};

// The characters in the test cards exist in Windows-1250 too, so one set of cards serves all three
// forms. The values in a row must follow the order of the addColumn calls.
void TestCsvImport::roundTripOfHostileCards_data()
{
    QTest::addColumn<CsvEncoding>("encoding");
    QTest::addColumn<QChar>("separator");
    QTest::newRow("Windows-1250 ;") << CsvEncoding::Windows1250 << QChar(u';');
    QTest::newRow("UTF-8 ,") << CsvEncoding::Utf8 << QChar(u',');
    QTest::newRow("UTF-8 tab") << CsvEncoding::Utf8 << QChar(u'\t');
}

// Writes cards, exports them, imports the CSV file into a second, empty folder and compares what
// was read back with what was written. Using a second folder keeps name clashes out of it: a
// renamed card would be a fault.
void TestCsvImport::roundTripOfHostileCards()
{
    QFETCH(CsvEncoding, encoding);
    QFETCH(QChar, separator);
    Folder from;
    const QByteArray bmp = image("BMP");
    struct Card {
        QString name;
        CardContent content;
    };
    // Between them the cards hold separators, quotes, line breaks in notes, a repeated key, empty
    // values and spaces at the ends. Values beginning with "=", "-" or "@" are what a spreadsheet
    // takes for formulas, and those beginning with an apostrophe must keep it. "Tab=\ta" holds the
    // separator of the tab row.
    const QList<Card> cards{
        {"Středníky; čárky, 'apostrofy' a =",
         {{"Jméno=\"Jan\"; Novák", "Město=Brno, Líšeň", "Telefon=+420 123 456"},
          "Řádek 1\r\nŘádek 2; \"x\"\r\n\r\n",
          bmp}},
        {"Vzorce",
         {{"Součet==SUM(A1:A3)", "Mínus=-5", "Zavináč=@home", "Apostrof='=už escapováno", "Dva=''+x"},
          "=1+1\r\n-@",
          {}}},
        {"Dvakrát klíč", {{"Telefon=111", "Telefon=222", "Město=Praha"}, "", {}}},
        {"Jiné pořadí", {{"Město=Ostrava", "Jméno=Eva"}, "", bmp}},
        {"Prázdné hodnoty", {{"Jméno=", "bez rovnítka", "Tab=\ta"}, "jen poznámky", {}}},
        {"Žluťoučký kůň", {{"Klíč s mezerou = hodnota s mezerou ", "=prázdný klíč"}, "Poznámka\r\n", {}}},
    };
    for (const Card& c : cards)
        WriteCard(from.files(), c.name, c.content);

    const QString csv = from.path(QStringLiteral("karty.csv"));
    const ExportResult exported = exportCards(from.files(), csv, encoding, separator);
    QCOMPARE(exported.error, QString());
    QCOMPARE(exported.exported, cards.size());
    QCOMPARE(readAll(from.path(QStringLiteral("karty_obrazky/Vzorce.bmp"))), QByteArray()); // no picture, no file
    QCOMPARE(readAll(from.path(QStringLiteral("karty_obrazky/Jiné pořadí.bmp"))), bmp);

    const QStringList headings = parseFirstLine(csv, encoding, separator);
    // "Dvakrát klíč" sorts first, so its rows Telefon, Telefon, Město open the columns, with the
    // repeated key getting two. "Jiné pořadí" comes next; its Město has a column already, and
    // Jméno is added after it.
    QCOMPARE(headings.mid(0, 5), (QStringList{"Karta", "Telefon", "Telefon", "Město", "Jméno"}));
    QCOMPARE(headings.mid(headings.size() - 2), (QStringList{"Poznámky", "Obrázek"}));

    Folder to;
    // The plan is detected from the exported file, so the next two checks show that the import
    // recognises the form the export wrote.
    const ImportPlan plan = planFor(csv, to.files());
    QCOMPARE(int(plan.source.encoding), int(encoding));
    QCOMPARE(plan.source.separator, separator);
    const ImportReport report = import(plan);
    QCOMPARE(report.error, QString());
    QCOMPARE(texts(report.skipped).join(u'\n'), QString());
    QCOMPARE(texts(report.notes).join(u'\n'), QString());
    QCOMPARE(report.imported, cards.size());
    QCOMPARE(report.renamed, QStringList());
    for (const Card& c : cards) {
        const CardContent back = ReadCard(to.files() + c.name + QStringLiteral(".krt"));
        QCOMPARE(back.notes, c.content.notes);
        // The bytes must be equal, not just the image: a BMP with room enough goes through both
        // ways without being encoded again.
        QCOMPARE(back.picture, c.content.picture);
        QStringList rows = back.table;
        QStringList expected = expectedRows(c.content.table);
        // The first card listed sets the first columns; the others come back in column order.
        if (c.name == u"Dvakrát klíč")
            QCOMPARE(rows, expected);
        // Both lists are sorted because column order replaces the card's own order: "Středníky…"
        // was written as Jméno, Město, Telefon and comes back as Telefon, Město, Jméno. A lost or
        // doubled row still fails, since the lists keep duplicates.
        rows.sort();
        expected.sort();
        QCOMPARE(rows, expected);
    }
}

void TestCsvImport::defaultRoles_data()
{
    using R = ColumnRole;
    QTest::addColumn<QStringList>("headings");
    QTest::addColumn<QList<ColumnRole>>("roles");
    // With "Karta" first and the notes and picture headings last, position decides. The "Name"
    // column is then an ordinary key, and so is the first "Poznámky"; the one next to last holds
    // the notes.
    QTest::newRow("own export by position") << QStringList{"Karta", "Name", "Poznámky", "Poznámky", "Obrázek"}
                                            << QList<R>{R::CardName, R::TableRow, R::TableRow, R::Notes, R::Picture};
    // A heading that names the card wins over the first column, so "Telefon" stays a table row.
    QTest::newRow("name by heading, blind to case and accents")
        << QStringList{"Telefon", "NÁZEV", "notes"} << QList<R>{R::TableRow, R::CardName, R::Notes};
    QTest::newRow("Jmeno without accent") << QStringList{"x", "jmeno"} << QList<R>{R::TableRow, R::CardName};
    // With no heading to go by, the first column gives the names.
    QTest::newRow("first column otherwise") << QStringList{"A", "B"} << QList<R>{R::CardName, R::TableRow};
}

void TestCsvImport::defaultRoles()
{
    QFETCH(QStringList, headings);
    QFETCH(QList<ColumnRole>, roles);
    QCOMPARE(DefaultColumnRoles(headings, true), roles);
}

// Seven records, four of them unusable. The check must report them without touching the folder,
// and the import that follows must write the other three, leaving out just the parts that a card
// cannot hold.
void TestCsvImport::listsProblemsBeforeWriting()
{
    Folder f;
    const QString csv = f.path(QStringLiteral("a.csv"));
    // A name of exactly FileNameLimit characters, with no extension counted, is already refused as
    // too long.
    const QString longName(FileNameLimit, u'č');
    writeAll(csv, (QStringLiteral("Jméno;Tel=efon;Adresa;Poznámky\r\n"
                                  ";1;x;\r\n"                     // 1: empty name
                                  "a/b;1;x;\r\n"                  // 2: a character a name may not hold
                                  "%1;1;x;\r\n"                   // 3: too long
                                  "Eva;1;x;\r\n"                  // 4
                                  "EVA;1;x;\r\n"                  // 5: the same name, other case
                                  "Jan;1;\"dva\r\nřádky\";ok\r\n" // 6: a line break in a table cell
                                  "Ola;1;☺ smajlík;€ a ☃\r\n")    // 7: characters a card cannot hold
                       .arg(longName))
                      .toUtf8());
    const ImportPlan plan = planFor(csv, f.files());
    const ImportCheck check = CheckImport(plan, {});
    QCOMPARE(check.error, QString());
    QCOMPARE(check.records, 7);
    // Records 1, 2, 3 and 5 have no usable name. Records 6 and 7 are listed as problems too, but
    // they lose just a cell or some characters and are still imported.
    QCOMPARE(check.skipped, 4);
    const QStringList problems = texts(check.problems);
    // Both parts must be found in the same problem; the right record in one message and the right
    // words in another don't count.
    auto has = [&](const QString& start, const QString& words) {
        for (const QString& p : problems)
            if (p.startsWith(start) && p.contains(words))
                return true;
        return false;
    };
    // The first "=" in a card row ends the key, so a key that contains one could not be read back.
    // This problem belongs to the column and skips no record.
    QVERIFY(has("Sloupec „Tel=efon“", "„=“"));
    QVERIFY(has("Záznam 1 (řádek 2)", "prázdné jméno"));
    QVERIFY(has("Záznam 2 (řádek 3)", "/"));
    QVERIFY(has("Záznam 3 (řádek 4)", "delší"));
    // Names that differ in case alone count as the same, and the message points back to the record
    // that took the name first.
    QVERIFY(has("Záznam 5 (řádek 6)", "záznam 4"));
    QVERIFY(has("Záznam 6 (řádek 7)", "konec řádku"));
    QVERIFY(has("Záznam 7 (řádek 9)", "☺ (U+263A) na pozici 1"));
    QVERIFY(has("Záznam 7 (řádek 9)", "Poznámky: znak ☃ (U+2603) na pozici 5"));
    QVERIFY(!has("Záznam 7", "€")); // Windows-1250 holds the euro sign
    // Nothing was written by the check.
    QCOMPARE(f.cards(), QStringList());

    const ImportReport report = import(plan);
    QCOMPARE(report.imported, 3);
    QCOMPARE(report.skippedCount, 4);
    QCOMPARE(f.cards(), (QStringList{"Eva.krt", "Jan.krt", "Ola.krt"}));
    const CardContent ola = ReadCard(f.files() + QStringLiteral("Ola.krt"));
    // The smiley is removed and the space after it stays. The value 1 is missing because its
    // column "Tel=efon" was left out.
    QCOMPARE(ola.table, (QStringList{"Adresa= smajlík"}));
    QCOMPARE(ola.notes, QStringLiteral("€ a "));
    // Jan's address had a line break, so the whole cell was dropped. With the "Tel=efon" column
    // gone as well no row is left, yet the card is still written and counted.
    QCOMPARE(ReadCard(f.files() + QStringLiteral("Jan.krt")).table, QStringList());
    QVERIFY(ImportReportText(report).startsWith(QStringLiteral("Importováno karet: 3.\nPřeskočeno záznamů: 4.")));
}

// Runs the same CSV file against the same folder once for each way of treating an existing name. A
// new Folder in each round keeps one round's cards out of the next.
void TestCsvImport::existingNames()
{
    for (const ExistingCard existing : {ExistingCard::AddNew, ExistingCard::Replace, ExistingCard::Skip}) {
        Folder f;
        // "Eva" and "eva (2)" differ in case from the "EVA" in the file, so both the name and its
        // first free-looking number are taken.
        WriteCard(f.files(), QStringLiteral("Eva"), {{"stará=1"}, "stará", {}});
        WriteCard(f.files(), QStringLiteral("eva (2)"), {{"jiná=1"}, "", {}});
        const QString csv = f.path(QStringLiteral("a.csv"));
        // A folder of a card's name cannot be replaced: that one card is listed, the rest go on.
        QVERIFY(QDir().mkpath(f.files() + QStringLiteral("Blok.krt")));
        writeAll(csv, QByteArray("Karta;nová\r\nEVA;2\r\nBlok;4\r\nNovák;3\r\n"));
        const ImportReport report = import(planFor(csv, f.files(), existing));
        QCOMPARE(report.error, QString());
        const CardContent eva = ReadCard(f.files() + QStringLiteral("Eva.krt"));
        switch (existing) {
        case ExistingCard::AddNew:
            QCOMPARE(f.cards(), (QStringList{"Blok (2).krt", "EVA (3).krt", "Eva.krt", "Novák.krt", "eva (2).krt"}));
            // "EVA (2)" is taken by "eva (2)", hence the 3. For "Blok" it is the folder Blok.krt
            // that holds the name, and 2 is free.
            QCOMPARE(report.renamed, (QStringList{"„EVA“ → „EVA (3)“", "„Blok“ → „Blok (2)“"}));
            QCOMPARE(eva.table, QStringList{"stará=1"});
            break;
        case ExistingCard::Replace:
            // The replaced card keeps the spelling it had on disk: Eva.krt, not EVA.krt.
            QCOMPARE(f.cards(), (QStringList{"Eva.krt", "Novák.krt", "eva (2).krt"}));
            QCOMPARE(eva.table, QStringList{"nová=2"});
            // Replacing doesn't merge: the CSV file has no notes column, and the old notes are
            // gone from the card.
            QCOMPARE(eva.notes, QString());
            // What the card held before is a version in its history.
            QCOMPARE(ListVersions(CardHistoryFolder(f.files() + QStringLiteral("Eva.krt"))).size(), 1);
            QCOMPARE(report.skippedCount, 1);
            QVERIFY(texts(report.skipped).value(0).startsWith(QStringLiteral("Záznam 2 (řádek 3): ")));
            break;
        case ExistingCard::Skip:
            QCOMPARE(f.cards(), (QStringList{"Eva.krt", "Novák.krt", "eva (2).krt"}));
            QCOMPARE(eva.table, QStringList{"stará=1"});
            // Both EVA and Blok count as skipped; a folder holding the name is treated like a card
            // here.
            QCOMPARE(report.skippedCount, 2);
            break;
        }
    }
}

// Two imports of the same file run side by side in one folder and want the same names. A name that
// was free when the folder was listed may be taken by the time of writing, so the writing itself
// must notice this and move on to another name.
void TestCsvImport::twoImportsAtOnceOverwriteNothing()
{
    Folder f;
    const QString csv = f.path(QStringLiteral("a.csv"));
    QByteArray bytes("Karta;x\r\n");
    constexpr int N = 300;
    for (int i = 1; i <= N; ++i)
        bytes += "K" + QByteArray::number(i) + ";" + QByteArray::number(i) + "\r\n";
    writeAll(csv, bytes);
    const ImportPlan plan = planFor(csv, f.files());
    // As two copies of the program would: each lists the folder once, then writes.
    ImportReport first;
    ImportReport second;
    // The counter goes up after the report is assigned. Once the test reads 2, both reports are
    // complete and can be read from this thread without a lock.
    std::atomic<int> ended{0};
    Async::Pool().start([&] {
        first = RunImport(plan, N, {});
        ++ended;
    });
    Async::Pool().start([&] {
        second = RunImport(plan, N, {});
        ++ended;
    });
    QTRY_COMPARE_WITH_TIMEOUT(ended.load(), 2, 300000);
    // No record may be lost on either side: 300 from each import, 600 cards in the folder.
    QCOMPARE(first.imported + second.imported, 2 * N);
    const QStringList cards = f.cards();
    QCOMPARE(cards.size(), 2 * N);
    for (const QString& card : cards) {
        // "K7.krt" or "K7 (2).krt" holds record 7.
        const QString number = card.mid(1).section(u' ', 0, 0).section(u'.', 0, 0);
        // The number in the name must match the contents. "K7 (2).krt" is cut to "7 (2).krt", then
        // at the space to "7", so the card must hold "x=7"; "K7.krt" is cut at the dot instead.
        QCOMPARE(ReadCard(f.files() + card).table, QStringList{QStringLiteral("x=") + number});
    }
}

void TestCsvImport::detectsUtf8BeyondTheHead()
{
    Folder f;
    QByteArray ascii("Karta;x\r\n");
    // More than 300 KiB of plain ASCII, which reads the same in both encodings. The two files
    // differ in their last line alone, so a detection that judged by the beginning would give one
    // answer for both.
    while (ascii.size() < 300 * 1024)
        ascii += "Karta " + QByteArray::number(ascii.size()) + ";hodnota\r\n";
    // "Š" is the bytes C5 A0 in UTF-8 and the single byte 8A in Windows-1250. A lone 8A is not
    // valid UTF-8, and that tells the files apart.
    const QString late = QStringLiteral("Šárka;Žluťoučký\r\n");
    writeAll(f.path(QStringLiteral("utf8.csv")), ascii + late.toUtf8());
    writeAll(f.path(QStringLiteral("1250.csv")), ascii + toCp1250(late));
    QCOMPARE(int(DetectCsvFile(f.path(QStringLiteral("utf8.csv"))).encoding), int(CsvEncoding::Utf8));
    QCOMPARE(int(DetectCsvFile(f.path(QStringLiteral("1250.csv"))).encoding), int(CsvEncoding::Windows1250));
}

void TestCsvImport::previewKeepsTheStartOfLongCells()
{
    Folder f;
    const QString csv = f.path(QStringLiteral("a.csv"));
    const QByteArray key(3000, 'k');
    QByteArray bytes = "Karta;" + key + "\r\n";
    // About 20 million bytes of values. The preview must cut the cells, or it would hold the whole
    // file in memory to show a few words of each.
    for (int i = 0; i < 200; ++i)
        bytes += "K" + QByteArray::number(i) + ";" + QByteArray(100000, 'v') + "\r\n";
    writeAll(csv, bytes);
    const CsvPreview preview = ReadCsvPreview({csv, CsvEncoding::Windows1250, u';', true});
    // Headings go from the preview into the plan and become the keys of the cards, so a shortened
    // one would change the data. Values are read again by the import and can be cut to 2000
    // characters here.
    QCOMPARE(preview.headings.value(1).size(), 3000); // a key is kept whole
    QCOMPARE(preview.records.value(0).value(1).size(), 2000);
    QCOMPARE(preview.records.size(), 200);
}

void TestCsvImport::unreadableFileIsOneMessage()
{
    Folder f;
    const QString csv = f.path(QStringLiteral("a.csv"));
    writeAll(csv, QByteArray("Karta;x\r\nA;1\r\nB;\"neuzavřeno\r\nC;3\r\n"));
    const ImportCheck check = CheckImport(planFor(csv, f.files()), {});
    // The message names the line where the quote opens, not the end of the file where it is
    // missed. The rest of the file, "C;3" included, belongs to the open cell.
    QCOMPARE(check.error, QStringLiteral("Řádek 3: uvozovky pole nejsou uzavřeny."));
    QCOMPARE(f.cards(), QStringList());
    // A NUL is a character a card cannot hold; in a name it is refused as the name dialog refuses it.
    writeAll(csv, QByteArray("Karta;x\r\nN\0ul;1\r\nOk;a\0b\r\n", 23));
    // The bytes above are given with their length because a C string would end at the first NUL.
    // The 23 bytes are 9 for the headings, 8 for the first record and 6 for the second, which ends
    // at "b" without a line break.
    const QStringList problems = texts(CheckImport(planFor(csv, f.files()), {}).problems);
    QCOMPARE(problems.size(), 2);
    QVERIFY(problems[0].startsWith(QStringLiteral("Záznam 1 (řádek 2): ")));
    QVERIFY2(problems[1].contains(QStringLiteral("(U+0000) na pozici 2")), qPrintable(problems[1]));
}

// Picture paths are taken from the folder of the CSV file. Four pictures can be used and four
// cannot, and a picture that fails costs the card its picture, not the import.
void TestCsvImport::picturesAreConvertedAndConfined()
{
    Folder f;
    const QByteArray bmp = image("BMP");
    writeAll(f.path(QStringLiteral("obr/a.bmp")), bmp);
    writeAll(f.path(QStringLiteral("obr/b.png")), image("PNG"));
    writeAll(f.path(QStringLiteral("obr/c.jpg")), image("JPEG"));
    // Qt writes no GIF: a GIF of one pixel, by hand.
    writeAll(f.path(QStringLiteral("obr/d.gif")),
             QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x21\xf9\x04\x01\x00\x00\x00"
                        "\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
                        43));
    writeAll(f.path(QStringLiteral("obr/e.txt")), "not a picture");
    QTemporaryDir outside;
    writeAll(outside.filePath(QStringLiteral("x.bmp")), bmp);
    const QString csv = f.path(QStringLiteral("a.csv"));
    // Both temporary folders lie side by side, so "../%1/x.bmp" leads to a real BMP, as does the
    // absolute path. They are refused for where they lead and not because the file is missing. B
    // uses a backslash, which must work on every system.
    writeAll(csv, QStringLiteral("Karta;Poznámky;Obrázek\r\n"
                                 "A;;obr/a.bmp\r\nB;;obr\\b.png\r\nC;;./obr/c.jpg\r\nD;;obr/d.gif\r\n"
                                 "E;;obr/e.txt\r\nUp;;../%1/x.bmp\r\nAbs;;%2\r\nMissing;;obr/none.png\r\n")
                      .arg(QFileInfo(outside.path()).fileName(), outside.filePath(QStringLiteral("x.bmp")))
                      .toUtf8());
    const ImportReport report = import(planFor(csv, f.files()));
    QCOMPARE(report.imported, 8);
    // A BMP is stored byte for byte; the other formats below are converted, so just their
    // signature "BM" and their size are compared.
    QCOMPARE(ReadCard(f.files() + QStringLiteral("A.krt")).picture, bmp);
    const QStringList notes = texts(report.notes);
    for (const char* name : {"B", "C", "D"}) {
        const QByteArray picture = ReadCard(f.files() + QString::fromLatin1(name) + QStringLiteral(".krt")).picture;
        QVERIFY2(picture.startsWith("BM"), qPrintable(notes.join(u'\n')));
        QImage decoded;
        QVERIFY(decoded.loadFromData(picture, "BMP"));
        QCOMPARE(decoded.size(), *name == 'D' ? QSize(1, 1) : QSize(4, 3));
    }
    for (const char* name : {"E", "Up", "Abs", "Missing"})
        QVERIFY2(ReadCard(f.files() + QString::fromLatin1(name) + QStringLiteral(".krt")).picture.isEmpty(), name);
    // One note for each of E, Up, Abs and Missing. Converting B, C and D is not worth a note.
    QCOMPARE(notes.size(), 4);
    QVERIFY(notes.join(u'\n').contains(QStringLiteral("vede mimo složku")));
    QVERIFY(notes.join(u'\n').contains(QStringLiteral("není relativní")));
}

void TestCsvImport::picturesThroughLinksAreRefused_data()
{
    QTest::addColumn<bool>("toFolder");
    QTest::addColumn<QString>("cell");
    QTest::newRow("link to the picture") << false << QStringLiteral("obr/link.bmp");
    QTest::newRow("link to a folder on the way") << true << QStringLiteral("dir/x.bmp");
}

// A link in the folder of the CSV file may lead anywhere: the picture behind it is not taken.
void TestCsvImport::picturesThroughLinksAreRefused()
{
    // The target is a good BMP and the cell has no ".." in it, so the link is the one reason left
    // to refuse the picture.
    QFETCH(bool, toFolder);
    QFETCH(QString, cell);
    Folder f;
    QTemporaryDir outside;
    writeAll(outside.filePath(QStringLiteral("x.bmp")), image("BMP"));
    QVERIFY(QDir().mkpath(f.path(QStringLiteral("obr"))));
    const bool linked =
        toFolder ? linkFolder(outside.path(), f.path(QStringLiteral("dir")))
                 : linkFile(outside.filePath(QStringLiteral("x.bmp")), f.path(QStringLiteral("obr/link.bmp")));
    // Making a link can fail for reasons outside the program. Under Wine and on Windows the test
    // is then skipped; elsewhere an ordinary user can make links, so a failure there is a real
    // one.
    if (!linked) {
        SKIP_UNDER_WINE("Wine makes no symbolic link or junction (CreateSymbolicLinkW succeeds and makes none, "
                        "mklink /J fails)");
#ifdef Q_OS_WIN
        QSKIP("the system let this test make no such link (a symbolic link needs a right or developer mode)");
#else
        QFAIL("no symbolic link could be made");
#endif
    }
    const QString csv = f.path(QStringLiteral("a.csv"));
    writeAll(csv, (QStringLiteral("Karta;Poznámky;Obrázek\r\nLink;;") + cell + QStringLiteral("\r\n")).toUtf8());
    const ImportReport report = import(planFor(csv, f.files()));
    QCOMPARE(report.imported, 1);
    QVERIFY(ReadCard(f.files() + QStringLiteral("Link.krt")).picture.isEmpty());
    const QStringList notes = texts(report.notes);
    QCOMPARE(notes.size(), 1);
    QVERIFY2(notes[0].contains(QStringLiteral("vede přes odkaz")), qPrintable(notes[0]));
}

void TestCsvImport::largePictureIsReduced()
{
    // Even at three bytes a pixel, 400 by 300 is 360,000 bytes, well over the 100,000 allowed,
    // although the PNG file itself is small.
    const QByteArray png = image("PNG", QSize(400, 300));
    bool reduced = false;
    const QByteArray bmp = PictureForCard(png, 100000, &reduced);
    QVERIFY(reduced);
    QVERIFY(bmp.size() <= 100000);
    QImage decoded;
    QVERIFY(decoded.loadFromData(bmp, "BMP"));
    // The lower bound guards against shrinking too far: 100,000 bytes hold about 33,000 pixels,
    // roughly 210 by 157.
    QVERIFY(decoded.width() < 400 && decoded.width() > 100);
    // A BMP over the room is reduced as well, not stored.
    const QByteArray big = image("BMP", QSize(400, 300));
    QVERIFY(PictureForCard(big, 100000, &reduced).size() <= 100000);
    QVERIFY(reduced);
}

// Cancelling is no undo: the cards written so far stay, and the report must name them so that the
// user knows what is there.
void TestCsvImport::cancelKeepsWhatWasWritten()
{
    Folder f;
    const QString csv = f.path(QStringLiteral("a.csv"));
    QByteArray bytes("Karta;x\r\n");
    for (int i = 1; i <= 20; ++i)
        bytes += "K" + QByteArray::number(i) + ";" + QByteArray::number(i) + "\r\n";
    writeAll(csv, bytes);
    const ImportPlan plan = planFor(csv, f.files());
    int asked = 0;
    TransferProgress progress;
    // Asked before each record: cancelled once three cards are written.
    progress.cancelled = [&] { return ++asked > 3; };
    const ImportReport report = RunImport(plan, 20, progress);
    QVERIFY(report.cancelled);
    QCOMPARE(report.imported, 3);
    QCOMPARE(f.cards(), (QStringList{"K1.krt", "K2.krt", "K3.krt"}));
    const QString text = ImportReportText(report);
    QVERIFY(text.contains(QStringLiteral("zrušen")));
    QVERIFY(text.contains(QStringLiteral("  K3")));
}

void TestCsvImport::exitStopsAnImportAfterItsCard()
{
    Folder f;
    const QString csv = f.path(QStringLiteral("a.csv"));
    QByteArray bytes("Karta;x\r\n");
    for (int i = 1; i <= 20000; ++i)
        bytes += "K" + QByteArray::number(i) + ";" + QByteArray::number(i) + "\r\n";
    writeAll(csv, bytes);
    const ImportPlan plan = planFor(csv, f.files());
    // The run is shared by this thread, the import and StopTransfersForExit, which finds it
    // without being handed it. It carries the request to stop one way and the news of the end the
    // other.
    auto run = TransferRun::begin();
    std::atomic<int> asked{0};
    ImportReport report;
    // Before its third record the import waits for the exit: the stop comes while it runs.
    auto cancelled = [run, &asked] {
        // Holding the third question until the stop arrives makes the outcome exact: two cards are
        // written, however fast the machine is.
        if (++asked == 3)
            while (!run->cancelled())
                QThread::yieldCurrentThread();
        return run->cancelled();
    };
    Async::Pool().start([&, run, cancelled] {
        report = RunImport(plan, 20000, {cancelled, {}});
        // finish() comes after the report is assigned, so whoever sees the run as finished may
        // read the report.
        run->finish();
    });
    // The stop is sent once the import is known to be waiting at its third record; sent earlier,
    // it could find fewer than two cards written.
    QTRY_VERIFY(asked.load() >= 3);
    StopTransfersForExit(60000);
    // The import has ended: what it wrote is whole, and all of it is in the report.
    QVERIFY(run->waitFinished(0));
    QVERIFY(report.cancelled);
    QCOMPARE(report.imported, 2);
    QCOMPARE(f.cards().size(), report.imported);
    QCOMPARE(report.written.size(), report.imported);
    for (const QString& name : report.written)
        QVERIFY(!ReadCard(f.files() + name).table.isEmpty());
    QVERIFY(entriesOf(f.files()).filter(QStringLiteral(".kartoteka-tmp")).isEmpty());
}

// One gather() serves both the question about the encoding and the writing, so the user can change
// the encoding without the cards being read again.
void TestCsvImport::exportNamesWhatTheEncodingCannotHold()
{
    Folder f;
    WriteCard(f.files(), QStringLiteral("日本"), {{"a=1"}, "", {}});
    WriteCard(f.files(), QStringLiteral("Čeština"), {{"a=2"}, "", {}});
    ExportPlan plan;
    plan.cardFolder = f.files();
    plan.fileNames = QStringList{"日本.krt", "Čeština.krt"};
    plan.csvPath = f.path(QStringLiteral("out.csv"));
    CardExport job(plan);
    job.gather({});
    // "Čeština" fits Windows-1250 and "日本" does not, so one card is named. UTF-8 holds both.
    const QList<ExportProblem> problems = job.unencodable(CsvEncoding::Windows1250);
    QCOMPARE(problems.size(), 1);
    QCOMPARE(problems[0].card, QStringLiteral("日本"));
    QVERIFY(job.unencodable(CsvEncoding::Utf8).isEmpty());
    const ExportResult result = job.write(CsvEncoding::Utf8, {});
    QCOMPARE(result.exported, 2);
    // The file begins with the UTF-8 byte order mark, and the rows follow the order of fileNames.
    // The two semicolons at the end of "日本;1;;" stand before empty notes and an empty picture.
    QVERIFY(readAll(plan.csvPath)
                .startsWith("\xEF\xBB\xBF"
                            "Karta;a;Poznámky;Obrázek\r\n日本;1;;\r\n"));
}

void TestCsvImport::exportSkipsUnreadableCardsAndCancelWritesNothing()
{
    Folder f;
    WriteCard(f.files(), QStringLiteral("Dobrá"), {{"a=1"}, "", image("BMP")});
    // A card that cannot be read is listed by name, and the other card is still exported.
    writeAll(f.files() + QStringLiteral("Vadná.krt"), "this is no zip");
    const QString csv = f.path(QStringLiteral("out.csv"));
    const ExportResult result = exportCards(f.files(), csv, CsvEncoding::Windows1250, u';');
    QCOMPARE(result.exported, 1);
    QCOMPARE(result.skipped.size(), 1);
    QCOMPARE(result.skipped[0].card, QStringLiteral("Vadná"));
    const QString message = ExportResultText(result, csv);
    QVERIFY(message.startsWith(QStringLiteral("Exportováno karet: 1 do \"%1\".\nPřeskočeno: 1").arg(csv)));

    // Cancelled while writing: the file is not there at all, the message says the pictures may be.
    const QString other = f.path(QStringLiteral("zrusene.csv"));
    ExportPlan plan;
    plan.cardFolder = f.files();
    // The same card twice gives two records, so the export asks twice: the first passes and the
    // second cancels, when work has already been done.
    plan.fileNames = QStringList{"Dobrá.krt", "Dobrá.krt"};
    plan.csvPath = other;
    CardExport job(plan);
    job.gather({});
    int asked = 0;
    const ExportResult cancelled = job.write(CsvEncoding::Windows1250, {[&] { return ++asked > 1; }, {}});
    QVERIFY(cancelled.cancelled);
    // A cancelled export must not leave half a CSV file that looks complete, nor its temporary
    // file.
    QVERIFY(!QFile::exists(other));
    QVERIFY(entriesOf(f.root.path()).filter(QStringLiteral(".kartoteka-tmp")).isEmpty());
    QVERIFY(ExportResultText(cancelled, other).contains(QStringLiteral("zrusene_obrazky")));
}

// The .moc file is included because the class with Q_OBJECT is declared in this source file and
// not in a header.
QTEST_MAIN(TestCsvImport)
#include "tst_csvimport.moc"

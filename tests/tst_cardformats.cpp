/*
 * Checks how a card's table, notes and picture are turned into files and back, what is refused on
 * the way, and how names and paths are built. Many checks come in pairs: a _data slot fills rows
 * of named columns, and the slot of the same name fetches them and compares. Formats are tried on
 * bytes in memory and through files in a temporary folder that goes away with the test. failureOf
 * gives the message of a refusal and an empty text for success, so accepted and refused rows can
 * share one comparison.
 */
#include "app/AppError.h"
#include "app/AppState.h"
#include "app/Codec.h"
#include "cards/CardName.h"
#include "cards/NotesText.h"
#include "cards/Picture.h"
#include "cards/TableText.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>
#if __has_include(<QTextCodec>)
#include <QTextCodec>
#endif

namespace {

// A BMP file whose header declares the size, with a few bytes of pixels after it.
QByteArray bitmapHeader(qint32 width, qint32 height, quint16 bits)
{
    QByteArray b;
    // Writes the n low bytes of v, the lowest first, as BMP files store numbers: put(54, 4) gives
    // 36 00 00 00.
    auto put = [&b](quint32 v, int n) {
        for (int i = 0; i < n; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
    };
    b.append("BM");
    // 14 bytes of file header, 40 of image header and 64 of pixels make 118, which is also the
    // real length of the result. The header is thus honest about the file and exaggerates only the
    // image.
    put(14 + 40 + 64, 4); // file size as the header says
    put(0, 4);
    put(14 + 40, 4); // pixels start
    put(40, 4);
    // The cast keeps the bits of a negative number: -5 is written as FB FF FF FF and reads back as
    // -5 in a signed field.
    put(quint32(width), 4);
    // A negative height is how a BMP says that its rows run from the top down, so the sign here is
    // legal, unlike in the width.
    put(quint32(height), 4);
    put(1, 2);
    put(bits, 2);
    put(0, 4); // no compression
    put(0, 4);
    put(2835, 4);
    put(2835, 4);
    put(0, 4);
    put(0, 4);
    // Far fewer pixels than the large sizes need: 100000 x 100000 at 24 bits would take about 30
    // GB.
    b.append(QByteArray(64, '\x7f'));
    return b;
}

// A file of the size that holds nothing: the system keeps no data for it.
void sparseFile(const QString& path, qint64 size)
{
    // QVERIFY returns from this helper alone. After a failure here the calling test still goes on
    // to its next line, with the failure already recorded.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.resize(size));
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared. A
// slot ending in _data is no test of its own: it runs before its partner and supplies the rows. A
// column name must match the variable in QFETCH, type included, or the test aborts at run time.
class TestCardFormats : public QObject {
    Q_OBJECT
private slots:
    void codePageMatchesPlatformCodec();
    void cardName_data();
    void cardName();
    void workingPaths();

    void parseTable_data();
    void parseTable();
    void formatTable_data();
    void formatTable();
    void tableWrittenBackWithCrLf();
    void tableCapacity_data();
    void tableCapacity();
    void unencodableTableKeepsOldFile();

    void parseNotes_data();
    void parseNotes();
    void formatNotes_data();
    void formatNotes();
    void notesBeyondEditorCapacity();
    void notesCapacity_data();
    void notesCapacity();
    void lineBreaks_data();
    void lineBreaks();

    void textFileFailures();
    void writingReplacesLinkNotItsTarget();

    void bitmapRoundTrip();
    void bitmapRefused_data();
    void bitmapRefused();
    void bitmapOverCapacityIsNotRead();
};

// Each row gives one text and what both conversions make of it. The two results must also be
// convertible into each other, because lineBreaks() checks that as well.
void TestCardFormats::lineBreaks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("crlf");     // WithCrLf
    QTest::addColumn<QString>("newlines"); // WithNewlines
    QTest::newRow("none") << u"abc"_qs << u"abc"_qs << u"abc"_qs;
    QTest::newRow("CR LF") << u"a\r\nb\r\n"_qs << u"a\r\nb\r\n"_qs << u"a\nb\n"_qs;
    // Each of the three kinds of break counts as one: the CR and the LF here both become CR LF in
    // one direction and LF in the other.
    QTest::newRow("lone CR and LF") << u"a\rb\nc"_qs << u"a\r\nb\r\nc"_qs << u"a\nb\nc"_qs;
    // A CR takes the LF right after it along, and nothing else joins up. So CR CR LF is two breaks
    // (CR, then CR LF), and LF CR is two as well.
    QTest::newRow("CR CR LF, LF CR") << u"a\r\r\nb\n\rc"_qs << u"a\r\n\r\nb\r\n\r\nc"_qs << u"a\n\nb\n\nc"_qs;
    // Qt's text edits give a line break as U+2029; the file never holds one (Windows-1250 cannot).
    QTest::newRow("paragraph separator") << u"a\u2029b"_qs << u"a\u2029b"_qs << u"a\nb"_qs;
}

void TestCardFormats::lineBreaks()
{
    QFETCH(QString, text);
    QFETCH(QString, crlf);
    QFETCH(QString, newlines);
    text.detach(); // a literal has no count of its sharers; the program's texts have one
    // U+2029 passes through this conversion untouched, while WithNewlines turns it into LF. That
    // is why the last row differs in only one of its two results.
    QCOMPARE(WithCrLf(text), crlf);
    QCOMPARE(WithNewlines(text), newlines);
    // Each undoes the other for a text the editor holds.
    QCOMPARE(WithNewlines(WithCrLf(newlines)), newlines);
    // Nothing to change: the same text, not a copy.
    if (text == crlf)
        QVERIFY(WithCrLf(text).isSharedWith(text));
    // Only the row "none" gets here, since the other texts hold a CR or U+2029. The check for CR
    // LF above also covers the rows "CR LF" and "paragraph separator".
    if (text == newlines)
        QVERIFY(WithNewlines(text).isSharedWith(text));
}

// The name is what follows the last separator, less the four characters of the extension. The rows
// go around the edges of both cuts.
void TestCardFormats::cardName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << QString() << QString();
    // The backslash stands in a folder and the last "/" comes after it, so the result is the same
    // on Windows and elsewhere.
    QTest::newRow("folders") << QStringLiteral("/opt/k\\FILES/Žluťoučký kůň.krt") << QStringLiteral("Žluťoučký kůň");
    // ":" is an ordinary character of a name, and so is "\\" but on Windows.
    QTest::newRow("colon") << QStringLiteral("/p/FILES/a:b.krt") << QStringLiteral("a:b");
    // No drive letter is split off, even on Windows: the text has no separator, so the whole of it
    // apart from ".krt" is the name.
    QTest::newRow("drive-like") << QStringLiteral("D:karta.krt") << QStringLiteral("D:karta");
#ifdef Q_OS_WIN
    QTest::newRow("backslash") << QStringLiteral("/p/FILES/a\\b.krt") << QStringLiteral("b");
#else
    QTest::newRow("backslash") << QStringLiteral("/p/FILES/a\\b.krt") << QStringLiteral("a\\b");
#endif
    // Only the last four characters go. The dot in the folder and the one inside the name play no
    // part.
    QTest::newRow("dots inside") << QStringLiteral("/a/b.c/x.y.krt") << QStringLiteral("x.y");
    // With four characters or fewer after the separator nothing is left for a name, and the result
    // is empty rather than a failure. Five characters are the shortest file name that gives one.
    QTest::newRow("four characters") << QStringLiteral("/a/.krt") << QString();
    QTest::newRow("fewer") << QStringLiteral("/a/ab") << QString();
    QTest::newRow("five") << QStringLiteral("/a/x.krt") << QStringLiteral("x");
    QTest::newRow("folder only") << QStringLiteral("/a/b/") << QString();
}

void TestCardFormats::cardName()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QCOMPARE(CardNameOf(path), name);
}

// The path functions read the program's global state, so it is set up anew first. The three
// working paths start from TempDir and the card's path from the program folder.
void TestCardFormats::workingPaths()
{
    ResetAppState(QStringLiteral("/prog"));
    App().TempDir = QStringLiteral("/prog/TEMP/");
    const QString name = QStringLiteral("Čaj");
    QCOMPARE(WorkingTablePath(name), QStringLiteral("/prog/TEMP/Čaj.tbl"));
    QCOMPARE(WorkingNotesPath(name), QStringLiteral("/prog/TEMP/Čaj.txt"));
    // The picture has a "1" between the card's name and the extension. The table and the notes
    // have none.
    QCOMPARE(WorkingPicturePath(name), QStringLiteral("/prog/TEMP/Čaj1.bmp"));
    // The program's folder as the system writes it ("\\prog\\" on Windows), the rest as given.
    QCOMPARE(CardFilePath(name), QDir::toNativeSeparators(QStringLiteral("/prog/")) + QStringLiteral("FILES/Čaj.krt"));
}

// A break ends a row instead of separating two, so a final break adds no empty row, and a last row
// without a break still counts.
void TestCardFormats::parseTable_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    // No bytes give no rows at all, not one empty row. Compare the next row, where a lone "=" is a
    // row.
    QTest::newRow("empty file") << QByteArray() << QStringList();
    QTest::newRow("one empty row") << QByteArray("=\r\n") << QStringList{QStringLiteral("=")};
    QTest::newRow("value holds =") << QByteArray("a=b=c\r\n") << QStringList{QStringLiteral("a=b=c")};
    QTest::newRow("LF only") << QByteArray("a=1\nb=2\n") << QStringList{QStringLiteral("a=1"), QStringLiteral("b=2")};
    QTest::newRow("CR only") << QByteArray("a=1\rb=2\r") << QStringList{QStringLiteral("a=1"), QStringLiteral("b=2")};
    // LF ends "a", the CR after it ends an empty row, and CR LF ends "b": three rows from four
    // break characters.
    QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb\r\n")
                                         << QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")};
    QTest::newRow("last line unterminated")
        << QByteArray("a=1\r\nb=2") << QStringList{QStringLiteral("a=1"), QStringLiteral("b=2")};
    QTest::newRow("empty lines are rows") << QByteArray("\r\n\r\n") << QStringList{QString(), QString()};
    // The length is passed because QByteArray would otherwise stop at the first NUL of the
    // literal, and the bytes after it, which the parser must ignore, would never reach the test.
    QTest::newRow("NUL ends the text") << QByteArray("a=1\r\nb=2\0c=3\r\n", 15)
                                       << QStringList{QStringLiteral("a=1"), QStringLiteral("b=2")};
    QTest::newRow("NUL first") << QByteArray("\0a=1\r\n", 6) << QStringList();
    QTest::newRow("line without =") << QByteArray("plain\r\n") << QStringList{QStringLiteral("plain")};
    QTest::newRow("repeated keys keep order")
        << QByteArray("k=2\r\nk=1\r\n") << QStringList{QStringLiteral("k=2"), QStringLiteral("k=1")};
    // The bytes 8A, 9D, E1 and F9 are Š, ť, á and ů in Windows-1250. Bytes taken for Latin-1 or
    // UTF-8 would not give this text.
    QTest::newRow("windows-1250") << QByteArray("\x8A\x9D\xE1va=\xF9\r\n") << QStringList{QStringLiteral("Šťáva=ů")};
}

void TestCardFormats::parseTable()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QCOMPARE(ParseTable(bytes), lines);
}

// These rows are checked in both directions, so they hold only bytes in the form the writer gives
// them. Files with other line ends belong in parseTable_data().
void TestCardFormats::formatTable_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QByteArray>("bytes");
    // An empty list gives an empty file, which reads back as an empty list. A lone line end would
    // read back as one empty row.
    QTest::newRow("no rows, no bytes") << QStringList() << QByteArray();
    QTest::newRow("one empty row") << QStringList{QStringLiteral("=")} << QByteArray("=\r\n");
    QTest::newRow("value holds =") << QStringList{QStringLiteral("a=b=c")} << QByteArray("a=b=c\r\n");
    QTest::newRow("line without = stays so") << QStringList{QStringLiteral("plain")} << QByteArray("plain\r\n");
    QTest::newRow("every line ends") << QStringList{QStringLiteral("a=1"), QStringLiteral("b=")}
                                     << QByteArray("a=1\r\nb=\r\n");
    QTest::newRow("windows-1250") << QStringList{QStringLiteral("Šťáva=ů")} << QByteArray("\x8A\x9D\xE1va=\xF9\r\n");
}

// Formatting the lines must give the bytes, and parsing those bytes must give the same lines
// again.
void TestCardFormats::formatTable()
{
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, bytes);
    QCOMPARE(FormatTable(lines), bytes);
    QCOMPARE(ParseTable(bytes), lines);
}

void TestCardFormats::tableWrittenBackWithCrLf()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.tbl"));
    // One LF, one CR and a last row without any end: after a read and a write all three rows end
    // in CR LF.
    writeAll(path, QByteArray("a=1\nb=2\rc=3"));
    WriteTableFile(path, ReadTableFile(path));
    QCOMPARE(readAll(path), QByteArray("a=1\r\nb=2\r\nc=3\r\n"));
}

// Each limit is tried at its last accepted value and one past it. The sizes come from the
// program's constants, so the rows follow when a limit is changed.
void TestCardFormats::tableCapacity_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("refused");
    QTest::newRow("as many rows as the grid takes") << QByteArray(TableRowCapacity, '\n') << false;
    // One break fewer than the capacity, plus an unterminated row, is again exactly the capacity.
    QTest::newRow("the last one without a break") << (QByteArray(TableRowCapacity - 1, '\n') + "last") << false;
    QTest::newRow("one row more") << QByteArray(TableRowCapacity + 1, '\n') << true;
    QTest::newRow("one row more, unterminated") << (QByteArray(TableRowCapacity, '\n') + "x") << true;
    QTest::newRow("CR LF counts once") << QByteArray("\r\n").repeated(TableRowCapacity) << false;
    // Only the ten rows before the NUL count. The breaks after it would exceed the capacity on
    // their own.
    QTest::newRow("more rows, ended by a NUL")
        << (QByteArray(10, '\n') + QByteArray(1, '\0') + QByteArray(TableRowCapacity, '\n')) << false;
    QTest::newRow("a row as long as the grid takes") << QByteArray(TableLineCapacity, 'x') << false;
    QTest::newRow("a row one character longer") << (QByteArray(TableLineCapacity + 1, 'x') + "\r\n") << true;
    // A row of 1022 characters and CR LF is 1024 bytes. The two cases below hit the limit exactly
    // only while TableByteCapacity is a multiple of 1024, a row of 1022 fits TableLineCapacity,
    // and the number of such rows fits TableRowCapacity.
    const QByteArray row = QByteArray(1022, 'x') + "\r\n";
    QTest::newRow("as many bytes as it takes") << row.repeated(TableByteCapacity / row.size()) << false;
    QTest::newRow("one byte more") << (row.repeated(TableByteCapacity / row.size()) + "x") << true;
}

// Reading and writing must agree on the limits. A table accepted by ParseTable is handed on to
// FormatTable; for a refused one the lines are built by hand, as ParseTable returned none.
void TestCardFormats::tableCapacity()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, refused);
    const QString expected = refused ? QStringLiteral("Table exceeds grid capacity") : QString();
    QStringList lines;
    QCOMPARE(failureOf([&] { lines = ParseTable(bytes); }), expected);
    if (refused) {
        // Nothing is written that could not be read back: the same lines as the grid would hand them.
        lines.clear();
        // Latin-1 gives one character for each byte, so the lengths that are to be refused stay as
        // they are.
        const QString text =
            QString::fromLatin1(bytes.left(bytes.indexOf('\0') < 0 ? bytes.size() : bytes.indexOf('\0')));
        // CR LF stands first in the pattern so that the pair is taken as one break. With a lone CR
        // first it would split in two and add an empty row.
        for (const QString& line : text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n"))))
            lines.append(line);
        // The split leaves an empty piece after a final break, which is no row: "\n\n" splits into
        // three pieces but holds two rows.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
    }
    QCOMPARE(failureOf([&] { FormatTable(lines); }), expected);

    // A file over the capacity is refused before it is read.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.tbl"));
    // The file reads as zero bytes, and a NUL ends the text, so there are no rows or long lines to
    // object to. The size is the reason for the refusal.
    sparseFile(path, qint64(TableByteCapacity) + 1);
    QCOMPARE(failureOf([&] { ReadTableFile(path); }), QStringLiteral("Table exceeds grid capacity"));
}

void TestCardFormats::unencodableTableKeepsOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.tbl"));
    writeAll(path, QByteArray("old=1\r\n"));
    // U+4E2D has no byte in Windows-1250, so the write must fail. The text has to be encoded
    // before the old file is given up, or the old table would be lost with the new one.
    QVERIFY(!failureOf([&] { WriteTableFile(path, {QStringLiteral("x=\u4E2D")}); }).isEmpty());
    QCOMPARE(readAll(path), QByteArray("old=1\r\n"));
    // Hidden files are listed too, so that a temporary file with a leading dot would also show up
    // here.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("k.tbl")});
}

// Unlike a table, notes stay one text. Their breaks become CR LF, and nothing is added or dropped
// at the end.
void TestCardFormats::parseNotes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("CR LF kept") << QByteArray("a\r\nb") << QStringLiteral("a\r\nb");
    QTest::newRow("LF only") << QByteArray("a\nb\n") << QStringLiteral("a\r\nb\r\n");
    QTest::newRow("CR only") << QByteArray("a\rb") << QStringLiteral("a\r\nb");
    QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb") << QStringLiteral("a\r\n\r\nb");
    QTest::newRow("NUL ends the text") << QByteArray("a\r\nb\0c", 6) << QStringLiteral("a\r\nb");
    QTest::newRow("windows-1250") << QByteArray("P\xF8\xEDli\x9A") << QStringLiteral("Příliš");
}

void TestCardFormats::parseNotes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(ParseNotes(bytes), text);
}

// No break is added after the last line: "a\r\nb" stays four bytes, where a table would get a
// final CR LF.
void TestCardFormats::formatNotes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("two lines") << QStringLiteral("a\r\nb") << QByteArray("a\r\nb");
    QTest::newRow("empty notes, empty file") << QString() << QByteArray();
    QTest::newRow("ending with a break") << QStringLiteral("a\r\n") << QByteArray("a\r\n");
    QTest::newRow("lone LF written as CR LF") << QStringLiteral("a\nb") << QByteArray("a\r\nb");
    QTest::newRow("windows-1250") << QStringLiteral("Příliš") << QByteArray("P\xF8\xEDli\x9A");
}

void TestCardFormats::formatNotes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(FormatNotes(text), bytes);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("n.txt"));
    // The file must hold the same bytes that FormatNotes gives, with no further translation of
    // line ends by the system.
    WriteNotesFile(path, text);
    QCOMPARE(readAll(path), bytes);
}

// The zero bytes of this file would read as empty notes, since a NUL ends the text. The refusal
// therefore comes from the size.
void TestCardFormats::notesBeyondEditorCapacity()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("n.txt"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.resize(NotesCapacity + 1)); // sparse: nothing is written
    f.close();
    QCOMPARE(failureOf([&] { ReadNotesFile(path); }), QStringLiteral("Text exceeds memo capacity"));
}

// Characters are counted after the breaks have become CR LF, and lines are counted as an editor
// shows them, one more than there are breaks.
void TestCardFormats::notesCapacity_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("refused");
    QTest::newRow("as many characters as the editor takes") << QByteArray(NotesCapacity, 'a') << false;
    QTest::newRow("one more") << QByteArray(NotesCapacity + 1, 'a') << true;
    // The lone LF counts as two characters: NotesCapacity - 2 letters and 2 more are just the
    // capacity. In the next row one more letter takes it over.
    QTest::newRow("a lone LF counts as CR LF") << (QByteArray(NotesCapacity - 2, 'a') + "\n") << false;
    QTest::newRow("and is one too many") << (QByteArray(NotesCapacity - 1, 'a') + "\n") << true;
    // NotesLineCapacity - 1 breaks make NotesLineCapacity lines, the last of them empty. This row
    // also needs twice that many characters to fit NotesCapacity.
    QTest::newRow("as many lines as it takes") << QByteArray("\r\n").repeated(NotesLineCapacity - 1) << false;
    QTest::newRow("one line more") << QByteArray("\r\n").repeated(NotesLineCapacity) << true;
    QTest::newRow("one line more, of lone CRs") << QByteArray(NotesLineCapacity, '\r') << true;
    QTest::newRow("a NUL ends the text") << (QByteArray("a", 1) + QByteArray(1, '\0') + QByteArray(NotesCapacity, 'a'))
                                         << false;
}

void TestCardFormats::notesCapacity()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, refused);
    QCOMPARE(failureOf([&] { ParseNotes(bytes); }), refused ? QStringLiteral("Text exceeds memo capacity") : QString());
}

// Failures of the file system must name the file and give the system's reason, and a failed write
// must leave nothing behind.
void TestCardFormats::textFileFailures()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("none.tbl"));
    const QString inMissingFolder = dir.filePath(QStringLiteral("no/such/k.txt"));
    const QString expectedOpen = (QStringLiteral("Cannot open file \"%1\". ") + MissingFileReason()).arg(missing);
    QCOMPARE(failureOf([&] { ReadTableFile(missing); }), expectedOpen);
    // The same missing path goes to all three readers. Its extension does not matter, as the open
    // fails before the format counts.
    QCOMPARE(failureOf([&] { ReadNotesFile(missing); }), expectedOpen);
    QCOMPARE(failureOf([&] { ReadBitmapFile(missing); }), expectedOpen);
    // Missing folders are not created on the way. The writer fails and names the full path.
    QCOMPARE(failureOf([&] { WriteNotesFile(inMissingFolder, QStringLiteral("x")); }),
             (QStringLiteral("Cannot create file \"%1\". ") + MissingFolderReason()).arg(inMissingFolder));
    // The target is an existing folder. Only the first 20 characters are compared, the message up
    // to its opening quote, because the reason after the path depends on the system.
    QCOMPARE(failureOf([&] { WriteTableFile(dir.path(), {QStringLiteral("a=1")}); }).left(20),
             QStringLiteral("Cannot create file \""));
    QVERIFY(QFileInfo(dir.path()).isDir());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// The writer puts a new file in place of the entry with that name. Opened through the link, the
// file outside would be overwritten instead.
void TestCardFormats::writingReplacesLinkNotItsTarget()
{
#ifdef Q_OS_WIN
    QSKIP("needs a symbolic link, which QFile::link does not make on Windows (a shortcut)");
#endif
    QTemporaryDir dir;
    const QString outside = dir.filePath(QStringLiteral("outside.txt"));
    const QString link = dir.filePath(QStringLiteral("k.txt"));
    writeAll(outside, "keep me");
    QVERIFY(QFile::link(outside, link));
    WriteNotesFile(link, QStringLiteral("notes"));
    QCOMPARE(readAll(outside), QByteArray("keep me"));
    QVERIFY(!QFileInfo(link).isSymLink());
    QCOMPARE(readAll(link), QByteArray("notes"));
}

void TestCardFormats::bitmapRoundTrip()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k1.bmp"));
    QImage image(5, 3, QImage::Format_RGB32);
    // The red grows with x (0 to 200) and the green with y (0 to 160), so a flipped image or
    // swapped colours would not compare equal.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            image.setPixel(x, y, qRgb(x * 50, y * 80, 7));
    WriteBitmapFile(path, image);
    QVERIFY(readAll(path).startsWith("BM"));
    const QImage back = ReadBitmapFile(path);
    QCOMPARE(back.size(), image.size());
    // The picture may come back in another pixel format, and QImage counts images of different
    // formats as unequal, so it is converted before the comparison.
    QCOMPARE(back.convertToFormat(QImage::Format_RGB32), image);
}

void TestCardFormats::bitmapRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QImage png(2, 2, QImage::Format_RGB32);
    png.fill(Qt::red);
    QByteArray pngBytes;
    // The buffer writes straight into pngBytes, which therefore has to be complete before the row
    // below copies it.
    QBuffer buffer(&pngBytes);
    buffer.open(QIODevice::WriteOnly);
    png.save(&buffer, "PNG");
    // A good image that Qt can decode, but no BMP. The reader goes by the format and not by
    // whether Qt could open it.
    QTest::newRow("a PNG") << pngBytes;
    QTest::newRow("BM and nothing else") << QByteArray("BM");
    QTest::newRow("BM then garbage") << QByteArray("BM\x01\x02garbage that is no bitmap header at all");
    QTest::newRow("empty") << QByteArray();
    // Headers that declare images far beyond what the image reader decodes: refused, no memory taken.
    QTest::newRow("declares 100000 x 100000") << bitmapHeader(100000, 100000, 24);
    QTest::newRow("declares 2^31-1 x 1") << bitmapHeader(0x7FFFFFFF, 1, 32);
    // 60000 rows from the top down. The size has to be judged without the sign, or a negative
    // height would pass as small.
    QTest::newRow("declares top-down, huge") << bitmapHeader(60000, -60000, 32);
    QTest::newRow("declares a negative width") << bitmapHeader(-5, 5, 24);
    // 20000 x 20000 at 8 bytes a pixel is 3.2 GB.
    QTest::newRow("declares 64 bits a pixel") << bitmapHeader(20000, 20000, 64);
}

void TestCardFormats::bitmapRefused()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k1.bmp"));
    writeAll(path, bytes);
    QCOMPARE(failureOf([&] { ReadBitmapFile(path); }), QStringLiteral("Bitmap image is not valid"));
}

// One byte over the capacity gets the same message as a damaged picture. Tables and notes have a
// message of their own for their capacity.
void TestCardFormats::bitmapOverCapacityIsNotRead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k1.bmp"));
    sparseFile(path, PictureByteCapacity() + 1);
    QCOMPARE(failureOf([&] { ReadBitmapFile(path); }), QStringLiteral("Bitmap image is not valid"));
}

// The program's own Windows-1250 table against the platform's codec: every byte reads as the codec
// reads it (the five undefined ones as the C1 control of the same number), and every character is
// written back to its byte, or refused where the code page has no byte for it.
void TestCardFormats::codePageMatchesPlatformCodec()
{
#if !__has_include(<QTextCodec>)
    QSKIP("Qt's old codecs are not part of this build");
#else
    QTextCodec* codec = QTextCodec::codecForName("windows-1250");
    QVERIFY(codec);
    // The characters that have a byte, gathered by the first loop. The second loop measures the
    // rest of the 16-bit range against them.
    QSet<char16_t> held;
    for (int b = 0; b < 256; ++b) {
        const QByteArray byte(1, char(b));
        const QString platform = codec->toUnicode(byte);
        const QString ours = fromCp1250(byte);
        // The codec gives U+FFFD for a byte the code page leaves undefined. For byte 81 (hex) the
        // program's table must then give U+0081, so that the byte survives a read and a write.
        if (platform == QStringLiteral("\uFFFD"))
            QCOMPARE(ours, QString(QChar(b)));
        else
            QCOMPARE(ours, platform);
        // Going back to the same byte for all 256 also proves that no two bytes share a character.
        QCOMPARE(toCp1250(ours), byte);
        held.insert(ours.at(0).unicode());
    }
    // The counter is an int because a char16_t could never reach 0x10000 and the loop would not
    // end.
    for (int c = 0; c < 0x10000; ++c) {
        // Half of a surrogate pair is no character by itself, so it is left out.
        if (QChar::isSurrogate(char32_t(c)))
            continue;
        const QChar ch{char16_t(c)};
        // The question beforehand and the conversion itself must agree, or a text reported as fit
        // to store could still fail when saved.
        QCOMPARE(cp1250CanHold(ch), held.contains(char16_t(c)));
        if (!held.contains(char16_t(c)))
            QVERIFY_THROWS_EXCEPTION(AppError, toCp1250(QString(ch)));
    }
#endif
}

// Runs with a QCoreApplication and needs no display. The slots use QImage, which works without a
// window system, but no widgets or pixmaps.
QTEST_GUILESS_MAIN(TestCardFormats)
#include "tst_cardformats.moc"

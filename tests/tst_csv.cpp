// The CSV reader and writer: RFC 4180 quoting, encodings and their detection, separators and
// their detection, the formula escape, and the bounds on hostile files.
#include "app/AppError.h"
#include "app/Codec.h"
#include "cards/CsvFile.h"

#include <QBuffer>
#include <QtTest>

namespace {

// records and lines run in parallel, one line number per record. After an error they keep what was
// read before it; errorLine stays 0 when there was none.
struct Parsed {
    QList<QStringList> records;
    QList<qint64> lines;
    QString error;
    qint64 errorLine = 0;
};

// Reads to the end or to the first CsvError, which it stores instead of passing on, so a test can
// check the error and the records together. Other exceptions go through to the caller.
Parsed parse(const QByteArray& bytes, CsvEncoding encoding = CsvEncoding::Utf8, QChar separator = u';')
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    CsvReader reader(&buffer, encoding, separator);
    Parsed out;
    try {
        CsvRecord record;
        while (reader.next(record)) {
            out.records.append(record.fields);
            out.lines.append(record.line);
        }
    } catch (const CsvError& e) {
        out.error = e.text();
        out.errorLine = e.line();
    }
    return out;
}

using Records = QList<QStringList>;

} // namespace

class TestCsv final : public QObject {
    Q_OBJECT
private slots:
    void readsRecords_data();
    void readsRecords();
    void countsLinesOfRecords();
    void refusesHostileInput_data();
    void refusesHostileInput();
    void decodesEncodings();
    void detectsFormat_data();
    void detectsFormat();
    void formulaEscapeIsUndoneExactly();
    void writtenRecordsReadBack();
    void writerRefusesWhatTheEncodingLacks();
    void memoryFollowsTheRecordNotTheFile();
};

void TestCsv::readsRecords_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Records>("expected");
    QTest::newRow("plain") << QByteArray("a;b;c\r\n1;2;3\r\n") << Records{{"a", "b", "c"}, {"1", "2", "3"}};
    QTest::newRow("no final break") << QByteArray("a;b\n1;2") << Records{{"a", "b"}, {"1", "2"}};
    // CRLF, LF and a lone CR each end a record, even mixed in one file, and CRLF counts once.
    QTest::newRow("mixed line ends") << QByteArray("a\r\nb\nc\rd") << Records{{"a"}, {"b"}, {"c"}, {"d"}};
    QTest::newRow("empty lines are no records") << QByteArray("a\r\n\r\n\nb\r\n") << Records{{"a"}, {"b"}};
    // Two separators make three empty fields. This is a record, unlike the blank lines of the row
    // above.
    QTest::newRow("empty fields") << QByteArray(";;\r\n") << Records{{"", "", ""}};
    QTest::newRow("quoted separator") << QByteArray("\"a;b\";c") << Records{{"a;b", "c"}};
    QTest::newRow("doubled quote") << QByteArray("\"say \"\"hi\"\"\";x") << Records{{"say \"hi\"", "x"}};
    // The outer pair encloses the field and the inner pair stands for one quote character.
    QTest::newRow("only a doubled quote") << QByteArray("\"\"\"\"") << Records{{"\""}};
    QTest::newRow("line breaks inside quotes")
        << QByteArray("\"one\r\ntwo\nthree\";x\r\nnext") << Records{{"one\r\ntwo\nthree", "x"}, {"next"}};
    // A quote opens a quoted field only as its first character; later it is plain text and the
    // separator after it still counts.
    QTest::newRow("quote inside an unquoted field") << QByteArray("a\"b;c") << Records{{"a\"b", "c"}};
    QTest::newRow("empty quoted field") << QByteArray("\"\";x") << Records{{"", "x"}};
    // The sep line is consumed and gives no record, so the data line is the first one returned.
    QTest::newRow("sep line") << QByteArray("sep=,\r\na,b") << Records{{"a", "b"}};
    // A line break or a quote cannot separate fields: such a line is a record like any other.
    QTest::newRow("sep line naming a line break") << QByteArray("sep=\r\n1;2") << Records{{"sep="}, {"1", "2"}};
    QTest::newRow("sep line naming a letter") << QByteArray("sep=x\r\n1;2") << Records{{"sep=x"}, {"1", "2"}};
    // The bytes are "c" and "e" followed by combining marks; the fields must hold the single
    // composed letters.
    QTest::newRow("decomposed letters to NFC") << QByteArray("c\xcc\x8c;e\xcc\x81") << Records{{"č", "é"}};
    // The length is given because the literal would otherwise end at its NUL: a, NUL, b, semicolon
    // and c are 5 bytes.
    QTest::newRow("NUL is a character") << QByteArray("a\0b;c", 5)
                                        << Records{{QStringView(u"a\0b", 3).toString(), "c"}};
}

void TestCsv::readsRecords()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Records, expected);
    // Just the row whose sep line names a comma is parsed with one; the rows with an invalid sep
    // line keep the semicolon.
    const QChar separator = bytes.startsWith("sep=,") ? u',' : u';';
    const Parsed parsed = parse(bytes, CsvEncoding::Utf8, separator);
    QCOMPARE(parsed.error, QString());
    QCOMPARE(parsed.records, expected);
}

void TestCsv::countsLinesOfRecords()
{
    // A field over three lines moves the next record's line on by three.
    const Parsed parsed = parse("h\r\n\"a\r\nb\nc\"\r\n\r\nz\r\n");
    QCOMPARE(parsed.lines, (QList<qint64>{1, 2, 6}));
    // The chunk the reader decodes ends between CR and LF of a quoted field.
    QByteArray big = "\"" + QByteArray(256 * 1024 - 2, 'x') + "\r\nq\"\r\nlast";
    const Parsed split = parse(big);
    QCOMPARE(split.records.size(), 2);
    QCOMPARE(split.lines.last(), 3);
}

void TestCsv::refusesHostileInput_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<CsvEncoding>("encoding");
    QTest::addColumn<qint64>("line");
    QTest::addColumn<QString>("words");
    QTest::newRow("unclosed quote") << QByteArray("a;b\r\nc;\"open\r\nmore\r\n") << CsvEncoding::Utf8 << qint64(2)
                                    << "uvozovky";
    // 17 << 20 is 17 MB, past the 16 MB the message names. Without a limit, one stray quote would
    // draw the rest of the file into a single field.
    QTest::newRow("unclosed quote at the start of a long file")
        << (QByteArray("\"") + QByteArray(17 << 20, 'x')) << CsvEncoding::Utf8 << qint64(1) << "16 MB";
    QTest::newRow("field longer than the notes")
        << QByteArray(17 << 20, 'x') << CsvEncoding::Utf8 << qint64(1) << "16 MB";
    // 100000 separators make 100001 empty fields in about 100 KB, so the limit on field length
    // cannot catch this; the number of fields needs its own.
    QTest::newRow("100000 fields") << QByteArray("ok\r\n") + QByteArray(100000, ';') << CsvEncoding::Utf8 << qint64(2)
                                   << "polí";
    QTest::newRow("invalid UTF-8") << QByteArray("a;b\r\n\xff\xfe\xc3;x") << CsvEncoding::Utf8 << qint64(2) << "UTF-8";
}

void TestCsv::refusesHostileInput()
{
    QFETCH(QByteArray, bytes);
    QFETCH(CsvEncoding, encoding);
    QFETCH(qint64, line);
    QFETCH(QString, words);
    const Parsed parsed = parse(bytes, encoding);
    QVERIFY2(parsed.error.contains(words), qPrintable(parsed.error));
    QCOMPARE(parsed.errorLine, line);
    // The number in the message and the one from line() must agree, since the user sees the first
    // and the code uses the second.
    QVERIFY(parsed.error.startsWith(QStringLiteral("Řádek %1:").arg(line)));
}

void TestCsv::decodesEncodings()
{
    const QString text = QStringLiteral("Žluťoučký;kůň\r\nŠárka;Řehoř");
    const Records expected{{"Žluťoučký", "kůň"}, {"Šárka", "Řehoř"}};
    QCOMPARE(parse(toCp1250(text), CsvEncoding::Windows1250).records, expected);
    // The mark must be dropped, or the first field would begin with an invisible U+FEFF and not
    // match.
    QCOMPARE(parse("\xEF\xBB\xBF" + text.toUtf8(), CsvEncoding::Utf8).records, expected);
    // One enum value covers both byte orders, so the mark has to decide. Ž, U+017D, is 7D 01 here
    // and 01 7D in the big-endian copy below.
    QByteArray le("\xFF\xFE");
    for (const QChar c : text)
        le += char(c.unicode() & 0xFF), le += char(c.unicode() >> 8);
    QCOMPARE(parse(le, CsvEncoding::Utf16).records, expected);
    QByteArray be("\xFE\xFF");
    for (const QChar c : text)
        be += char(c.unicode() >> 8), be += char(c.unicode() & 0xFF);
    QCOMPARE(parse(be, CsvEncoding::Utf16).records, expected);
    // ISO-8859-2 differs from Windows-1250 exactly in Š, Ť, Ž, š, ť, ž …
    QCOMPARE(parse("\xa9\xe1rka;\xb9\xbb\xbe", CsvEncoding::Iso8859_2).records, (Records{{"Šárka", "šťž"}}));
}

void TestCsv::detectsFormat_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<CsvEncoding>("encoding");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<bool>("sepLine");
    // The quoted field holds commas, which must not count as separators against the two semicolons
    // of each record.
    const QString czech = QStringLiteral("Jméno;Město;Poznámky\r\nŠárka;Brno;\"a, b, c\"\r\nJiří;Plzeň;x\r\n");
    QTest::newRow("Windows-1250, semicolons") << toCp1250(czech) << CsvEncoding::Windows1250 << QChar(u';') << false;
    QTest::newRow("UTF-8 without a mark") << czech.toUtf8() << CsvEncoding::Utf8 << QChar(u';') << false;
    // The mirror image of the text above: commas separate, and the quoted field holds a semicolon
    // instead.
    QString commas = czech;
    commas.replace(u';', u'|').replace(QStringLiteral("a, b, c"), QStringLiteral("a; b"));
    commas.replace(u'|', u',');
    QTest::newRow("UTF-8 with a mark, commas")
        << "\xEF\xBB\xBF" + commas.toUtf8() << CsvEncoding::Utf8 << QChar(u',') << false;
    // Pure ASCII has the same bytes in both encodings, so nothing speaks for UTF-8 and the result
    // is Windows-1250.
    QTest::newRow("ASCII only is Windows-1250")
        << QByteArray("a\tb\tc\r\n1\t2\t3\r\n") << CsvEncoding::Windows1250 << QChar(u'\t') << false;
    QTest::newRow("pipes") << QByteArray("a|b\r\n1|2\r\n3|4") << CsvEncoding::Windows1250 << QChar(u'|') << false;
    // The data lines alone would point to the semicolon; the sep line overrides them and is
    // reported through separatorLine.
    QTest::newRow("sep line wins") << QByteArray("sep=,\r\na;b;c\r\n1;2;3") << CsvEncoding::Windows1250 << QChar(u',')
                                   << true;
    // Two bytes of mark and three two-byte characters make 8; the length is given because every
    // second byte of the text is NUL.
    QTest::newRow("UTF-16 mark") << QByteArray("\xFF\xFE"
                                               "a\0;\0b\0",
                                               8)
                                 << CsvEncoding::Utf16 << QChar(u';') << false;
    // With no separator to find, the semicolon is the fallback.
    QTest::newRow("one column") << QByteArray("jen\r\njedna\r\n") << CsvEncoding::Windows1250 << QChar(u';') << false;
}

void TestCsv::detectsFormat()
{
    QFETCH(QByteArray, bytes);
    QFETCH(CsvEncoding, encoding);
    QFETCH(QChar, separator);
    QFETCH(bool, sepLine);
    // The flag says whether the bytes reach the end of the file. The second call below passes
    // false, as its last letter is cut in half.
    const CsvFormat format = DetectCsvFormat(bytes, true);
    QCOMPARE(int(format.encoding), int(encoding));
    QCOMPARE(format.separator, separator);
    QCOMPARE(format.separatorLine, sepLine);
    // A multi-byte letter cut off by the end of the head does not make UTF-8 look invalid.
    if (encoding == CsvEncoding::Utf8 && !bytes.startsWith("\xEF"))
        QCOMPARE(int(DetectCsvFormat(bytes.left(bytes.indexOf("\xc3\xa9") + 1), false).encoding), int(encoding));
}

void TestCsv::formulaEscapeIsUndoneExactly()
{
    // Covers the characters that start a formula, the same behind one or more apostrophes, and
    // apostrophes before ordinary text or alone.
    const QStringList cells{"=1+1", "+420 123", "-5",   "@x",    "\tt", "\rr", "'=a", "''+b",
                            "'",    "''",       "'abc", "plain", "",    "a=b", "'''-"};
    for (const QString& cell : cells) {
        const QString written = ProtectFormula(cell);
        // The two functions must be exact inverses. Since "+420 123" is written with an apostrophe
        // in front, a cell that already reads "'=a" cannot be written unchanged, or it would come
        // back as "=a".
        QCOMPARE(UnprotectFormula(written), cell);
        // What a spreadsheet would run never starts the written cell.
        QVERIFY2(written.isEmpty() || !QStringLiteral("=+-@\t\r").contains(written[0]), qPrintable(written));
    }
    QCOMPARE(ProtectFormula("+420 123"), QStringLiteral("'+420 123"));
    QCOMPARE(ProtectFormula("'abc"), QStringLiteral("'abc"));
    // A foreign file's apostrophe before ordinary text stays.
    QCOMPARE(UnprotectFormula("'abc"), QStringLiteral("'abc"));
}

void TestCsv::writtenRecordsReadBack()
{
    // The cells contain each separator tried below, quotes, a line break and outer spaces, so
    // every combination has something to quote and trimming would show.
    const Records records{{"Karta", "a;b", "say \"x\"", "line\r\nbreak", "=SUM(A1)", "'=x"},
                          {"Žluťoučký", "", ",", "\t", "-1", " spaces "}};
    for (const CsvEncoding encoding : {CsvEncoding::Windows1250, CsvEncoding::Utf8})
        for (const QChar separator : {QChar(u';'), QChar(u','), QChar(u'\t')}) {
            const CsvWriter writer(encoding, separator, true);
            // What start() returns goes before the first record, so the records are appended to it
            // and not to an empty array.
            QByteArray bytes = writer.start();
            for (const QStringList& r : records)
                writer.append(r, bytes);
            QVERIFY(bytes.endsWith("\r\n"));
            // Files the program writes must also be recognised by its own detection, not only
            // parsed when the format is already known.
            const CsvFormat format = DetectCsvFormat(bytes, true);
            QCOMPARE(format.separator, separator);
            QCOMPARE(int(format.encoding), int(encoding));
            Records back = parse(bytes, encoding, separator).records;
            // Undoing the escape shows that the writer applied it: had "'=x" been written as it
            // is, it would come back here as "=x" and differ.
            for (QStringList& r : back)
                for (QString& f : r)
                    f = UnprotectFormula(f);
            QCOMPARE(back, records);
        }
}

void TestCsv::writerRefusesWhatTheEncodingLacks()
{
    QByteArray out;
    bool threw = false;
    try {
        CsvWriter(CsvEncoding::Windows1250, u';', true).append({QStringLiteral("日本")}, out);
    } catch (const AppError&) {
        threw = true;
    }
    QVERIFY(threw);
    // The record is refused whole; a partly appended one would leave a broken line in the output.
    QVERIFY(out.isEmpty());
    CsvWriter(CsvEncoding::Utf8, u';', true).append({QStringLiteral("日本")}, out);
    // append adds the record and its line end but no byte order mark.
    QCOMPARE(out, QStringLiteral("日本\r\n").toUtf8());
}

void TestCsv::memoryFollowsTheRecordNotTheFile()
{
    // A device that yields many records: the reader never asks for the whole of it.
    class Endless final : public QIODevice {
    public:
        qint64 given = 0;
        // Hands out whole 26-byte lines as far as they fit in max, and never reports an end, so a
        // reader that tried to take in the whole input would not return.
        qint64 readData(char* data, qint64 max) override
        {
            static const QByteArray line("name;value;\"quoted;text\"\r\n");
            qint64 n = 0;
            while (n + line.size() <= max) {
                memcpy(data + n, line.constData(), size_t(line.size()));
                n += line.size();
            }
            given += n;
            return n;
        }
        qint64 writeData(const char*, qint64) override { return -1; }
        // A sequential device has no size and cannot seek, so the reader has to work from what it
        // is given.
        bool isSequential() const override { return true; }
    } device;
    device.open(QIODevice::ReadOnly);
    CsvReader reader(&device, CsvEncoding::Windows1250, u';');
    CsvRecord record;
    // 200000 records of 26 bytes come to 5.2 MB; the limit below allows two chunks of 256 KB on
    // top of that.
    for (int i = 0; i < 200000; ++i)
        QVERIFY(reader.next(record));
    QCOMPARE(record.fields, (QStringList{"name", "value", "quoted;text"}));
    // What was read ahead is one chunk beyond what the records took.
    QVERIFY(reader.bytesRead() <= 200000 * 26 + 2 * 256 * 1024);
}

QTEST_GUILESS_MAIN(TestCsv)
#include "tst_csv.moc"

/*
 * Composes texts, prints them to PDF files in one temporary folder and compares what pdftotext and
 * pdfinfo read back with the expected lines and page counts. Tests of the finished paper go
 * through printToPdf and the program's own job function. Tests that need the pen position or the
 * font metrics drive a PageLayout directly through PdfLayout. A PDF can be read only after its
 * painter has ended, so those tests keep PdfLayout in an inner block and call the tools after it.
 * A skip or failure in initTestCase keeps the other tests from running.
 */
#include "app/AppState.h"
#include "print/PageLayout.h"
#include "print/PrintJob.h"
#include "print/PrintText.h"
#include "tests/tst_print_support.h"

#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>
#include <QtTest>

// Text composition and the plain-text page layout, read back from PDF output.
class TestPrintLayout : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void composedTextOnPaper_data();
    void composedTextOnPaper();
    void preview_data();
    void preview();
    void emptyTextIsOneEmptyPage();
    void wideLineSplitsBetweenCharacters_data();
    void wideLineSplitsBetweenCharacters();
    void pageBreaks_data();
    void pageBreaks();
    void longTextRunsOntoFurtherPages();
    void tabStops_data();
    void tabStops();
    void characterWiderThanPageStillMovesOn();
    void textBeginsAtThePrintableAreasCorner();

private:
    // composedTextOnPaper passes its row tags as names, so a tag must also be usable as a file
    // name: "list, heading" becomes "list, heading.pdf".
    QString pdfPath(const QString& name) const { return m_dir.filePath(name + QStringLiteral(".pdf")); }
    // Prints text through the program's job function onto a PDF file.
    QString printToPdf(const QString& name, const QString& text);
    // Lives as long as the test object, so all the PDFs share it. Rows that use a fixed name, such
    // as "wide" or "breaks", overwrite the file of the row before.
    QTemporaryDir m_dir;
};

namespace {

const QString CrLf = QStringLiteral("\r\n");

// A layout on a PDF printer, for reading metrics and pen positions; the file is finished on destruction.
struct PdfLayout {
    // The format, file name and page size are set before begin(), which starts the document with
    // them. The layout comes last because it takes a painter that is already active on the
    // printer.
    explicit PdfLayout(const QString& path, QPageSize size = QPageSize(QPageSize::A4))
    {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        printer.setPageSize(size);
        painter.begin(&printer);
        layout.emplace(painter, printer);
    }
    // Runs while all members still exist; ending the painter is what completes the PDF on disk.
    ~PdfLayout() { painter.end(); }
    // Declared before the painter, so it is destroyed after it and the painter never outlives its
    // device.
    QPrinter printer{QPrinter::HighResolution};
    QPainter painter;
    // Optional because it can't be built in the member initialisers: the painter has not begun at
    // that point.
    std::optional<PageLayout> layout;
};

QStringList numberedLines(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines.append(QStringLiteral("line %1").arg(i));
    return lines;
}

} // namespace

void TestPrintLayout::initTestCase()
{
#ifdef Q_OS_WIN
    QSKIP("the PDFs are read back with poppler's pdftotext, a Linux program here");
#endif
    QVERIFY(m_dir.isValid());
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(), "pdftotext is needed");
}

// Returns the PDF's path, or an empty string when the job function reports failure. Callers check
// for the empty string before they read the file.
QString TestPrintLayout::printToPdf(const QString& name, const QString& text)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdfPath(name));
    if (!PrintTextJob(printer, text))
        return QString();
    return pdfPath(name);
}

// The column "paper" holds the lines as pdfPages returns them, without empty lines at the end of
// the page. A row can therefore show an empty line between texts, but not one after the last text.
void TestPrintLayout::composedTextOnPaper_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<bool>("withHeading");
    QTest::addColumn<bool>("withFooter");
    QTest::addColumn<QStringList>("paper");

    const QString list = ListPrintBody({QStringLiteral("A.krt"), QStringLiteral("B.krt")});
    const QString listHeading = QStringLiteral("Seznam všech souborů");
    const QString card = CardPrintBody({QStringLiteral("a=1"), QStringLiteral("b=2")}, QStringLiteral("x"));
    const QString footer = FooterLine();
    QTest::newRow("list") << list << listHeading << false << false << QStringList{u"A.krt"_qs, u"B.krt"_qs};
    QTest::newRow("list, heading") << list << listHeading << true << false
                                   << QStringList{listHeading, QString(), u"A.krt"_qs, u"B.krt"_qs};
    // The list body already ends with a line end, and the footer is put after one more, which
    // leaves an empty line between B.krt and the footer. A card whose notes end in "x" has no line
    // end of its own, so there the footer follows directly.
    QTest::newRow("list, footer") << list << listHeading << false << true
                                  << QStringList{u"A.krt"_qs, u"B.krt"_qs, QString(), footer};
    QTest::newRow("list, both") << list << listHeading << true << true
                                << QStringList{listHeading, QString(), u"A.krt"_qs, u"B.krt"_qs, QString(), footer};
    // The lone CR between table and notes prints nothing: no empty line on paper.
    QTest::newRow("card") << card << u"Karta"_qs << false << false << QStringList{u"a=1"_qs, u"b=2"_qs, u"x"_qs};
    QTest::newRow("card, heading") << card << u"Karta"_qs << true << false
                                   << QStringList{u"Karta"_qs, QString(), u"a=1"_qs, u"b=2"_qs, u"x"_qs};
    QTest::newRow("card, footer") << card << u"Karta"_qs << false << true
                                  << QStringList{u"a=1"_qs, u"b=2"_qs, u"x"_qs, footer};
    // With empty notes the body ends with the table's last line end and the lone CR. The line end
    // before the footer then closes an empty line, which does show on paper.
    QTest::newRow("card, empty notes, footer")
        << CardPrintBody({QStringLiteral("a=1"), QStringLiteral("b=2")}, QString()) << u"Karta"_qs << false << true
        << QStringList{u"a=1"_qs, u"b=2"_qs, QString(), footer};
    // The empty line inside the notes must stay, while the lone CR before "první" must add none;
    // this row tells the two apart.
    QTest::newRow("card, notes of several lines, Czech letters")
        << CardPrintBody({QStringLiteral("Barva=žlutá")}, QStringLiteral("první\r\n\r\nťuk")) << u"Karta"_qs << false
        << false << QStringList{u"Barva=žlutá"_qs, u"první"_qs, QString(), u"ťuk"_qs};
}

void TestPrintLayout::composedTextOnPaper()
{
    QFETCH(QString, body);
    QFETCH(QString, heading);
    QFETCH(bool, withHeading);
    QFETCH(bool, withFooter);
    QFETCH(QStringList, paper);

    const QString pdf = printToPdf(QString::fromLatin1(QTest::currentDataTag()),
                                   ComposePrintText(heading, body, withHeading, withFooter));
    QVERIFY(!pdf.isEmpty());
    const QList<QStringList> pages = pdfPages(pdf);
    // Checked before first() is called, since a failed QCOMPARE leaves the function and first()
    // must not be called on an empty list.
    QCOMPARE(pages.size(), 1);
    QCOMPARE(pages.first(), paper);
}

// CR LF counts as one line end, and a CR or LF outside such a pair as one each. In "a\r\r\nb" the
// first CR stands alone and the second pairs with the LF, which gives two line ends; LF CR is no
// pair and gives two as well.
void TestPrintLayout::preview_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("preview");
    QTest::newRow("CR LF") << u"a\r\nb\r\n"_qs << u"a\nb\n"_qs;
    QTest::newRow("lone CR") << u"a\rb"_qs << u"a\nb"_qs;
    QTest::newRow("lone LF") << u"a\nb"_qs << u"a\nb"_qs;
    QTest::newRow("CR CR LF") << u"a\r\r\nb"_qs << u"a\n\nb"_qs;
    QTest::newRow("LF CR") << u"a\n\rb"_qs << u"a\n\nb"_qs;
    // Unlike on paper, the lone CR does make an empty line in the preview: "b=2", CR LF, CR, "x"
    // becomes "b=2", two line feeds, "x".
    QTest::newRow("card: table, lone CR, notes")
        << CardPrintBody({u"a=1"_qs, u"b=2"_qs}, u"x"_qs) << u"a=1\nb=2\n\nx"_qs;
    QTest::newRow("tab and form feed kept") << u"a\tb\fc"_qs << u"a\tb\fc"_qs;
}

void TestPrintLayout::preview()
{
    QFETCH(QString, text);
    QFETCH(QString, preview);
    QCOMPARE(PreviewText(text), preview);
}

void TestPrintLayout::emptyTextIsOneEmptyPage()
{
    const QString pdf = printToPdf(QStringLiteral("empty"), QString());
    QVERIFY(!pdf.isEmpty());
    QCOMPARE(pdfPageCount(pdf), 1);
    // One page with no lines, which differs from no pages at all: if pdftotext failed, pdfPages
    // would return an empty list and this comparison would fail.
    QCOMPARE(pdfPages(pdf), QList<QStringList>{QStringList{}});
}

void TestPrintLayout::wideLineSplitsBetweenCharacters_data()
{
    QTest::addColumn<QString>("before");
    QTest::newRow("from the line's start") << QString();
    // The text already on the line uses up part of the width, so the first split must come after
    // fewer digits than on the lines that follow.
    QTest::newRow("after text on the line") << u"Hodnota: "_qs;
}

void TestPrintLayout::wideLineSplitsBetweenCharacters()
{
    QFETCH(QString, before);
    QString digits;
    // 600 digits without a space, so there is no word boundary to break at and the split has to
    // fall between characters.
    for (int i = 0; i < 60; ++i)
        digits += QStringLiteral("0123456789");
    const QString text = before + digits;

    const QString pdf = pdfPath(QStringLiteral("wide"));
    QStringList expectedLines;
    {
        PdfLayout pl(pdf);
        PageLayout& layout = *pl.layout;
        layout.write(text);
        // Every line takes the most characters that fit in the page width.
        QString rest = text;
        while (!rest.isEmpty()) {
            // Starts at one character, so every pass shortens the rest and the loop ends even if a
            // single character were wider than the page.
            qsizetype n = 1;
            // Tries one character more each time and stops at the first width above the page
            // width; a line exactly as wide as the page still fits.
            while (n < rest.size() && layout.textWidth(rest.left(n + 1)) <= layout.pageWidth())
                ++n;
            expectedLines.append(rest.left(n));
            rest = rest.mid(n);
        }
        // No line end follows the last piece, so the pen must stand right behind it.
        QCOMPARE(layout.x(), layout.textWidth(expectedLines.last()));
    }
    // Three lines mean at least one full line that neither begins nor ends the text.
    QVERIFY(expectedLines.size() >= 3);
    const QList<QStringList> pages = pdfPages(pdf);
    QCOMPARE(pages.size(), 1);
    QCOMPARE(pages.first(), expectedLines);
}

void TestPrintLayout::pageBreaks_data()
{
    QTest::addColumn<bool>("printedLines");
    QTest::addColumn<int>("extra"); // lines beyond what the first page holds
    QTest::addColumn<int>("markerPage");
    QTest::newRow("printed lines: last that fits") << true << 0 << 1;
    QTest::newRow("printed lines: one more") << true << 1 << 2;
    QTest::newRow("empty lines: last that fits") << false << 0 << 1;
    QTest::newRow("empty lines: one more") << false << 1 << 2;
}

// A printed line advances by the text height + 2, an empty one by the text height; a page ends once the
// next line would start below H - 2h, h the height of the line just ended.
void TestPrintLayout::pageBreaks()
{
    QFETCH(bool, printedLines);
    QFETCH(int, extra);
    QFETCH(int, markerPage);

    int height = 0;
    int textHeight = 0;
    {
        // A throwaway layout with the same printer settings supplies the metrics, so the line
        // counts below follow the font and resolution in use instead of fixed numbers.
        PdfLayout probe(pdfPath(QStringLiteral("probe")));
        height = probe.layout->pageHeight();
        textHeight = probe.layout->textHeight();
    }
    QString text;
    int lines = 0;
    if (printedLines) {
        const int pitch = textHeight + 2;
        // With a page height of 1000 and a pitch of 20 this gives 48: the next line starts at 960,
        // exactly the limit of 1000 - 40. One line more would put it at 980, beyond the limit, and
        // so on page 2.
        const int fit = (height - 2 * pitch) / pitch; // lines after which the next still starts on the page
        lines = fit + extra;
        text = numberedLines(lines).join(CrLf) + CrLf;
    } else {
        // For empty lines the limit is the whole page height. With a height of 1000 and a text
        // height of 18, 55 lines put the marker at 990, still on the page; a 56th would put it at
        // 1008 and so on the next page.
        lines = height / textHeight + extra;
        text = QString(lines, u'\n');
    }
    // Has no line end after it, so the marker itself can't cause another page break.
    text += QStringLiteral("MARKER");

    const QString pdf = pdfPath(QStringLiteral("breaks"));
    {
        PdfLayout pl(pdf);
        pl.layout->write(text);
        QCOMPARE(pl.layout->page(), markerPage);
    }
    const QList<QStringList> pages = pdfPages(pdf);
    QCOMPARE(pages.size(), markerPage);
    // pdfPages strips only trailing blanks; trimmed() also drops blanks that the layout mode of
    // pdftotext may put in front.
    QCOMPARE(pages.last().last().trimmed(), QStringLiteral("MARKER"));
    if (printedLines && markerPage == 1)
        QCOMPARE(pages.first().size(), lines + 1);
}

void TestPrintLayout::longTextRunsOntoFurtherPages()
{
    const QStringList lines = numberedLines(250);
    const QString pdf = printToPdf(QStringLiteral("long"), lines.join(CrLf) + QStringLiteral("\fnew page"));
    QVERIFY(!pdf.isEmpty());
    const QList<QStringList> pages = pdfPages(pdf);
    // The last page belongs to "new page", and the size comparison below needs two pages filled
    // with numbered lines before it.
    QVERIFY(pages.size() >= 3);
    QCOMPARE(pdfPageCount(pdf), int(pages.size()));
    // Every line once, in order, each page filled before the next begins.
    QStringList printed;
    // Leaves out the last page, which is compared on its own below.
    for (qsizetype i = 0; i + 1 < pages.size(); ++i)
        printed += pages.at(i);
    QCOMPARE(printed, lines);
    QCOMPARE(pages.at(0).size(), pages.at(1).size());
    QCOMPARE(pages.last(), QStringList{u"new page"_qs});
}

void TestPrintLayout::tabStops_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("stop"); // the pen's x in tab widths
    QTest::newRow("from the start") << u"\t"_qs << 1;
    // A tab moves to the next stop, not one tab width onward: "ab" is narrower than a tab, so the
    // pen ends at the first stop, just as without it.
    QTest::newRow("after a word") << u"ab\t"_qs << 1;
    QTest::newRow("two tabs") << u"\t\t"_qs << 2;
    QTest::newRow("CR moves nothing") << u"\t\r"_qs << 1;
    QTest::newRow("new line") << u"\t\n"_qs << 0;
}

void TestPrintLayout::tabStops()
{
    QFETCH(QString, text);
    QFETCH(int, stop);
    PdfLayout pl(pdfPath(QStringLiteral("tabs")));
    pl.layout->write(text);
    // The pen is read directly because white space leaves no text in the PDF to find.
    QCOMPARE(pl.layout->x(), stop * pl.layout->tabWidth());
}

// A page narrower than one character must not stall the job: each character takes a line.
void TestPrintLayout::characterWiderThanPageStillMovesOn()
{
    const QString pdf = pdfPath(QStringLiteral("narrow"));
    {
        // One millimetre wide. ExactMatch keeps Qt from replacing the odd size with a similar
        // standard one.
        PdfLayout pl(pdf, QPageSize(QSizeF(1, 100), QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
        pl.printer.setPageMargins(QMarginsF(0, 0, 0, 0));
        pl.layout->write(u"WMW");
        QCOMPARE(pl.layout->page(), 1);
        // A y above zero shows that the layout moved down for the characters that did not fit,
        // while all three stayed on page 1.
        QVERIFY(pl.layout->y() > 0);
    }
    QCOMPARE(pdfPageCount(pdf), 1);
}

// The printable area of a PDF is the whole sheet: the first line starts at its top-left corner,
// with no margins of Qt's own.
void TestPrintLayout::textBeginsAtThePrintableAreasCorner()
{
    const QString pdf = printToPdf(QStringLiteral("corner"), QStringLiteral("Roh"));
    QVERIFY(!pdf.isEmpty());
    // With -bbox pdftotext writes each word with its box in points, measured from the top-left
    // corner of the page.
    const QString bbox = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    const QRegularExpressionMatch word =
        QRegularExpression(QStringLiteral("<word xMin=\"(-?[0-9.]+)\" yMin=\"(-?[0-9.]+)\"[^>]*>Roh</word>"))
            .match(bbox);
    QVERIFY2(word.hasMatch(), qPrintable(bbox));
    // Small tolerances instead of zero: under 1 point from the left edge and, below, under 3
    // points from the top.
    QVERIFY2(word.captured(1).toDouble() < 1.0, qPrintable(word.captured(0)));
    QVERIFY2(word.captured(2).toDouble() < 3.0, qPrintable(word.captured(0)));
}

QTEST_MAIN(TestPrintLayout)
#include "tst_print_layout.moc"

#include "app/UiFont.h"
#include "editor/NotesLayout.h"

#include <QFontMetricsF>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

namespace {

// The view's width; its own lines end a pixel short of it, so that rounding never makes Qt wrap
// one of them again.
constexpr qreal Width = 250;
constexpr qreal OwnWidth = Width - 1;
constexpr qreal TabStop = 80;

QFont unkerned()
{
    QFont font = UiFont(13);
    font.setKerning(false);
    return font;
}

// A letter whose ink reaches past its advance (a negative right bearing), and the width in which
// the ink of the 30th of a run of them does not fit, though its advance does.
std::pair<QChar, qreal> overhangingLetter()
{
    const QFontMetricsF metrics(unkerned());
    for (const QChar c : u"LrAVWXYR/"_qs)
        if (metrics.rightBearing(c) <= -1)
            return {c, 30 * metrics.horizontalAdvance(c) - metrics.rightBearing(c) / 2};
    return {u'L', OwnWidth};
}

QString proseOf(qsizetype size)
{
    static const QStringList words = QStringLiteral("Příliš žluťoučký kůň úpěl ďábelské ódy a to velmi hlasitě, když "
                                                    "se nejneobhospodařovávatelnějšími loukami vracel domů")
                                         .split(u' ');
    QString text;
    for (qsizetype i = 0; text.size() < size; ++i) {
        if (!text.isEmpty())
            text += u' ';
        text += words.at(i % words.size());
    }
    return text;
}

// Where Qt's own wrapping begins the lines of a text in the width, hard line separators included.
QList<qsizetype> qtLineStarts(const QString& text, const QFont& font, qreal width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(TabStop);
    layout.setTextOption(option);
    QList<qsizetype> starts;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        starts << line.textStart();
    }
    layout.endLayout();
    return starts;
}

// The lines Qt makes of the text laid for one paragraph: each block laid out by Qt as it stands in
// the view's width, every line's start given as a place in the paragraph.
QList<qsizetype> shownLineStarts(const NotesLayout& layout, const QString& shown, const QFont& font,
                                 qreal width = Width)
{
    QList<qsizetype> starts;
    qsizetype blockStart = 0;
    for (const QString& block : shown.split(u'\n')) {
        for (const qsizetype start : qtLineStarts(block, font, width))
            starts << layout.notesPosition(int(blockStart + start));
        blockStart += block.size() + 1;
    }
    return starts;
}

} // namespace

class TestNotesLayout : public QObject {
    Q_OBJECT
private slots:
    void linesBeginWhereQtBeginsThem_data();
    void linesBeginWhereQtBeginsThem();
    void relayingAfterAnEditGivesTheLinesLaidAnew_data();
    void relayingAfterAnEditGivesTheLinesLaidAnew();
};

void TestNotesLayout::linesBeginWhereQtBeginsThem_data()
{
    QTest::addColumn<QString>("paragraph");
    QTest::addColumn<int>("mostBlocks"); // a bound on the blocks the document gets
    QTest::addColumn<qreal>("width");    // where the view's own lines end
    QTest::newRow("prose") << proseOf(6000) << 6000 / 128 << OwnWidth;
    QTest::newRow("prose with tabs") << proseOf(3000).replace(u", "_qs, u",\t"_qs).replace(u"a "_qs, u"a\t\t"_qs)
                                     << 3000 / 128 << OwnWidth;
    // Each tab that does not fit ends its line: a block a line would make a document of millions
    // of blocks from notes at the limit.
    QTest::newRow("tabs only") << QString(6000, u'\t') << 6000 / 128 << OwnWidth;
    QTest::newRow("tabs and words") << QString(u"\t\tslovo\t"_qs).repeated(800) << 6400 / 128 << OwnWidth;
    QTest::newRow("short, Qt's own") << proseOf(300) << 0 << OwnWidth;
    // Qt ends a line before a letter whose advance fits but whose ink does not.
    const auto [letter, width] = overhangingLetter();
    QTest::newRow("ink past the edge") << QString(6000, letter) << 6000 / 128 << width;
}

// Laid by this class, each block then wrapped by Qt: the lines are those of Qt's own wrapping of
// the whole paragraph, the text is the notes', and places map both ways.
void TestNotesLayout::linesBeginWhereQtBeginsThem()
{
    QFETCH(QString, paragraph);
    QFETCH(int, mostBlocks);
    QFETCH(qreal, width);
    const QFont font = unkerned();
    NotesLayout layout;
    layout.setFont(font);
    layout.setWidth(width, TabStop);
    const QString shown = layout.lay(paragraph);

    QCOMPARE(QString(shown).remove(u'\n').remove(QChar::LineSeparator), paragraph);
    QVERIFY2(shown.count(u'\n') <= mostBlocks, qPrintable(QString::number(shown.count(u'\n'))));
    QCOMPARE(shownLineStarts(layout, shown, font, width + 1), qtLineStarts(paragraph, font, width));
    for (qsizetype p = 0; p <= paragraph.size(); ++p)
        QCOMPARE(layout.notesPosition(layout.documentPosition(p)), p);
}

void TestNotesLayout::relayingAfterAnEditGivesTheLinesLaidAnew_data()
{
    QTest::addColumn<QString>("notes");
    QTest::addColumn<qsizetype>("at");
    QTest::addColumn<qsizetype>("removed");
    QTest::addColumn<QString>("inserted");
    const QString prose = u"úvod\n"_qs + proseOf(5000) + u"\nkonec"_qs;
    const QString tabs = QString(u"\t\tslovo\t"_qs).repeated(600);
    QTest::newRow("word into prose") << prose << qsizetype(2000) << qsizetype(0) << u"vložené slovo "_qs;
    QTest::newRow("prose shortened") << prose << qsizetype(100) << qsizetype(40) << QString();
    QTest::newRow("line break into prose") << prose << qsizetype(3000) << qsizetype(0) << u"\n"_qs;
    QTest::newRow("paragraphs joined") << prose << qsizetype(4) << qsizetype(1) << QString();
    QTest::newRow("tab into tabs") << tabs << qsizetype(1201) << qsizetype(0) << u"\t"_qs;
    QTest::newRow("word over tabs") << tabs << qsizetype(300) << qsizetype(3) << u"x"_qs;
}

// An edit of the document, then the lines laid again where it changed: the lines are those that
// laying the changed notes from the start makes of them (the blocks that group them may differ).
void TestNotesLayout::relayingAfterAnEditGivesTheLinesLaidAnew()
{
    QFETCH(QString, notes);
    QFETCH(qsizetype, at);
    QFETCH(qsizetype, removed);
    QFETCH(QString, inserted);
    const QFont font = unkerned();
    NotesLayout layout;
    layout.setFont(font);
    layout.setWidth(OwnWidth, TabStop);
    QTextDocument document;
    document.setPlainText(layout.lay(notes));

    QTextCursor cursor(&document);
    const int from = layout.documentPosition(at);
    const int to = layout.documentPosition(at + removed);
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    cursor.insertText(inserted);
    layout.documentChanged(from, to - from, int(inserted.size()));
    notes.replace(at, removed, inserted);
    layout.relay(notes, at, at + inserted.size(), &document);

    NotesLayout fresh;
    fresh.setFont(font);
    fresh.setWidth(OwnWidth, TabStop);
    const QString expected = fresh.lay(notes);
    const QString shown = document.toRawText().replace(QChar::ParagraphSeparator, u'\n');
    QCOMPARE(shown.size(), notes.size() + layout.breakCount());
    QCOMPARE(shownLineStarts(layout, shown, font), shownLineStarts(fresh, expected, font));
    for (qsizetype p = 0; p <= notes.size(); ++p)
        QCOMPARE(layout.notesPosition(layout.documentPosition(p)), p);
}

QTEST_MAIN(TestNotesLayout)
#include "tst_noteslayout.moc"

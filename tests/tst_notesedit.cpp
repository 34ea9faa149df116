#include "app/Codec.h"
#include "app/UiFont.h"
#include "editor/NotesEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

namespace {

// A run of base64-like characters, with no break opportunity in most of its lines.
QString runOf(qsizetype size, quint32 seed = 1)
{
    static const char16_t alphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    QRandomGenerator random(seed);
    QString text(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        text[i] = QChar(alphabet[random.bounded(64)]);
    return text;
}

// Ordinary Czech prose of about the given size, words of every length, one paragraph.
QString proseOf(qsizetype size)
{
    static const QStringList words =
        QStringLiteral("Příliš žluťoučký kůň úpěl ďábelské ódy a to velmi hlasitě, když se "
                       "nejneobhospodařovávatelnějšími loukami vracel domů; kartotéka (poznámky) "
                       "Wolfgang AV To Ty Vá 1 000 Kč – 12,5 % http://example.cz/cesta/k/souboru")
            .split(u' ');
    QString text;
    for (qsizetype i = 0; text.size() < size; ++i) {
        if (!text.isEmpty())
            text += u' ';
        text += words.at(i % words.size());
    }
    return text;
}

// The window the notes are in, as the main window has them: shown, active, focused.
struct Window {
    QWidget top;
    NotesEdit* edit;

    Window()
    {
        top.setFont(UiFont(13));
        edit = new NotesEdit(&top);
        edit->setGeometry(0, 0, 281, 233);
        top.resize(300, 250);
        top.show();
        QApplication::setActiveWindow(&top);
        QVERIFY(QTest::qWaitForWindowActive(&top));
        edit->setFocus();
    }

    void put(qsizetype notesPosition)
    {
        QTextCursor cursor = edit->textCursor();
        cursor.setPosition(edit->documentPosition(notesPosition));
        edit->setTextCursor(cursor);
    }
    void select(qsizetype from, qsizetype to)
    {
        QTextCursor cursor = edit->textCursor();
        cursor.setPosition(edit->documentPosition(from));
        cursor.setPosition(edit->documentPosition(to), QTextCursor::KeepAnchor);
        edit->setTextCursor(cursor);
    }
    qsizetype at() const { return edit->notesPosition(edit->textCursor().position()); }
    void type(const QString& text)
    {
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &press);
        }
    }
    void key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(edit, key, mods); }
    // The notes as the user reads them on the screen: each visual line, without line ends.
    QStringList visualLines() const
    {
        QStringList lines;
        for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
            edit->document()->documentLayout()->blockBoundingRect(block); // laid out
            const QTextLayout* layout = block.layout();
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                QString text = block.text().mid(line.textStart(), line.textLength());
                text.remove(QChar::LineSeparator);
                lines << text;
            }
        }
        return lines;
    }
    // Qt lays out each line the view broke itself as one line: every line of a block but its
    // last ends at a line separator, or after a tab that did not fit, where Qt begins the next
    // line itself. (A short paragraph, one block without any, Qt wraps itself.)
    bool everyLineFits() const
    {
        for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
            edit->document()->documentLayout()->blockBoundingRect(block);
            const qsizetype separators = block.text().count(QChar::LineSeparator);
            if (separators == 0 && block.length() <= 401)
                continue;
            const QTextLayout* layout = block.layout();
            for (int i = 0; i + 1 < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                const QChar last = block.text().at(line.textStart() + line.textLength() - 1);
                if (last != QChar::LineSeparator && last != u'\t') {
                    qWarning("block %d: line %d wrapped again", block.blockNumber(), i);
                    return false;
                }
            }
        }
        return true;
    }
};

// Where Qt itself would begin the lines of one paragraph in the notes' width, each line placed
// after the document's margin.
QList<qsizetype> qtLineStarts(const QString& paragraph, const QFont& font, qreal width, qreal margin)
{
    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QList<qsizetype> starts;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(margin, 0));
        starts << line.textStart();
    }
    layout.endLayout();
    return starts;
}

QList<qsizetype> lineStartsOf(const QStringList& lines)
{
    QList<qsizetype> starts;
    qsizetype at = 0;
    for (const QString& line : lines) {
        starts << at;
        at += line.size();
    }
    return starts;
}

} // namespace

class TestNotesEdit : public QObject {
    Q_OBJECT
private slots:
    void lineEndsBecomeOne_data();
    void lineEndsBecomeOne();
    void longParagraphsWrapAsQtWraps_data();
    void longParagraphsWrapAsQtWraps();
    void editingKeepsTheNotesExact();
    void everyKeyStepsOverOneCharacter_data();
    void everyKeyStepsOverOneCharacter();
    void copyGivesTheNotesOwnCharacters();
    void charactersOutsideTheCodePageAreLeftOut_data();
    void charactersOutsideTheCodePageAreLeftOut();
    void undoInALongParagraph();
    void resizingLaysTheLinesAnew();
    void shiftEnterIsALineBreak();
    void enterOverALineEndMakesALineBreak();
};

// Every kind of line end the notes may come with is one line break, CR LF again in the notes given
// back; the text handed in stays as it was, also where the view converts it in its own memory.
void TestNotesEdit::lineEndsBecomeOne_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("kept");
    QTest::newRow("CR LF") << u"a\r\nb\r\n"_qs << u"a\r\nb\r\n"_qs;
    QTest::newRow("lone CR") << u"a\rb"_qs << u"a\r\nb"_qs;
    QTest::newRow("lone LF") << u"a\nb"_qs << u"a\r\nb"_qs;
    QTest::newRow("paragraph separator") << u"a\u2029b"_qs << u"a\r\nb"_qs;
    QTest::newRow("CR before CR LF") << u"\r\r\nx"_qs << u"\r\n\r\nx"_qs;
    QTest::newRow("CR at the end") << u"x\r"_qs << u"x\r\n"_qs;
    QTest::newRow("no line end") << u"žluťoučký"_qs << u"žluťoučký"_qs;
}

void TestNotesEdit::lineEndsBecomeOne()
{
    QFETCH(QString, given);
    QFETCH(QString, kept);
    NotesEdit edit;
    const QString before(given.constData(), given.size()); // a copy of its own
    edit.setText(given); // shared with `given`: converted into memory of its own
    QCOMPARE(given, before);
    QCOMPARE(edit.text(), kept);
    edit.setText(QString(before.constData(), before.size())); // shared with nothing
    QCOMPARE(edit.text(), kept);
}

void TestNotesEdit::longParagraphsWrapAsQtWraps_data()
{
    QTest::addColumn<QString>("paragraph");
    QTest::newRow("base64 run") << runOf(6000);
    QTest::newRow("one letter") << QString(6000, u'a');
    QTest::newRow("prose") << proseOf(6000);
    QTest::newRow("prose with non-breaking spaces") << proseOf(3000).replace(u"a "_qs, u"a\u00a0"_qs);
    QTest::newRow("prose with tabs") << proseOf(3000).replace(u", "_qs, u",\t"_qs).replace(u"a "_qs, u"a\t\t"_qs);
    QTest::newRow("short prose, Qt's own") << proseOf(300);
}

void TestNotesEdit::longParagraphsWrapAsQtWraps()
{
    QFETCH(QString, paragraph);
    Window w;
    const QString notes = u"první řádek\r\n"_qs + paragraph + u"\r\n\r\nposlední"_qs;
    w.edit->setText(notes);
    QCOMPARE(w.edit->text(), notes);
    QVERIFY(w.everyLineFits());

    QStringList lines = w.visualLines();
    QCOMPARE(lines.takeFirst(), u"první řádek"_qs);
    QCOMPARE(lines.takeLast(), u"poslední"_qs);
    QCOMPARE(lines.takeLast(), QString());
    QCOMPARE(lines.join(QString()), paragraph);
    // The memo's look: the lines begin where Qt's own wrapping begins them, at word boundaries
    // where there are any and at the edge inside a longer word.
    const qreal width = w.edit->viewport()->width() - 2 * w.edit->document()->documentMargin() - 1;
    QCOMPARE(lineStartsOf(lines),
             qtLineStarts(paragraph, w.edit->document()->defaultFont(), width, w.edit->document()->documentMargin()));
}

// Edits of every kind at random places in notes with long paragraphs, each checked against the
// same edit of a plain string.
void TestNotesEdit::editingKeepsTheNotesExact()
{
    Window w;
    // Among the paragraphs one with runs of spaces and tabs longer than a line, which Qt would
    // let hang whole.
    QString expected = u"krátký řádek\n"_qs + runOf(3000, 7) + u"\n"_qs + proseOf(2500) + u"\n"_qs + runOf(20000, 8) +
                       u"\nslova"_qs + QString(1500, u' ') + u"mezi"_qs + QString(300, u'\t') + u"mezerami\nkonec"_qs;
    w.edit->setText(expected);
    QRandomGenerator random(42);
    auto somewhere = [&] { return qsizetype(random.bounded(int(expected.size()) + 1)); };
    for (int step = 0; step < 600; ++step) {
        const qsizetype p = somewhere();
        w.put(p);
        // Half the time the cursor stands at the end of a line the view broke, before its break.
        const int d = w.edit->textCursor().position();
        if (d > 0 && w.edit->notesPosition(d - 1) == p && random.bounded(2)) {
            QTextCursor cursor = w.edit->textCursor();
            cursor.setPosition(d - 1);
            w.edit->setTextCursor(cursor);
        }
        QCOMPARE(w.at(), p);
        switch (random.bounded(9)) {
        case 0:
            w.type(u"ž"_qs);
            expected.insert(p, u'ž');
            break;
        case 1:
            w.key(Qt::Key_Backspace);
            if (p > 0)
                expected.remove(p - 1, 1);
            break;
        case 2:
            w.key(Qt::Key_Delete);
            if (p < expected.size())
                expected.remove(p, 1);
            break;
        case 3:
            w.key(Qt::Key_Return);
            expected.insert(p, u'\n');
            break;
        case 4: {
            const qsizetype q = std::min(expected.size(), p + random.bounded(200));
            w.select(p, q);
            w.type(u"x"_qs);
            expected.replace(p, q - p, u"x"_qs);
            break;
        }
        case 5: {
            const qsizetype q = std::min(expected.size(), p + random.bounded(400));
            w.select(p, q);
            w.key(Qt::Key_X, Qt::ControlModifier);
            QCOMPARE(QApplication::clipboard()->text(), expected.mid(p, q - p));
            expected.remove(p, q - p);
            break;
        }
        case 6: {
            const QString pasted = random.bounded(2) ? runOf(700, step) : u"a b\nc"_qs;
            QApplication::clipboard()->setText(pasted);
            w.key(Qt::Key_V, Qt::ControlModifier);
            expected.insert(p, pasted);
            break;
        }
        case 7:
            // Text coming in a way without our filter: the document's own cursor.
            w.edit->textCursor().insertText(u"yy"_qs);
            expected.insert(p, u"yy"_qs);
            break;
        case 8: {
            // An input method composes, which changes the block's look but not the notes, then
            // commits.
            QSignalSpy changes(w.edit, &NotesEdit::notesChanged);
            QInputMethodEvent composing(u"ša"_qs, {});
            QApplication::sendEvent(w.edit, &composing);
            QCOMPARE(changes.size(), 0);
            QInputMethodEvent committed;
            committed.setCommitString(u"š"_qs);
            QApplication::sendEvent(w.edit, &committed);
            expected.insert(p, u'š');
            break;
        }
        }
        QCoreApplication::processEvents();
        QString shown = expected;
        QCOMPARE(w.edit->text(), shown.replace(u'\n', u"\r\n"_qs));
    }
    QVERIFY(w.everyLineFits());
    // The lines shown are the notes, line for line.
    QCOMPARE(w.visualLines().join(QString()), QString(expected).remove(u'\n'));
}

void TestNotesEdit::everyKeyStepsOverOneCharacter_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("step");    // how the cursor's place in the notes moves
    QTest::addColumn<int>("removes"); // characters removed per press
    QTest::newRow("Right") << int(Qt::Key_Right) << 0 << 1 << 0;
    QTest::newRow("Left") << int(Qt::Key_Left) << 0 << -1 << 0;
    QTest::newRow("Shift+Right") << int(Qt::Key_Right) << int(Qt::ShiftModifier) << 1 << 0;
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << 0 << -1 << 1;
    QTest::newRow("Delete") << int(Qt::Key_Delete) << 0 << 0 << 1;
}

void TestNotesEdit::everyKeyStepsOverOneCharacter()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, step);
    QFETCH(int, removes);
    Window w;
    const QString run = runOf(2000);
    w.edit->setText(run);
    const qsizetype start = 1000;
    w.put(start);
    for (int i = 1; i <= 150; ++i) {
        w.key(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(w.at(), start + i * step);
        QCOMPARE(w.edit->text().size(), run.size() - i * removes);
    }
    if (modifiers)
        QCOMPARE(w.edit->textCursor().selectedText().remove(QChar::LineSeparator).remove(QChar::ParagraphSeparator),
                 run.mid(start, 150));
}

void TestNotesEdit::copyGivesTheNotesOwnCharacters()
{
    Window w;
    const QString notes = runOf(1000) + u"\u00a0nbsp\r\ndruhý"_qs;
    w.edit->setText(notes);
    w.select(100, 1009);
    w.key(Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), runOf(1000).mid(100) + u"\u00a0nbsp\ndru"_qs);
}

void TestNotesEdit::charactersOutsideTheCodePageAreLeftOut_data()
{
    QTest::addColumn<QString>("way");
    for (const char* way : {"typed", "pasted", "dropped", "input method", "around the filter"})
        QTest::newRow(way) << QString::fromUtf8(way);
}

void TestNotesEdit::charactersOutsideTheCodePageAreLeftOut()
{
    QFETCH(QString, way);
    Window w;
    const QString run = runOf(1200);
    w.edit->setText(run);
    QSignalSpy dropped(w.edit, &NotesEdit::charactersDropped);
    w.put(600);
    const QString text = u"čЖ😀ž"_qs;
    if (way == u"typed") {
        for (const QString& key : {u"č"_qs, u"Ж"_qs, u"😀"_qs, u"ž"_qs}) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, key);
            QApplication::sendEvent(w.edit, &press);
        }
    } else if (way == u"pasted") {
        QApplication::clipboard()->setText(text);
        w.key(Qt::Key_V, Qt::ControlModifier);
    } else if (way == u"dropped") {
        QMimeData dragged;
        dragged.setText(text);
        const QPoint at = w.edit->cursorRect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.edit->viewport(), &enter);
        QDropEvent drop(at, Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.edit->viewport(), &drop);
        QVERIFY(drop.isAccepted());
    } else if (way == u"input method") {
        QInputMethodEvent composed;
        composed.setCommitString(text);
        QApplication::sendEvent(w.edit, &composed);
    } else {
        // Qt's own menus put text in without asking the view.
        w.edit->insertPlainText(text);
        QCoreApplication::processEvents();
    }
    QString expected = run;
    const qsizetype at = way == u"dropped" ? w.edit->notesPosition(w.edit->textCursor().position()) - 2 : 600;
    expected.insert(at, u"čž"_qs);
    QCOMPARE(w.edit->text(), expected);
    QStringList reported;
    for (const QList<QVariant>& args : dropped)
        reported << args.at(0).toString();
    QCOMPARE(reported.join(QString()), u"Ж😀"_qs);
    // Every save can write what is left.
    QCOMPARE(toCp1250(w.edit->text()).size(), expected.size());
    // Undo never brings a character back that the notes cannot store.
    w.edit->undoOnce();
    w.edit->undoOnce();
    QCOMPARE(KeepStorable(w.edit->text()).dropped, QString());
}

void TestNotesEdit::undoInALongParagraph()
{
    Window w;
    const QString run = runOf(3000);
    w.edit->setText(run);
    w.put(1500);
    w.type(u"xyz"_qs);
    QCOMPARE(w.edit->text(), run.left(1500) + u"xyz"_qs + run.mid(1500));
    w.edit->undoOnce();
    QCOMPARE(w.edit->text(), run);
    QCOMPARE(w.at(), 1500);
    w.edit->undoOnce();
    QCOMPARE(w.edit->text(), run.left(1500) + u"xyz"_qs + run.mid(1500));
    QVERIFY(w.everyLineFits());
}

void TestNotesEdit::resizingLaysTheLinesAnew()
{
    Window w;
    const QString notes = runOf(3000) + u"\r\n"_qs + proseOf(2000);
    w.edit->setText(notes);
    w.select(1234, 2345);
    QSignalSpy changes(w.edit, &NotesEdit::notesChanged);
    const int wide = w.visualLines().size();
    w.edit->resize(181, 233);
    QVERIFY(w.everyLineFits());
    QVERIFY(w.visualLines().size() > wide);
    QCOMPARE(w.edit->text(), notes);
    // Still the same place in the notes, and not a change of them.
    QCOMPARE(w.edit->notesPosition(w.edit->textCursor().anchor()), 1234);
    QCOMPARE(w.at(), 2345);
    QCOMPARE(changes.size(), 0);
}

void TestNotesEdit::shiftEnterIsALineBreak()
{
    Window w;
    w.edit->setText(u"ab"_qs);
    w.put(1);
    w.key(Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(w.edit->text(), u"a\r\nb"_qs);
}

// Selected with the mouse from the end of a line to the start of the next, the view's own break
// holds nothing of the notes: Enter there makes a line break all the same.
void TestNotesEdit::enterOverALineEndMakesALineBreak()
{
    Window w;
    const QString run = runOf(1000);
    w.edit->setText(run);
    // The first block ends with one of the view's own breaks.
    QVERIFY(w.edit->document()->blockCount() > 1);
    const QTextBlock first = w.edit->document()->begin();
    const int lineEnd = first.position() + first.length() - 1;
    const qsizetype at = w.edit->notesPosition(lineEnd);
    QTextCursor cursor = w.edit->textCursor();
    cursor.setPosition(lineEnd);
    cursor.setPosition(lineEnd + 1, QTextCursor::KeepAnchor);
    w.edit->setTextCursor(cursor);
    w.key(Qt::Key_Return);
    QCOMPARE(w.edit->text(), run.left(at) + u"\r\n"_qs + run.mid(at));
}

QTEST_MAIN(TestNotesEdit)
#include "tst_notesedit.moc"

/*
 * Drives the key and value table as a user would, with keys, clicks, pastes and drops, and
 * compares the result with plain lines of the form key=value. Each test builds its own Window,
 * which shows the grid, gives it the focus and records its change signals. Keys mostly go to the
 * grid, whose editor on the current cell takes the text, and the tests then read the lines, the
 * current cell and the editor to see that they agree. Tests with a _data method of the same name
 * run once for each of its rows.
 */
#include "editor/KeyValueGrid.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// A window holding the grid and one other focusable widget, shown and active, with the grid
// focused and a record of the change events: "-" before a change, "+" after it, each with the
// lines as they are at that moment.
struct Window {
    // Owns the grid and the line edit as its children and deletes them, which is why the two
    // pointers below are not deleted here.
    QWidget top;
    KeyValueGrid* grid;
    QLineEdit* other;
    QStringList events;

    // A constructor cannot report failure: if the window does not become active, the check returns
    // early, the focus is not set and no change is recorded, but the test goes on, marked as
    // failed.
    explicit Window(const QStringList& lines = {})
    {
        grid = new KeyValueGrid(&top);
        grid->setGeometry(0, 0, 545, 241);
        other = new QLineEdit(&top);
        other->setGeometry(0, 250, 100, 20);
        top.resize(560, 280);
        // Loaded before the signals are connected, so the starting lines leave no entry in events.
        grid->setLines(lines);
        top.show();
        QApplication::setActiveWindow(&top);
        QVERIFY(QTest::qWaitForWindowActive(&top));
        grid->setFocus();
        // Two lines are recorded as "-a=1|b=2". An empty table and a table of one empty line both
        // give a bare sign, so a test that must tell them apart has to compare lines() instead.
        QObject::connect(grid, &KeyValueGrid::stringsChanging, grid,
                         [this] { events << u'-' + grid->lines().join(u'|'); });
        QObject::connect(grid, &KeyValueGrid::stringsChanged, grid,
                         [this] { events << u'+' + grid->lines().join(u'|'); });
    }

    // x is the column and y the row, the other way round from the arguments of click() and
    // shown().
    QPoint cell() const { return {grid->currentIndex().column(), grid->currentIndex().row()}; }
    // Null when the current cell has no line edit on it. Ask again after each move of the cursor,
    // since the pointer belongs to the cell that was current.
    QLineEdit* editor() const { return qobject_cast<QLineEdit*>(grid->indexWidget(grid->currentIndex())); }
    QString shown(int row, int column) const { return grid->model()->index(row, column).data().toString(); }
    // Types each character as one key (QTest's own helpers know only ASCII).
    void type(const QString& text)
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            // A character outside the BMP takes two UTF-16 units and must go as one key: for an
            // emoji n is 2, and the step of n - 1 below skips its second unit before the loop adds
            // its own one.
            const qsizetype n = text.at(i).isHighSurrogate() ? 2 : 1;
            const QString ch = text.mid(i, n);
            i += n - 1;
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, ch);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, ch);
            QApplication::sendEvent(grid, &press);
            QApplication::sendEvent(grid, &release);
        }
    }
    void key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(grid, key, mods); }
    // Puts the cursor on a cell as the user would: by clicking it.
    void click(int row, int column)
    {
        // visualRect() is in viewport coordinates, so the click goes to the viewport, and the cell
        // has to be scrolled into view.
        const QRect r = grid->visualRect(grid->model()->index(row, column));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
    }
};

} // namespace

class TestKeyValueGrid : public QObject {
    Q_OBJECT
private slots:
    void linesShownAndKeptAsLoaded_data();
    void linesShownAndKeptAsLoaded();
    void typingChangesTheLineAtOnce_data();
    void typingChangesTheLineAtOnce();
    void emptyTableShowsOneRowAndTypingCreatesTheFirstLine();
    void changeEventsSurroundEveryChange();
    void refusedCharactersAreLeftOut_data();
    void refusedCharactersAreLeftOut();
    void pastedTextIsFilteredToo();
    void tabMovesFromCellToCell();
    void rowKeys_data();
    void rowKeys();
    void emptyRowRemovedWhenTheCursorLeavesIt_data();
    void emptyRowRemovedWhenTheCursorLeavesIt();
    void emptyRowStaysWhenTheFocusLeaves();
    void escape_data();
    void escape();
    void deleteLineKeepsTheCursorRow_data();
    void deleteLineKeepsTheCursorRow();
    void titlesAndColumns();
    void topLeftChangedOnScrolling();
    void rightClickAnywhereAsksForTheGridsMenu_data();
    void rightClickAnywhereAsksForTheGridsMenu();
    void longValueSurvivesAnEdit();
    void typingIntoTheFocusedEditor();
};

void TestKeyValueGrid::linesShownAndKeptAsLoaded_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("key and value") << u"Barva=modrá"_qs << u"Barva"_qs << u"modrá"_qs;
    // Only the first = separates, so a later one stays in the value: b=c.
    QTest::newRow("split at the first =") << u"a=b=c"_qs << u"a"_qs << u"b=c"_qs;
    QTest::newRow("empty key") << u"=v"_qs << QString() << u"v"_qs;
    QTest::newRow("empty value") << u"k="_qs << u"k"_qs << QString();
    QTest::newRow("empty row") << u"="_qs << QString() << QString();
    // Without a separator the whole text counts as the value and the key is empty.
    QTest::newRow("no = at all") << u"jen text"_qs << QString() << u"jen text"_qs;
    // Looks the same as "=" on screen, yet must be kept as a different line.
    QTest::newRow("empty line") << QString() << QString() << QString();
}

// The line under test stands between two others, so the cursor has to move onto it, and any
// rewriting of it would show in lines().
void TestKeyValueGrid::linesShownAndKeptAsLoaded()
{
    QFETCH(QString, line);
    QFETCH(QString, key);
    QFETCH(QString, value);
    Window w({u"first=1"_qs, line, u"last=2"_qs});
    QCOMPARE(w.grid->model()->rowCount(), 3);
    QCOMPARE(w.shown(1, 0), key);
    QCOMPARE(w.shown(1, 1), value);
    // Moving the cursor over the row, through both its cells, is no edit.
    w.grid->setCurrentLine(1);
    w.key(Qt::Key_Tab);
    w.key(Qt::Key_Backtab);
    QCOMPARE(w.grid->lines(), QStringList({u"first=1"_qs, line, u"last=2"_qs}));
}

void TestKeyValueGrid::typingChangesTheLineAtOnce_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("key") << u"a=1"_qs << 0 << u"b"_qs << u"ab=1"_qs;
    QTest::newRow("value") << u"a=1"_qs << 1 << u"2"_qs << u"a=12"_qs;
    QTest::newRow("value may hold =") << u"a=1"_qs << 1 << u"=x"_qs << u"a=1=x"_qs;
    // The first edit gives such a line its separator. Its text was shown as the value, so a typed
    // key goes in front of it: k=abc.
    QTest::newRow("key of a line without =") << u"abc"_qs << 0 << u"k"_qs << u"k=abc"_qs;
    // Editing the value adds the separator too, with an empty key before it: =abcd.
    QTest::newRow("value of a line without =") << u"abc"_qs << 1 << u"d"_qs << u"=abcd"_qs;
    QTest::newRow("czech letters") << u"a=1"_qs << 1 << u"žluťoučký"_qs << u"a=1žluťoučký"_qs;
}

void TestKeyValueGrid::typingChangesTheLineAtOnce()
{
    QFETCH(QString, line);
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    Window w({line});
    if (column == 1)
        w.key(Qt::Key_Tab);
    // End drops the selection made on entering the cell; without it the typed text would replace
    // the old.
    w.key(Qt::Key_End);
    // From here events holds only the typing: a "-" and a "+" per character, so the nine letters
    // of the Czech word make 18 entries.
    w.events.clear();
    w.type(typed);
    QCOMPARE(w.grid->lines(), QStringList{expected});
    // One change per keystroke, the line already changed after each.
    QCOMPARE(w.events.size(), 2 * typed.size());
    QCOMPARE(w.events.last(), u'+' + expected);
}

// An empty table still shows one row to type into, so the model has a row while lineCount() is 0.
// The first character typed creates the line together with its separator.
void TestKeyValueGrid::emptyTableShowsOneRowAndTypingCreatesTheFirstLine()
{
    Window w;
    QCOMPARE(w.grid->model()->rowCount(), 1);
    QCOMPARE(w.grid->lineCount(), 0);
    QCOMPARE(w.grid->currentLine(), 0);
    w.type(u"k"_qs);
    QCOMPARE(w.grid->lines(), QStringList{u"k="_qs});
    w.key(Qt::Key_Tab);
    w.type(u"v"_qs);
    QCOMPARE(w.grid->lines(), QStringList{u"k=v"_qs});
    QCOMPARE(w.grid->model()->rowCount(), 1);

    // Emptied again, the table shows its one row again and the editor follows.
    w.grid->clearLines();
    QCOMPARE(w.grid->model()->rowCount(), 1);
    QCOMPARE(w.editor()->text(), QString());
    // Appending to an empty table fills the row that was shown.
    w.grid->appendLine(QString());
    QCOMPARE(w.grid->lines(), QStringList{QString()});
    QCOMPARE(w.grid->model()->rowCount(), 1);
}

// One table goes through several kinds of change in turn. Each call or key listed must add one
// pair, the lines before and the lines after, so a step that raised two pairs or none would shift
// the list.
void TestKeyValueGrid::changeEventsSurroundEveryChange()
{
    Window w({u"a=1"_qs});
    w.grid->setLines({u"a=1"_qs, u"b=2"_qs});
    w.grid->appendLine(u"c"_qs);
    // Row 0 goes, the cursor stays on row 0 and now stands on b=2, which is where End and the x
    // land.
    w.grid->deleteLine(0);
    w.key(Qt::Key_End);
    w.type(u"x"_qs);
    w.key(Qt::Key_Insert); // above "bx=2": the new row "="
    w.key(Qt::Key_Down);   // leaving the empty row removes it
    w.grid->clearLines();
    QCOMPARE(w.events, QStringList({
                           u"-a=1"_qs, u"+a=1|b=2"_qs,       // setLines
                           u"-a=1|b=2"_qs, u"+a=1|b=2|c"_qs, // appendLine
                           u"-a=1|b=2|c"_qs, u"+b=2|c"_qs,   // deleteLine
                           u"-b=2|c"_qs, u"+bx=2|c"_qs,      // typing
                           u"-bx=2|c"_qs, u"+=|bx=2|c"_qs,   // Insert
                           u"-=|bx=2|c"_qs, u"+bx=2|c"_qs,   // empty row left
                           u"-bx=2|c"_qs, u"+"_qs,           // clearLines
                       }));

    // Nothing that leaves the lines as they are raises the events.
    w.events.clear();
    // The table is empty by now, so row 0 is only the blank row on display and there is no line to
    // delete.
    w.grid->deleteLine(0);
    w.grid->deleteLine(-1);
    w.key(Qt::Key_Down);
    w.key(Qt::Key_Insert);
    w.key(Qt::Key_Escape);
    w.key(Qt::Key_Tab);
    QCOMPARE(w.events, QStringList());
}

// The grid starts with the single line =v. The dropped column lists what must be reported.
void TestKeyValueGrid::refusedCharactersAreLeftOut_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("dropped");
    // A key cannot hold =, but it is left out without a report, so dropped stays empty.
    QTest::newRow("= in a key") << 0 << u"a=b"_qs << u"ab=v"_qs << QString();
    QTest::newRow("cyrillic in a value") << 1 << u"aЖb"_qs << u"=vab"_qs << u"Ж"_qs;
    QTest::newRow("euro sign is kept") << 1 << u"5€"_qs << u"=v5€"_qs << QString();
    // Both halves of the surrogate pair must be refused and reported together.
    QTest::newRow("emoji in a key") << 0 << u"a😀"_qs << u"a=v"_qs << u"😀"_qs;
}

void TestKeyValueGrid::refusedCharactersAreLeftOut()
{
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QFETCH(QString, dropped);
    Window w({u"=v"_qs});
    QSignalSpy spy(w.grid, &KeyValueGrid::charactersDropped);
    if (column == 1) {
        w.key(Qt::Key_Tab);
        w.key(Qt::Key_End);
    }
    w.type(typed);
    QCOMPARE(w.grid->lines(), QStringList{expected});
    // A refused character must not linger in the editor while the line lacks it.
    QCOMPARE(w.editor()->text(), w.shown(0, column));
    QStringList reported;
    for (const QList<QVariant>& args : spy)
        reported << args.at(0).toString();
    QCOMPARE(reported.join(QString()), dropped);
}

// Paste, input method and drop go through the same filter, one after another on the same line and
// with one running signal count. The clipboard text leaves xy in the key: the = goes silently,
// while Ж and the emoji are reported once each although Ж occurs twice.
void TestKeyValueGrid::pastedTextIsFilteredToo()
{
    Window w({u"k=v"_qs});
    QSignalSpy spy(w.grid, &KeyValueGrid::charactersDropped);
    QApplication::clipboard()->setText(u"x=Жy😀Ж"_qs);
    w.key(Qt::Key_Home);
    w.key(Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(w.grid->lines(), QStringList{u"xyk=v"_qs});
    QCOMPARE(w.editor()->cursorPosition(), 2); // right after the pasted text
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), u"Ж😀"_qs);

    w.key(Qt::Key_Tab);
    w.key(Qt::Key_End);
    // The same text in the value keeps its =, giving x=y after the v.
    w.key(Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(w.grid->lines(), QStringList{u"xyk=vx=y"_qs});

    // Text composed by an input method goes the same way.
    QInputMethodEvent composed;
    composed.setCommitString(u"áñЖ"_qs);
    QApplication::sendEvent(w.editor(), &composed);
    QCOMPARE(w.grid->lines(), QStringList{u"xyk=vx=yá"_qs});
    QCOMPARE(spy.size(), 3);
    QCOMPARE(spy.last().at(0).toString(), u"ñЖ"_qs);

    // And so does dropped text.
    QMimeData dragged;
    dragged.setText(u"zЖ"_qs);
    // Near the right edge and thus past the short text, so the z is dropped at the end of it.
    const QPoint end(w.editor()->width() - 2, w.editor()->height() / 2);
    QDragEnterEvent enter(end, Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.editor(), &enter);
    QDropEvent drop(end, Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.editor(), &drop);
    QCOMPARE(w.grid->lines(), QStringList{u"xyk=vx=yáz"_qs});
    QCOMPARE(spy.size(), 4);
    QCOMPARE(spy.last().at(0).toString(), u"Ж"_qs);
}

void TestKeyValueGrid::tabMovesFromCellToCell()
{
    Window w({u"a=1"_qs, u"b=2"_qs});
    const QList<QPoint> forward = {{1, 0}, {0, 1}, {1, 1}, {1, 1}}; // stays on the last cell
    for (const QPoint& expected : forward) {
        w.key(Qt::Key_Tab);
        QCOMPARE(w.cell(), expected);
    }
    const QList<QPoint> back = {{0, 1}, {1, 0}, {0, 0}, {0, 0}};
    for (const QPoint& expected : back) {
        w.key(Qt::Key_Backtab);
        QCOMPARE(w.cell(), expected);
    }
    // The editor always sits on the current cell, its text selected on entering: typing replaces it.
    w.key(Qt::Key_Tab);
    w.key(Qt::Key_Tab);
    QCOMPARE(w.editor()->text(), u"b"_qs);
    QCOMPARE(w.editor()->selectedText(), u"b"_qs);
    w.type(u"!"_qs);
    QCOMPARE(w.grid->lines(), QStringList({u"a=1"_qs, u"!=2"_qs}));
}

// Insert adds a row above and Down on the last row adds one below, both only when the current line
// has a key; otherwise neither the lines nor the cursor change. A new row takes the cursor in the
// same column.
void TestKeyValueGrid::rowKeys_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QPoint>("start"); // column, row
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QPoint>("cursor");
    const QStringList ab = {u"a=1"_qs, u"b=2"_qs};
    QTest::newRow("Insert puts = above") << ab << QPoint(1, 1) << int(Qt::Key_Insert)
                                         << QStringList({u"a=1"_qs, u"="_qs, u"b=2"_qs}) << QPoint(1, 1);
    QTest::newRow("Insert on the first row")
        << ab << QPoint(0, 0) << int(Qt::Key_Insert) << QStringList({u"="_qs, u"a=1"_qs, u"b=2"_qs}) << QPoint(0, 0);
    QTest::newRow("Insert needs a key") << QStringList({u"=1"_qs, u"b=2"_qs}) << QPoint(0, 0) << int(Qt::Key_Insert)
                                        << QStringList({u"=1"_qs, u"b=2"_qs}) << QPoint(0, 0);
    QTest::newRow("Insert on a line without =")
        << QStringList{u"abc"_qs} << QPoint(1, 0) << int(Qt::Key_Insert) << QStringList{u"abc"_qs} << QPoint(1, 0);
    QTest::newRow("Down on the last row appends =")
        << ab << QPoint(1, 1) << int(Qt::Key_Down) << QStringList({u"a=1"_qs, u"b=2"_qs, u"="_qs}) << QPoint(1, 2);
    QTest::newRow("Down on the last row needs a key")
        << QStringList({u"a=1"_qs, u"=2"_qs}) << QPoint(0, 1) << int(Qt::Key_Down) << QStringList({u"a=1"_qs, u"=2"_qs})
        << QPoint(0, 1);
    QTest::newRow("Down elsewhere only moves") << ab << QPoint(0, 0) << int(Qt::Key_Down) << ab << QPoint(0, 1);
    QTest::newRow("Down on an empty table")
        << QStringList() << QPoint(0, 0) << int(Qt::Key_Down) << QStringList() << QPoint(0, 0);
    QTest::newRow("Insert on an empty table")
        << QStringList() << QPoint(0, 0) << int(Qt::Key_Insert) << QStringList() << QPoint(0, 0);
    QTest::newRow("Up on the first row") << ab << QPoint(1, 0) << int(Qt::Key_Up) << ab << QPoint(1, 0);
    // Home puts the text cursor before the b, and Delete takes that letter away; the row stays
    // with an empty key.
    QTest::newRow("Delete is for text, not rows")
        << ab << QPoint(0, 1) << int(Qt::Key_Delete) << QStringList({u"a=1"_qs, u"=2"_qs}) << QPoint(0, 1);
}

void TestKeyValueGrid::rowKeys()
{
    QFETCH(QStringList, lines);
    QFETCH(QPoint, start);
    QFETCH(int, key);
    QFETCH(QStringList, expected);
    QFETCH(QPoint, cursor);
    Window w(lines);
    w.click(start.y(), start.x());
    QCOMPARE(w.cell(), start);
    // Home drops the selection made on entering the cell, so the tested key meets a plain text
    // cursor.
    w.key(Qt::Key_Home);
    w.key(Qt::Key(key));
    QCOMPARE(w.grid->lines(), expected);
    QCOMPARE(w.cell(), cursor);
    QCOMPARE(w.editor()->text(), w.shown(cursor.y(), cursor.x()));
}

// blank is the middle line's text and leave the key that moves off it, with -1 for a click on b's
// value. cursor is the place after the removal.
void TestKeyValueGrid::emptyRowRemovedWhenTheCursorLeavesIt_data()
{
    QTest::addColumn<QString>("blank");
    QTest::addColumn<int>("leave");
    QTest::addColumn<QPoint>("cursor");
    QTest::addColumn<QString>("shownThere");
    // b=2 moves up from row 2 to row 1 when the blank row goes, so the cursor ends on row 1, not
    // 2.
    QTest::newRow("= left downwards") << u"="_qs << int(Qt::Key_Down) << QPoint(0, 1) << u"b"_qs;
    QTest::newRow("= left upwards") << u"="_qs << int(Qt::Key_Up) << QPoint(0, 0) << u"a"_qs;
    QTest::newRow("empty line left downwards") << QString() << int(Qt::Key_Down) << QPoint(0, 1) << u"b"_qs;
    QTest::newRow("= left by Tab") << u"="_qs << int(Qt::Key_Backtab) << QPoint(1, 0) << u"1"_qs;
    QTest::newRow("= left by a click") << u"="_qs << -1 << QPoint(1, 1) << u"2"_qs;
}

void TestKeyValueGrid::emptyRowRemovedWhenTheCursorLeavesIt()
{
    QFETCH(QString, blank);
    QFETCH(int, leave);
    QFETCH(QPoint, cursor);
    QFETCH(QString, shownThere);
    Window w({u"a=1"_qs, blank, u"b=2"_qs});
    w.click(1, 0);
    // Moving within the row keeps it.
    w.key(Qt::Key_Tab);
    w.key(Qt::Key_Backtab);
    QCOMPARE(w.grid->lineCount(), 3);
    if (leave < 0)
        w.click(2, 1);
    else
        w.key(Qt::Key(leave));
    QCOMPARE(w.grid->lines(), QStringList({u"a=1"_qs, u"b=2"_qs}));
    QCOMPARE(w.cell(), cursor);
    QCOMPARE(w.editor()->text(), shownThere);
}

// Losing the focus is not leaving the row: the cursor stays there, so the blank line stays too.
void TestKeyValueGrid::emptyRowStaysWhenTheFocusLeaves()
{
    Window w({u"a=1"_qs, u"="_qs});
    w.click(1, 0);
    w.other->setFocus();
    QVERIFY(w.other->hasFocus());
    QCOMPARE(w.grid->lineCount(), 2);
    // A move made by the program (the main window's delete-row steps the cursor up first) leaves
    // the row for the program to delete.
    w.grid->setCurrentLine(0);
    QCOMPARE(w.grid->lines(), QStringList({u"a=1"_qs, u"="_qs}));
    // Row 1 must still be the blank one; had the cursor's move removed it, this call would find
    // nothing to delete.
    w.grid->deleteLine(1);
    QCOMPARE(w.grid->lines(), QStringList{u"a=1"_qs});
    QCOMPARE(w.grid->currentLine(), 0);
    // None of that takes the focus away from where the user is typing.
    w.grid->setLines({u"b=2"_qs});
    QVERIFY(w.other->hasFocus());
}

void TestKeyValueGrid::escape_data()
{
    // Keys pressed after the cursor is put on `row`, column 0; Esc is pressed after them.
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("cursorRow");
    const QStringList ab = {u"a=1"_qs, u"b=2"_qs};
    // The b is selected on entry, so xyz replaces it; Esc must bring back b=2.
    QTest::newRow("undoes the cell's edit") << ab << 1 << u"xyz"_qs << ab << 1;
    // Typing k has made the line k=abc. Esc must restore abc without a separator, not =abc.
    QTest::newRow("a line without = comes back as it was")
        << QStringList{u"abc"_qs} << 0 << u"k"_qs << QStringList{u"abc"_qs} << 0;
    QTest::newRow("unedited row with text stays") << ab << 0 << QString() << ab << 0;
    QTest::newRow("unedited empty row goes")
        << QStringList({u"a=1"_qs, u"="_qs, u"b=2"_qs}) << 1 << QString() << ab << 1;
    QTest::newRow("empty last row goes, cursor up")
        << QStringList({u"a=1"_qs, u"b=2"_qs, QString()}) << 2 << QString() << ab << 1;
    // Typing created the line k=, and Esc takes away the whole line, not only its text.
    QTest::newRow("typing into an empty table undone") << QStringList() << 0 << u"k"_qs << QStringList() << 0;
    // \b stands for Backspace. The line is back to = before Esc, so Esc removes the row instead of
    // undoing an edit.
    QTest::newRow("typed and erased counts as unedited")
        << QStringList({u"a=1"_qs, u"="_qs}) << 1 << u"x\b"_qs << QStringList{u"a=1"_qs} << 0;
}

void TestKeyValueGrid::escape()
{
    QFETCH(QStringList, lines);
    QFETCH(int, row);
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);
    QFETCH(int, cursorRow);
    Window w(lines);
    w.click(row, 0);
    for (QChar c : typed) {
        if (c == u'\b')
            w.key(Qt::Key_Backspace);
        else
            w.type(c);
    }
    w.key(Qt::Key_Escape);
    QCOMPARE(w.grid->lines(), expected);
    QCOMPARE(w.grid->currentLine(), cursorRow);
    QCOMPARE(w.editor()->text(), w.shown(cursorRow, 0));
}

void TestKeyValueGrid::deleteLineKeepsTheCursorRow_data()
{
    QTest::addColumn<int>("cursor");
    QTest::addColumn<int>("deleted");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("cursorAfter");
    QTest::newRow("the current row: the next line moves up to it")
        << 1 << 1 << QStringList({u"a=1"_qs, u"c=3"_qs}) << 1;
    // The cursor goes from 2 to 1 and so stays on c=3.
    QTest::newRow("a row above the cursor") << 2 << 0 << QStringList({u"b=2"_qs, u"c=3"_qs}) << 1;
    QTest::newRow("the last row, cursor on it") << 2 << 2 << QStringList({u"a=1"_qs, u"b=2"_qs}) << 1;
    // 3 is one past the last index; the call must change nothing.
    QTest::newRow("no such row") << 1 << 3 << QStringList({u"a=1"_qs, u"b=2"_qs, u"c=3"_qs}) << 1;
}

void TestKeyValueGrid::deleteLineKeepsTheCursorRow()
{
    QFETCH(int, cursor);
    QFETCH(int, deleted);
    QFETCH(QStringList, expected);
    QFETCH(int, cursorAfter);
    Window w({u"a=1"_qs, u"b=2"_qs, u"c=3"_qs});
    w.grid->setCurrentLine(cursor);
    w.grid->deleteLine(deleted);
    QCOMPARE(w.grid->lines(), expected);
    QCOMPARE(w.grid->currentLine(), cursorAfter);
    // Typing goes into the line the cursor shows.
    w.key(Qt::Key_End);
    w.type(u"!"_qs);
    // The expected line is built from the data: with the cursor on c=3 the ! goes in before the =,
    // giving c!=3.
    QString edited = expected.at(cursorAfter);
    edited.insert(edited.indexOf(u'='), u'!');
    QCOMPARE(w.grid->lines().at(cursorAfter), edited);
}

void TestKeyValueGrid::titlesAndColumns()
{
    Window w;
    const auto title = [&](int section) {
        return w.grid->model()->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString();
    };
    w.grid->setTitles({u"Předmět"_qs, u"Hodnota"_qs});
    QCOMPARE(title(0), u"Předmět"_qs);
    QCOMPARE(title(1), u"Hodnota"_qs);
    // Fewer titles than columns leave the remaining columns without a title; an earlier one, here
    // Hodnota, must not stay.
    w.grid->setTitles({u"Jen první"_qs});
    QCOMPARE(title(0), u"Jen první"_qs);
    QCOMPARE(title(1), QString());
    w.grid->setTitles({});
    QCOMPARE(title(0), QString());
    QCOMPARE(w.grid->titles(), QStringList());

    QVERIFY(w.grid->horizontalHeader()->isVisible());
    QVERIFY(!w.grid->verticalHeader()->isVisible());
    QCOMPARE(w.grid->model()->columnCount(), 2);
    // 147 and 392 make 539 of the grid's 545 pixels. A vertical scroll bar takes more than what is
    // left, which the sideways part of topLeftChangedOnScrolling depends on.
    QCOMPARE(w.grid->columnWidth(0), 147);
    QCOMPARE(w.grid->columnWidth(1), 392);
    QCOMPARE(w.grid->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    // A width the user dragged survives loading another table.
    w.grid->setColumnWidth(0, 200);
    w.grid->setLines({u"a=1"_qs});
    QCOMPARE(w.grid->columnWidth(0), 200);
}

// The signal count is a running total, so each step must add exactly the scrolls it causes: one
// per move, none when the view stays put.
void TestKeyValueGrid::topLeftChangedOnScrolling()
{
    QStringList lines;
    for (int i = 0; i < 100; ++i)
        lines << u"k%1=v"_qs.arg(i);
    Window w(lines);
    QSignalSpy spy(w.grid, &KeyValueGrid::topLeftChanged);
    w.grid->verticalScrollBar()->setValue(10);
    QCOMPARE(spy.size(), 1);
    // The bar counts rows, so a value of 10 puts row 10 at the top.
    QCOMPARE(w.grid->rowAt(0), 10);
    // Setting the value it already has is no scroll and must raise nothing.
    w.grid->verticalScrollBar()->setValue(10);
    QCOMPARE(spy.size(), 1);
    // Scrolling leaves the cursor where it was; typing there brings it back into view.
    QCOMPARE(w.grid->currentLine(), 0);
    w.key(Qt::Key_End);
    w.type(u"x"_qs);
    QCOMPARE(w.grid->lines().first(), u"k0x=v"_qs);
    QCOMPARE(w.grid->rowAt(0), 0);
    QCOMPARE(spy.size(), 2);
    QVERIFY(w.editor()->isVisible());
    // The cursor moving out of view scrolls.
    w.grid->setCurrentLine(50);
    QCOMPARE(spy.size(), 3);
    const int top = w.grid->rowAt(0);
    w.key(Qt::Key_PageDown);
    QVERIFY(w.grid->rowAt(0) > top);
    QCOMPARE(spy.size(), 4);
    // Sideways: entering the value column, a little too wide for the view, moves the view by the
    // pixels needed and keeps the keys in sight; that move is a scroll of the grid all the same.
    QCOMPARE(w.grid->horizontalScrollBar()->value(), 0);
    w.key(Qt::Key_Tab);
    QVERIFY(w.grid->horizontalScrollBar()->value() > 0);
    QCOMPARE(w.grid->columnAt(0), 0);
    QCOMPARE(spy.size(), 5);
    // So is the user moving the bar back by a few pixels, and scrolling the keys out of view.
    w.grid->horizontalScrollBar()->setValue(0);
    QCOMPARE(spy.size(), 6);
    w.grid->setColumnWidth(1, 1000);
    QCoreApplication::processEvents(); // the view takes a new column width on its next turn
    w.grid->horizontalScrollBar()->setValue(w.grid->horizontalScrollBar()->maximum());
    QCOMPARE(w.grid->columnAt(0), 1);
    QCOMPARE(spy.size(), 7);
}

void TestKeyValueGrid::rightClickAnywhereAsksForTheGridsMenu_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("the current cell's editor") << u"editor"_qs;
    QTest::newRow("the title row") << u"titles"_qs;
    QTest::newRow("below the rows") << u"viewport"_qs;
}

// The same event goes to one of three widgets, and each must end as one request from the grid
// itself.
void TestKeyValueGrid::rightClickAnywhereAsksForTheGridsMenu()
{
    QFETCH(QString, where);
    Window w({u"a=1"_qs});
    w.grid->setContextMenuPolicy(Qt::CustomContextMenu);
    QSignalSpy spy(w.grid, &KeyValueGrid::customContextMenuRequested);
    QWidget* target = where == u"editor"_qs   ? static_cast<QWidget*>(w.editor())
                      : where == u"titles"_qs ? w.grid->horizontalHeader()->viewport()
                                              : w.grid->viewport();
    // With a single row, y = 200 lies in the blank part of the viewport, while 5, 5 lies inside
    // the editor or the title row.
    const QPoint at = where == u"viewport"_qs ? QPoint(20, 200) : QPoint(5, 5);
    const QPoint global = target->mapToGlobal(at);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, global);
    QApplication::sendEvent(target, &event);
    QCOMPARE(spy.size(), 1);
    // The menu opens where the click was (the main window places it by the viewport).
    QCOMPARE(w.grid->viewport()->mapToGlobal(spy.at(0).at(0).toPoint()), global);
}

// 40000 characters exceed the 32767 that a QLineEdit holds by default; with that limit the editor
// would cut the value and the edit would store the loss.
void TestKeyValueGrid::longValueSurvivesAnEdit()
{
    const QString value(40000, u'x');
    Window w({u"k="_qs + value});
    w.key(Qt::Key_Tab);
    w.key(Qt::Key_End);
    w.type(u"y"_qs);
    QCOMPARE(w.grid->lines(), QStringList{u"k="_qs + value + u'y'});
}

void TestKeyValueGrid::typingIntoTheFocusedEditor()
{
    // What the user types lands in the editor that has the focus; the grid keys work there too.
    Window w({u"a=1"_qs});
    QLineEdit* editor = w.editor();
    QVERIFY(editor);
    QCOMPARE(QApplication::focusWidget(), editor);
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClicks(editor, u"z"_qs);
    // The line has a key, so Down on this last row appends a new one.
    QTest::keyClick(editor, Qt::Key_Down);
    QCOMPARE(w.grid->lines(), QStringList({u"az=1"_qs, u"="_qs}));
    QCOMPARE(QApplication::focusWidget(), w.editor());
    QTest::keyClick(w.editor(), Qt::Key_Tab);
    QTest::keyClicks(w.editor(), u"2"_qs);
    QCOMPARE(w.grid->lines(), QStringList({u"az=1"_qs, u"=2"_qs}));
    QCOMPARE(QApplication::focusWidget(), w.editor());
}

QTEST_MAIN(TestKeyValueGrid)
#include "tst_keyvaluegrid.moc"

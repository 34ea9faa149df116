#include "app/AppState.h"
#include "cards/CardArchive.h"
#include "editor/FileListBox.h"
#include "editor/KeyValueGrid.h"
#include "editor/NotesEdit.h"
#include "editor/Unit1.h"
#include "tests/support/AppFixture.h"
#include "tests/support/MainWindow.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QToolTip>
#include <QtTest>

// The main window by the keyboard alone: between its parts, into a card, to the picture, and the
// notes' own menu.
namespace {

// A card file made from member bytes, as our own save would write it.
void makeCard(AppFixture& fx, const QString& file, const QList<std::pair<QString, QByteArray>>& members)
{
    QTemporaryDir work;
    QList<PackPair> pairs;
    for (const auto& [name, bytes] : members) {
        const QString path = work.path() + u'/' + name;
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        pairs.append({path, name});
    }
    QDir().mkpath(fx.path("FILES"));
    try {
        PackCard(pairs, 2, fx.path("FILES/" + file));
    } catch (const AppError& e) {
        QFAIL(qPrintable(e.text()));
    }
}

FileListBox* list()
{
    return MainControl<FileListBox>("List");
}
KeyValueGrid* grid()
{
    return MainControl<KeyValueGrid>("ListB");
}
NotesEdit* notes()
{
    return MainControl<NotesEdit>("Memo1");
}

// Which of the three parts holds the focus, by name; the grid's cell editor counts as the grid.
QString focusedPart()
{
    QWidget* focus = QApplication::focusWidget();
    for (QWidget* part : {static_cast<QWidget*>(list()), static_cast<QWidget*>(grid()), static_cast<QWidget*>(notes())})
        if (focus && (focus == part || part->isAncestorOf(focus)))
            return part->objectName();
    return focus ? "other: " + focus->objectName() : QString("none");
}

void pressOn(Qt::Key key, Qt::KeyboardModifiers mods)
{
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus);
    QTest::keyClick(focus, key, mods);
}

QMenu* openNotesMenu()
{
    emit notes()->customContextMenuRequested(QPoint(5, 5));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    return menu;
}

QAction* itemStarting(QMenu* menu, const QString& start)
{
    for (QAction* action : menu->actions())
        if (QString(action->text()).remove(u'&').startsWith(start))
            return action;
    return nullptr;
}

} // namespace

class TestKeyboard : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void partKeysMoveBetweenListTableAndNotes_data();
    void partKeysMoveBetweenListTableAndNotes();
    void partKeysSkipHiddenParts();
    void tabKeepsItsMeaningInTableAndNotes();
    void enterOpensTheSelectedCard();
    void enterWithoutSelectionDoesNothing();
    void enterOpensTheCardFramedByThePartKey();
    void pictureMenuItemIsTheClick();
    void notesMenuUndoIsTheProgramsUndo();
    void notesMenuShowsNoKeyTheProgramUsesOtherwise();
    void cutNamesShowWholeAsToolTip();

private:
    void startWithCards();
    void openFirstCard();
    std::unique_ptr<AppFixture> m_fx;
};

void TestKeyboard::init()
{
    m_fx = std::make_unique<AppFixture>();
}

void TestKeyboard::cleanup()
{
    QWidget* popup = QApplication::activePopupWidget();
    if (popup)
        popup->close();
    const QStringList unexpected = m_fx->dialogs.unexpected();
    const bool answersUsed = m_fx->dialogs.allAnswersUsed();
    m_fx.reset();
    QCOMPARE(unexpected, QStringList());
    QVERIFY(answersUsed);
}

void TestKeyboard::startWithCards()
{
    makeCard(*m_fx, "A.krt", {{"A.tbl", "a=1\r\nb=2\r\n"}, {"A.txt", "pozn\xe1mka"}});
    makeCard(*m_fx, "B.krt", {{"B.tbl", "c=3\r\n"}});
    QVERIFY(m_fx->start());
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    QApplication::setActiveWindow(Form1);
    QTRY_COMPARE(list()->count(), 2);
}

void TestKeyboard::openFirstCard()
{
    list()->setFocus();
    list()->setCurrentRow(0);
    pressOn(Qt::Key_Return, Qt::NoModifier);
    QCOMPARE(App().CardName, QString("A"));
    QVERIFY(notes()->isVisible());
}

void TestKeyboard::partKeysMoveBetweenListTableAndNotes_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QStringList>("visited"); // from the list on, one press each
    const QStringList forward = {"ListB", "Memo1", "List", "ListB"};
    const QStringList backward = {"Memo1", "ListB", "List", "Memo1"};
    QTest::newRow("Ctrl+Tab") << int(Qt::Key_Tab) << int(Qt::ControlModifier) << forward;
    QTest::newRow("F6") << int(Qt::Key_F6) << int(Qt::NoModifier) << forward;
    QTest::newRow("Ctrl+Shift+Tab") << int(Qt::Key_Backtab) << int(Qt::ControlModifier | Qt::ShiftModifier) << backward;
    QTest::newRow("Shift+F6") << int(Qt::Key_F6) << int(Qt::ShiftModifier) << backward;
}

void TestKeyboard::partKeysMoveBetweenListTableAndNotes()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QStringList, visited);
    startWithCards();
    openFirstCard();
    list()->setFocus();
    QStringList seen;
    for (int i = 0; i < visited.size(); ++i) {
        pressOn(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        seen << focusedPart();
    }
    QCOMPARE(seen, visited);
    // Nothing typed on the way: the keys moved only.
    QCOMPARE(notes()->text(), QString("poznámka"));
    QCOMPARE(grid()->lines(), QStringList({"a=1", "b=2"}));
    QVERIFY(!App().Modified);
}

void TestKeyboard::partKeysSkipHiddenParts()
{
    startWithCards();
    list()->setFocus();
    // No card open: the table and the notes are hidden, and the focus stays in the list.
    pressOn(Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(focusedPart(), QString("List"));
    pressOn(Qt::Key_F6, Qt::NoModifier);
    QCOMPARE(focusedPart(), QString("List"));
}

void TestKeyboard::tabKeepsItsMeaningInTableAndNotes()
{
    startWithCards();
    openFirstCard();
    // In the table, Tab goes from cell to cell and stays in the table.
    grid()->setFocus();
    grid()->setCurrentIndex(grid()->model()->index(0, 0));
    pressOn(Qt::Key_Tab, Qt::NoModifier);
    QCOMPARE(focusedPart(), QString("ListB"));
    QCOMPARE(grid()->currentIndex().column(), 1);
    // From inside a cell being edited, Ctrl+Tab still leaves the table.
    grid()->edit(grid()->currentIndex());
    QTRY_VERIFY(QApplication::focusWidget() != grid());
    QCOMPARE(focusedPart(), QString("ListB"));
    QTest::keyClicks(QApplication::focusWidget(), "x");
    pressOn(Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(focusedPart(), QString("Memo1"));
    // What was typed in the cell is kept.
    QCOMPARE(grid()->lines(), QStringList({"a=x", "b=2"}));
    // In the notes, Tab is a character.
    notes()->moveCursor(QTextCursor::End);
    pressOn(Qt::Key_Tab, Qt::NoModifier);
    QCOMPARE(notes()->text(), QString("poznámka\t"));
    QCOMPARE(focusedPart(), QString("Memo1"));
}

void TestKeyboard::enterOpensTheSelectedCard()
{
    startWithCards();
    openFirstCard();
    QCOMPARE(grid()->lines(), QStringList({"a=1", "b=2"}));
    // The same path as a double-click: the card being left is asked about first.
    grid()->setLines({"a=changed"});
    m_fx->dialogs.queueQuestion(false);
    list()->setFocus();
    list()->setCurrentRow(1);
    pressOn(Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(m_fx->dialogs.take(), QStringList({"question: Uložit změny v \"A\" ?"}));
    QCOMPARE(App().CardName, QString("B"));
    QCOMPARE(grid()->lines(), QStringList({"c=3"}));
}

void TestKeyboard::enterWithoutSelectionDoesNothing()
{
    startWithCards();
    list()->setFocus();
    list()->setCurrentRow(-1);
    pressOn(Qt::Key_Return, Qt::NoModifier);
    QCOMPARE(m_fx->dialogs.take(), QStringList());
    QVERIFY(App().CardPath.isEmpty());
    QVERIFY(!grid()->isVisible());
}

void TestKeyboard::enterOpensTheCardFramedByThePartKey()
{
    // F6 from outside the parts takes the list, which frames its first card but selects none.
    startWithCards();
    QTRY_VERIFY(QApplication::focusWidget());
    QVERIFY(list()->selectedRow() < 0);
    pressOn(Qt::Key_F6, Qt::NoModifier);
    QCOMPARE(focusedPart(), QString("List"));
    QCOMPARE(list()->currentRow(), 0);
    pressOn(Qt::Key_Return, Qt::NoModifier);
    QCOMPARE(App().CardName, QString("A"));
    QCOMPARE(list()->selectedRow(), 0);
    QVERIFY(notes()->isVisible());
}

void TestKeyboard::pictureMenuItemIsTheClick()
{
    startWithCards();
    auto* edit = MainControl<QMenu>("Edit1");
    auto* picture = MainControl<QAction>("Picture1");
    // Right after "Odstranit řádek", and only while a card is open, as the other editing items.
    const QList<QAction*> items = edit->actions();
    const qsizetype deleteLine = items.indexOf(MainControl<QAction>("Deleteline1"));
    QVERIFY(deleteLine >= 0);
    QCOMPARE(items.value(deleteLine + 1), picture);
    QCOMPARE(picture->text(), QString("Vybrat obrázek…"));
    QVERIFY(!edit->isEnabled());

    openFirstCard();
    QVERIFY(edit->isEnabled());
    // A cancelled dialog still counts as a change, as after a click on the picture.
    m_fx->dialogs.queueOpenFile(QString());
    picture->trigger();
    QCOMPARE(m_fx->dialogs.take(), QStringList({"open: BMP Obrázky (*.bmp *.BMP);;Všechny soubory (*)"}));
    QVERIFY(App().Modified);
    // A chosen bitmap becomes the card's picture.
    QFile::copy(KT_SOURCE_DIR "/resources/nselect.bmp", m_fx->path("obr.bmp"));
    m_fx->dialogs.queueOpenFile(m_fx->path("obr.bmp"));
    picture->trigger();
    QCOMPARE(m_fx->dialogs.take().size(), 1);
    QVERIFY(!MainControl<QLabel>("Image1")->pixmap().isNull());
    QVERIFY(QFileInfo(m_fx->path("TEMP/A1.bmp")).isFile());
}

void TestKeyboard::notesMenuUndoIsTheProgramsUndo()
{
    startWithCards();
    openFirstCard();
    notes()->setFocus();
    notes()->moveCursor(QTextCursor::End);
    // Freshly opened: nothing to undo, as Ctrl+Z would find.
    QMenu* menu = openNotesMenu();
    QVERIFY(menu);
    QAction* undo = itemStarting(menu, "Undo");
    if (!undo)
        undo = itemStarting(menu, "Zpět");
    QVERIFY(undo);
    QVERIFY(!undo->isEnabled());
    menu->close();

    QTest::keyClicks(notes(), "!");
    QCOMPARE(notes()->text(), QString("poznámka!"));
    menu = openNotesMenu();
    QVERIFY(menu);
    undo = itemStarting(menu, "Undo") ? itemStarting(menu, "Undo") : itemStarting(menu, "Zpět");
    QVERIFY(undo->isEnabled());
    // No redo: undoing twice is the program's redo.
    QVERIFY(!itemStarting(menu, "Redo") && !itemStarting(menu, "Znovu"));
    undo->trigger();
    menu->close();
    QCOMPARE(notes()->text(), QString("poznámka"));
    // Undoing again brings the change back, as Ctrl+Z does.
    menu = openNotesMenu();
    undo = itemStarting(menu, "Undo") ? itemStarting(menu, "Undo") : itemStarting(menu, "Zpět");
    QVERIFY(undo->isEnabled());
    undo->trigger();
    menu->close();
    QCOMPARE(notes()->text(), QString("poznámka!"));
}

void TestKeyboard::notesMenuShowsNoKeyTheProgramUsesOtherwise()
{
    startWithCards();
    openFirstCard();
    notes()->setFocus();
    QMenu* menu = openNotesMenu();
    QVERIFY(menu);
    const QStringList claimed = {"Ctrl+A", "Ctrl+D", "Ctrl+F", "F2", "F5", "F7", "F8", "F10", "F12"};
    bool selectAll = false;
    for (QAction* action : menu->actions()) {
        const QString text = action->text();
        const QString key = text.contains(u'\t') ? text.section(u'\t', 1) : QString();
        QVERIFY2(!claimed.contains(key), qPrintable(text));
        selectAll = selectAll || text.contains("Select All") || text.contains("Vybrat vše");
    }
    // Select all stays, without the key.
    QVERIFY(selectAll);
    menu->close();
}

void TestKeyboard::cutNamesShowWholeAsToolTip()
{
    const QString longName = QString(60, u'D') + " (konflikt 2026-12-31).krt";
    makeCard(*m_fx, "A.krt", {{"A.tbl", "a=1\r\n"}});
    makeCard(*m_fx, longName, {});
    // Longer than the first name, and still shown whole.
    makeCard(*m_fx, "Bez tipu.krt", {});
    QVERIFY(m_fx->start());
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    QTRY_COMPARE(list()->count(), 3);
    QWidget* viewport = list()->viewport();
    auto hover = [viewport](const QString& name) {
        const QPoint at =
            list()->visualRect(list()->model()->index(list()->findItem(name), 0)).topLeft() + QPoint(5, 3);
        QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &help);
    };
    hover(longName);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), longName);
    // A name shown whole has no tip.
    for (const char* name : {"A.krt", "Bez tipu.krt"}) {
        hover(QString::fromLatin1(name));
        QTRY_VERIFY2(!QToolTip::isVisible(), name);
    }
}

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"

/*
 * Sends key presses to single controls of the main window and checks which command ran, so a key
 * must act the same from the list, the grid or the notes. Each test gets a fresh fixture from
 * init, which starts the program and waits until its window is exposed. Tests that expect editing
 * keys to work call openEditor first; the test for the state before a card is open leaves it out.
 * Results are read from the controls, the shared App() state and the fixture's records of windows
 * and dialogs.
 */
#include "app/AppState.h"
#include "cards/CardDocument.h"
#include "cards/Unit3.h"
#include "cards/Unit6.h"
#include "editor/KeyValueGrid.h"
#include "editor/NotesEdit.h"
#include "editor/Unit1.h"
#include "editor/Unit2.h"
#include "tests/support/AppFixture.h"
#include "tests/support/MainWindow.h"

#include <QListWidget>
#include <QMenu>
#include <QtTest>

// The menu keys act wherever the focus is in the main window, and win over the edit controls.
class TestMainKeys : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void f12OpensFindNotAbout();
    void f7OpensNewCardModeless();
    // Qt Test runs this before the function of the same name and repeats that function for each
    // row.
    void editingKeysDoNothingBeforeACardIsOpen_data();
    void editingKeysDoNothingBeforeACardIsOpen();
    void ctrlAInNotesAddsTableRow();
    void ctrlZInGridUndoesNotes();

private:
    // Not a slot, because Qt Test would run a private slot as a test of its own.
    void openEditor();
    std::unique_ptr<AppFixture> m_fx;
};

void TestMainKeys::init()
{
    m_fx = std::make_unique<AppFixture>();
    QVERIFY(m_fx->start());
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
}

void TestMainKeys::cleanup()
{
    // The fixture goes first, so that a failed check leaves nothing behind for the next test.
    const QStringList unexpected = m_fx->dialogs.unexpected();
    // The unexpected dialogs were copied out above because the recorder goes away with the
    // fixture.
    m_fx.reset();
    QCOMPARE(unexpected, QStringList());
}

// The state a completed opening leaves, without a card file.
void TestMainKeys::openEditor()
{
    Form1->SetCardViewsVisible(true);
    MainControl<QMenu>("Edit1")->setEnabled(true);
    MainControl<QFrame>("Panel3")->setEnabled(true);
    MainControl<QAction>("Selecteditem1")->setEnabled(true);
    Form1->Document().clearModified();
}

void TestMainKeys::f12OpensFindNotAbout()
{
    MainControl<FileListBox>("List")->setFocus();
    QTest::keyClick(MainControl<FileListBox>("List"), Qt::Key_F12);
    // Comparing the whole list also fails if a second modal window was shown besides the expected
    // one.
    QCOMPARE(m_fx->modalShown, QList<KForm*>{hledat});
}

void TestMainKeys::f7OpensNewCardModeless()
{
    MainControl<FileListBox>("List")->setFocus();
    QTest::keyClick(MainControl<FileListBox>("List"), Qt::Key_F7);
    QVERIFY(Add->isVisible());
    QVERIFY(!Add->isModal());
    QVERIFY(m_fx->modalShown.isEmpty());
}

// The columns are int because QFETCH must name the exact column type; the test casts back to the
// Qt enums.
void TestMainKeys::editingKeysDoNothingBeforeACardIsOpen_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("F2") << int(Qt::Key_F2) << int(Qt::NoModifier);
    QTest::newRow("F5") << int(Qt::Key_F5) << int(Qt::NoModifier);
    QTest::newRow("Ctrl+A") << int(Qt::Key_A) << int(Qt::ControlModifier);
    QTest::newRow("Ctrl+D") << int(Qt::Key_D) << int(Qt::ControlModifier);
    QTest::newRow("Ctrl+Z") << int(Qt::Key_Z) << int(Qt::ControlModifier);
}

void TestMainKeys::editingKeysDoNothingBeforeACardIsOpen()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    // The notes are reachable here only to see that the key is not passed on to them.
    MainControl<NotesEdit>("Memo1")->show();
    MainControl<NotesEdit>("Memo1")->setText("abc");
    MainControl<NotesEdit>("Memo1")->setFocus();
    MainControl<NotesEdit>("Memo1")->moveCursor(QTextCursor::End);
    QTest::keyClick(MainControl<NotesEdit>("Memo1"), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->lineCount(), 0);
    QCOMPARE(MainControl<NotesEdit>("Memo1")->text(), QString("abc"));
    // A selection here would mean that Ctrl+A reached the text control as its own select-all,
    // which the unchanged text alone would not reveal.
    QVERIFY(!MainControl<NotesEdit>("Memo1")->textCursor().hasSelection());
    QVERIFY(m_fx->dialogs.take().isEmpty());
}

void TestMainKeys::ctrlAInNotesAddsTableRow()
{
    openEditor();
    MainControl<NotesEdit>("Memo1")->setText("abc");
    MainControl<NotesEdit>("Memo1")->setFocus();
    QTest::keyClick(MainControl<NotesEdit>("Memo1"), Qt::Key_A, Qt::ControlModifier);
    // One row holding an empty string, which differs from an empty list.
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->lines(), QStringList{QString()});
    QVERIFY(!MainControl<NotesEdit>("Memo1")->textCursor().hasSelection());
    QVERIFY(App().Modified);
}

void TestMainKeys::ctrlZInGridUndoesNotes()
{
    openEditor();
    MainControl<KeyValueGrid>("ListB")->setLines({"a=1"});
    MainControl<NotesEdit>("Memo1")->setFocus();
    MainControl<NotesEdit>("Memo1")->moveCursor(QTextCursor::End);
    QTest::keyClicks(MainControl<NotesEdit>("Memo1"), "xy");
    QCOMPARE(MainControl<NotesEdit>("Memo1")->text(), QString("xy"));
    MainControl<KeyValueGrid>("ListB")->setFocus();
    QTest::keyClick(MainControl<KeyValueGrid>("ListB"), Qt::Key_Z, Qt::ControlModifier);
    // Both typed characters go in a single undo, and the grid keeps its row although it has the
    // focus.
    QCOMPARE(MainControl<NotesEdit>("Memo1")->text(), QString());
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->lines(), QStringList{"a=1"});
    // Undoing twice restores the change.
    QTest::keyClick(MainControl<KeyValueGrid>("ListB"), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(MainControl<NotesEdit>("Memo1")->text(), QString("xy"));
    // The cursor stays where the typing was, so typing goes on there.
    MainControl<NotesEdit>("Memo1")->setText("line one\r\nline two");
    MainControl<NotesEdit>("Memo1")->setFocus();
    MainControl<NotesEdit>("Memo1")->moveCursor(QTextCursor::End);
    QTest::keyClicks(MainControl<NotesEdit>("Memo1"), " end");
    QTest::keyClick(MainControl<NotesEdit>("Memo1"), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(MainControl<NotesEdit>("Memo1")->text(), QString("line one\r\nline two"));
    // Typing shows where undo left the cursor: had it jumped to the start, the text would begin
    // with "!line one".
    QTest::keyClicks(MainControl<NotesEdit>("Memo1"), "!");
    QCOMPARE(MainControl<NotesEdit>("Memo1")->text(), QString("line one\r\nline two!"));
}

QTEST_MAIN(TestMainKeys)
#include "tst_mainkeys.moc"

/*
 * Tests the card editor by driving the program's windows and comparing the result with the files
 * on disk. A typical test packs a card file into FILES, starts the application through the
 * fixture, opens the card from the list, edits a control, and then saves, moves to another card or
 * exits. The outcome is read back from three places: the controls of Form1, the shared state in
 * App(), and the archive itself. Dialogs are scripted, so answers must be queued before the action
 * that asks for them, and take() then returns what was shown. Leaving the program is tested in
 * this process with an ending that throws, except for the F10 key, which runs in a child process
 * started from this same executable.
 */
#include "app/AppError.h"
#include "app/AppState.h"
#include "cards/EndProcess.h"
#include "cards/CardArchive.h"
#include "cards/CardDocument.h"
#include "cards/Unit3.h"
#include "cards/Unit4.h"
#include "editor/KeyValueGrid.h"
#include "editor/NotesEdit.h"
#include "editor/Unit1.h"
#include "main/Windows.h"
#include "tests/support/AppFixture.h"
#include "tests/support/MainWindow.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WindowControl.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QScrollBar>
#include <QtTest>

#include <cstdio>
#include <cstdlib>

namespace {

// A card file made from member bytes, as our own save would write it.
void makeCard(AppFixture& fx, const QString& file, const QList<std::pair<QString, QByteArray>>& members)
{
    // Removed with its files on return, so it has to live until PackCard has run, as the pairs
    // hold only paths into it.
    QTemporaryDir work;
    QList<PackPair> pairs;
    for (const auto& [name, bytes] : members) {
        // The member name doubles as the file name here, so it must be a plain name without
        // folders, or the open below fails.
        const QString path = work.path() + u'/' + name;
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // Closing writes out what QFile still buffers. Packing works from the path and would
        // otherwise find a short or empty file.
        f.close();
        pairs.append({path, name});
    }
    QDir().mkpath(fx.path("FILES"));
    try {
        PackCard(pairs, 2, fx.path("FILES/" + file));
    } catch (const AppError& e) {
        // Ends this helper only: the calling test goes on with the failure recorded. The same
        // holds for each QVERIFY in these helpers.
        QFAIL(qPrintable(e.text()));
    }
}

// Reads the archive on disk, so it shows what a save really wrote and not what the editor or the
// TEMP folder holds.
QByteArray member(const AppFixture& fx, const QString& file, const QString& name)
{
    return CardMember(fx.path("FILES/" + file), name);
}

QStringList members(const AppFixture& fx, const QString& file)
{
    return CardMemberNames(fx.path("FILES/" + file));
}

QByteArray bitmapBytes()
{
    QFile f(QStringLiteral(KT_SOURCE_DIR "/resources/nselect.bmp"));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void select(const QString& file)
{
    const int row = MainControl<FileListBox>("List")->findItem(file);
    // The name must be given as listed, extension included; a negative row means that the list
    // does not have it.
    QVERIFY(row >= 0);
    MainControl<FileListBox>("List")->setCurrentRow(row);
}

// Opens a card as a double-click does, with the handler's failure boundary.
void open(const QString& file)
{
    select(file);
    // A failure inside the handler becomes an "error: " entry among the scripted dialogs, so a
    // test that expects one calls expectError() first.
    guarded([] { Form1->ListDblClick(); });
}

} // namespace

class TestCardEditor : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void openingShowsTheCard();
    void openingACardWithoutMembers();
    void foreignMembersAreNotShownAndDroppedAtSave();
    void changesSetModified_data();
    void changesSetModified();
    void saveWritesMembersByteForByte();
    void saveKeepsThePicture();
    void leavingAModifiedCard_data();
    void leavingAModifiedCard();
    void leavingWithAutoSaveWhenTheFileIsGone();
    void failedSaveWhenLeavingEndsTheOpening_data();
    void failedSaveWhenLeavingEndsTheOpening();
    void saveRewritesTheListedFileWhateverTheCaseOfItsExtension();
    void reopeningAfterNoDropsChanges();
    void stepping_data();
    void stepping();
    void missingSelectionOnOpen();
    void doubleClickInTheList();
    void damagedCardClosesTheEditor();
    void chosenPictureIsSaved();
    void pictureThatIsNotABitmap();
    void deleteRow_data();
    void deleteRow();
    void addRowAppendsAtTheEnd();
    void charactersOutsideTheCodePageAreLeftOut();
    void everyCodePageByteSurvivesAnEdit_data();
    void everyCodePageByteSurvivesAnEdit();
    void aDeletedCardIsNoLongerOpen_data();
    void aDeletedCardIsNoLongerOpen();
    void exitWritesScratchAndEmptiesTemp();
    void exitAsksForAModifiedCard();
    void exitWithModifiedAndNoCardEverOpened();
    void exitWhenTheScratchFileCannotBeWritten();

private:
    // Lives from init() to cleanup(), so no two tests or data rows share a folder, a window state
    // or queued dialogs.
    std::unique_ptr<AppFixture> m_fx;
};

void TestCardEditor::init()
{
    // The application is not started here. Tests call start() themselves once their card files and
    // leftovers are in place.
    m_fx = std::make_unique<AppFixture>();
}

void TestCardEditor::cleanup()
{
    // The fixture goes first, so that a failed check leaves nothing behind for the next test.
    const QStringList unexpected = m_fx->dialogs.unexpected();
    // Both results are taken before the reset because dialogs belongs to the fixture and is
    // destroyed with it.
    const bool answersUsed = m_fx->dialogs.allAnswersUsed();
    m_fx.reset();
    // This pair of checks makes the dialog script strict for every test: a dialog nobody announced
    // fails it, and so does a queued answer that was never asked for. That is why answers are
    // queued only in the cases that need them.
    QCOMPARE(unexpected, QStringList());
    QVERIFY(answersUsed);
}

void TestCardEditor::openingShowsTheCard()
{
    // The editor finds a card's parts by the card's base name: Auto.tbl is the table, Auto.txt the
    // notes and Auto1.bmp the picture. The text bytes are Windows-1250, where 0xE1 is "á" and 0xED
    // is "í".
    makeCard(*m_fx, "Auto.krt",
             {{"Auto.tbl", "Barva=modr\xe1\r\nRok=1999\r\n"},
              {"Auto.txt", "Prvn\xed\r\ndruh\xe1"},
              {"Auto1.bmp", bitmapBytes()}});
    QVERIFY(m_fx->start());
    open("Auto.krt");
    QCOMPARE(m_fx->dialogs.take(), QStringList());
    QCOMPARE(Form1->windowTitle(), QString("Pernivak Kartotéka - Auto"));
    // The line break after the last row ends that row and does not start another, so two
    // terminated lines give two entries and not three.
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->lines(), QStringList({"Barva=modrá", "Rok=1999"}));
    QCOMPARE(MainControl<NotesEdit>("Memo1")->text(), QString("První\r\ndruhá"));
    QVERIFY(!MainControl<QLabel>("Image1")->pixmap().isNull());
    // isVisibleTo() asks whether the control would be seen if Form1 were shown, so the check does
    // not need the window on the screen.
    QVERIFY(MainControl<KeyValueGrid>("ListB")->isVisibleTo(Form1));
    QVERIFY(MainControl<NotesEdit>("Memo1")->isVisibleTo(Form1));
    QVERIFY(MainControl<QFrame>("Panel4")->isVisibleTo(Form1));
    QVERIFY(MainControl<QMenu>("Edit1")->isEnabled());
    QVERIFY(MainControl<QAction>("Selecteditem1")->isEnabled());
    QVERIFY(MainControl<QFrame>("Panel3")->isEnabled());
    QVERIFY(!App().Modified);
    QCOMPARE(App().CardPath, m_fx->path("FILES/Auto.krt"));
    QCOMPARE(App().CardName, QString("Auto"));
}

// A card may lack all its members. Opening it then yields an empty table and empty notes, backed
// by newly made working files in TEMP, and a save writes those two as members.
void TestCardEditor::openingACardWithoutMembers()
{
    makeCard(*m_fx, "Prázdná.krt", {});
    QVERIFY(m_fx->start());
    open("Prázdná.krt");
    QCOMPARE(m_fx->dialogs.take(), QStringList());
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->lines(), QStringList());
    QCOMPARE(MainControl<NotesEdit>("Memo1")->text(), QString());
    QVERIFY(QFileInfo(m_fx->path("TEMP/Prázdná.tbl")).isFile());
    QCOMPARE(QFileInfo(m_fx->path("TEMP/Prázdná.tbl")).size(), 0);
    QVERIFY(QFileInfo(m_fx->path("TEMP/Prázdná.txt")).isFile());
    QVERIFY(!MainControl<QLabel>("Image1")->pixmap().isNull()); // the placeholder
    QVERIFY(!App().Modified);
    // Saving it adds no picture member.
    Form1->Document().touch();
    Form1->SpeedButton3Click();
    QCOMPARE(members(*m_fx, "Prázdná.krt"), QStringList({"Prázdná.tbl", "Prázdná.txt"}));
}

// Members whose names start with another card's name are ignored on opening, and a save leaves
// them out because it builds the archive from this card's own parts.
void TestCardEditor::foreignMembersAreNotShownAndDroppedAtSave()
{
    makeCard(*m_fx, "A.krt",
             {{"A.tbl", "k=v\r\n"}, {"A.txt", "vlastn\xed"}, {"Jiná.tbl", "x=y\r\n"}, {"Jiná.txt", "ciz\xed"}});
    QVERIFY(m_fx->start());
    open("A.krt");
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->lines(), QStringList({"k=v"}));
    QCOMPARE(MainControl<NotesEdit>("Memo1")->text(), QString("vlastní"));
    // Nothing has been edited, so this also shows that the save button rewrites the archive while
    // Modified is false.
    Form1->SpeedButton3Click();
    QCOMPARE(members(*m_fx, "A.krt"), QStringList({"A.tbl", "A.txt"}));
}

void TestCardEditor::changesSetModified_data()
{
    // The number selects the case of the switch in changesSetModified(), so rows and cases must be
    // kept in step.
    QTest::addColumn<int>("change");
    QTest::newRow("table lines") << 0;
    QTest::newRow("add row") << 1;
    QTest::newRow("delete row") << 2;
    QTest::newRow("notes") << 3;
    QTest::newRow("cancelled picture dialog") << 4;
    QTest::newRow("scrolling the table") << 5;
}

void TestCardEditor::changesSetModified()
{
    QFETCH(int, change);
    QByteArray rows = "a=1\r\nb=2\r\n";
    // Adds 50 rows to the first two, which makes the table taller than the grid. Without that the
    // scroll bar would have no range, setting it to its maximum would change nothing, and the
    // scrolling case would test nothing.
    for (int i = 0; i < 50; ++i)
        rows += "row=" + QByteArray::number(i) + "\r\n";
    makeCard(*m_fx, "A.krt", {{"A.tbl", rows}, {"A.txt", "x"}});
    QVERIFY(m_fx->start());
    open("A.krt");
    // Opening fills the same controls that the cases below change. It must leave Modified false,
    // or the final check would pass without any change.
    QVERIFY(!App().Modified);
    switch (change) {
    case 0:
        MainControl<KeyValueGrid>("ListB")->setLines({"a=2"});
        break;
    case 1:
        Form1->Add2Click();
        break;
    case 2:
        Form1->Delete2Click();
        break;
    case 3:
        MainControl<NotesEdit>("Memo1")->setText("y");
        break;
    case 4:
        // An empty file name plays the part of a cancelled dialog. Modified is set even so,
        // although no picture was chosen.
        m_fx->dialogs.queueOpenFile(QString());
        Form1->Image1Click();
        QCOMPARE(m_fx->dialogs.take(), QStringList("open: BMP Obrázky (*.bmp *.BMP);;Všechny soubory (*)"));
        break;
    case 5:
        // Moving the scroll bar is enough to mark the card modified; no cell is touched.
        MainControl<KeyValueGrid>("ListB")->verticalScrollBar()->setValue(
            MainControl<KeyValueGrid>("ListB")->verticalScrollBar()->maximum());
        break;
    }
    QVERIFY(App().Modified);
}

void TestCardEditor::saveWritesMembersByteForByte()
{
    makeCard(*m_fx, "A.krt", {{"A.tbl", "a=1\r\n"}, {"A.txt", "x"}});
    QVERIFY(m_fx->start());
    open("A.krt");
    // Covers the awkward lines: accented letters, an empty line, a line without "=", and one with
    // two of them. Each must be written as it stands.
    MainControl<KeyValueGrid>("ListB")->setLines({"Předmět=Žluťoučký kůň", "", "bez rovnítka", "k=v=w"});
    MainControl<NotesEdit>("Memo1")->setText("a\r\nb\r\n");
    Form1->SpeedButton3Click();
    QVERIFY(!App().Modified);
    // Every line ends in CR LF, the last one too, so the empty line shows up as two line breaks in
    // a row. The literal is split after \xf8 because the "e" that follows would be read as one
    // more hexadecimal digit.
    QCOMPARE(member(*m_fx, "A.krt", "A.tbl"),
             QByteArray("P\xf8"
                        "edm\xec"
                        "t=\x8elu\x9dou\xe8k\xfd k\xf9\xf2\r\n\r\nbez rovn\xedtka\r\nk=v=w\r\n"));
    QCOMPARE(member(*m_fx, "A.krt", "A.txt"), QByteArray("a\r\nb\r\n"));
    QCOMPARE(members(*m_fx, "A.krt"), QStringList({"A.tbl", "A.txt"}));
}

// The picture has to come back with identical bytes, so an untouched picture must not be decoded
// and encoded again. The empty table and notes stay in the archive as members too.
void TestCardEditor::saveKeepsThePicture()
{
    makeCard(*m_fx, "A.krt", {{"A.tbl", ""}, {"A.txt", ""}, {"A1.bmp", bitmapBytes()}});
    QVERIFY(m_fx->start());
    open("A.krt");
    Form1->SpeedButton3Click();
    QCOMPARE(members(*m_fx, "A.krt"), QStringList({"A.tbl", "A.txt", "A1.bmp"}));
    QCOMPARE(member(*m_fx, "A.krt", "A1.bmp"), bitmapBytes());
}

void TestCardEditor::leavingAModifiedCard_data()
{
    QTest::addColumn<bool>("autoSave");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("saved");
    // The columns are automatic saving, the answer and whether the edit reaches the file. In the
    // third row the answer is never used, since nothing is asked.
    QTest::newRow("yes saves") << false << true << true;
    QTest::newRow("no does not") << false << false << false;
    QTest::newRow("automatic saving asks nothing") << true << false << true;
}

// Opening another card is what triggers the question or the automatic save for the current one.
// Whichever way that goes, card B must be open and unmodified afterwards.
void TestCardEditor::leavingAModifiedCard()
{
    QFETCH(bool, autoSave);
    QFETCH(bool, answer);
    QFETCH(bool, saved);
    makeCard(*m_fx, "A.krt", {{"A.tbl", "a=1\r\n"}, {"A.txt", ""}});
    makeCard(*m_fx, "B.krt", {{"B.tbl", "b=2\r\n"}, {"B.txt", ""}});
    QVERIFY(m_fx->start());
    App().AutoSave = autoSave;
    open("A.krt");
    MainControl<KeyValueGrid>("ListB")->setLines({"a=changed"});
    // With automatic saving a queued answer would remain unused and make cleanup() fail.
    if (!autoSave)
        m_fx->dialogs.queueQuestion(answer);
    open("B.krt");
    QCOMPARE(m_fx->dialogs.take(), autoSave ? QStringList() : QStringList("question: Uložit změny v \"A\" ?"));
    // Read from the archive of A, as the grid already shows card B by now.
    QCOMPARE(member(*m_fx, "A.krt", "A.tbl"), saved ? QByteArray("a=changed\r\n") : QByteArray("a=1\r\n"));
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->lines(), QStringList({"b=2"}));
    QVERIFY(!App().Modified);
}

// A card file removed by something else while open is written again: the edits are not lost.
void TestCardEditor::leavingWithAutoSaveWhenTheFileIsGone()
{
    makeCard(*m_fx, "A.krt", {{"A.tbl", "a=1\r\n"}});
    makeCard(*m_fx, "B.krt", {{"B.tbl", "b=2\r\n"}});
    QVERIFY(m_fx->start());
    App().AutoSave = true;
    open("A.krt");
    MainControl<KeyValueGrid>("ListB")->setLines({"a=changed"});
    // Goes around the program's delete command, so the editor still counts A as its open card.
    QVERIFY(removeFromOutside(m_fx->path("FILES/A.krt")));
    open("B.krt");
    // Automatic saving stays silent even though the file is missing. With it off, the same
    // situation asks a question with a text of its own, see aDeletedCardIsNoLongerOpen().
    QCOMPARE(m_fx->dialogs.take(), QStringList());
    QCOMPARE(member(*m_fx, "A.krt", "A.tbl"), QByteArray("a=changed\r\n"));
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->lines(), QStringList({"b=2"}));
}

void TestCardEditor::failedSaveWhenLeavingEndsTheOpening_data()
{
    QTest::addColumn<bool>("autoSave");
    QTest::newRow("automatic saving") << true;
    QTest::newRow("answered yes") << false;
}

// Leaving a card runs in a fixed order: first the old card is saved, then the new one is loaded.
// If the save fails the loading must not begin, since it would replace the only copy of the edits.
void TestCardEditor::failedSaveWhenLeavingEndsTheOpening()
{
    QFETCH(bool, autoSave);
    makeCard(*m_fx, "A.krt", {{"A.tbl", "a=1\r\n"}});
    makeCard(*m_fx, "B.krt", {{"B.tbl", "b=2\r\n"}});
    QVERIFY(m_fx->start());
    App().AutoSave = autoSave;
    open("A.krt");
    MainControl<KeyValueGrid>("ListB")->setLines({"a=changed"});
    // The working table cannot be written: a folder stands in its place.
    QVERIFY(QFile::remove(m_fx->path("TEMP/A.tbl")));
    // On Windows the name is free only once a reader on another thread has let the file go.
    QTRY_VERIFY(QDir().mkpath(m_fx->path("TEMP/A.tbl")));
    // Answering Yes leads to the same failing save as automatic saving, only with the question
    // shown first. It is taken off the list below, so that both rows end with one error to check.
    if (!autoSave)
        m_fx->dialogs.queueQuestion(true);
    m_fx->dialogs.expectError();
    open("B.krt");
    QStringList shown = m_fx->dialogs.take();
    if (!autoSave)
        QCOMPARE(shown.takeFirst(), QString("question: Uložit změny v \"A\" ?"));
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown.first().startsWith("error: "));
    // The opening ended there: the unsaved changes are still in the editor, on card A.
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->lines(), QStringList({"a=changed"}));
    QVERIFY(App().Modified);
    // The list was already moved to B before the handler ran, so the open card is judged by
    // CardPath and the title and not by the selection.
    QCOMPARE(App().CardPath, m_fx->path("FILES/A.krt"));
    QCOMPARE(Form1->windowTitle(), QString("Pernivak Kartotéka - A"));
    // The archive still has its old table: the failed save did not replace it.
    QCOMPARE(member(*m_fx, "A.krt", "A.tbl"), QByteArray("a=1\r\n"));
}

void TestCardEditor::saveRewritesTheListedFileWhateverTheCaseOfItsExtension()
{
    makeCard(*m_fx, "Velká.KRT", {{"Velká.tbl", "a=1\r\n"}});
    QVERIFY(m_fx->start());
    open("Velká.KRT");
    MainControl<KeyValueGrid>("ListB")->setLines({"a=2"});
    Form1->SpeedButton3Click();
    QCOMPARE(m_fx->dialogs.take(), QStringList());
    // The save must reuse the listed name. Building it from "Velká" and ".krt" would leave a
    // second file beside the first where file names are case-sensitive.
    QCOMPARE(QDir(m_fx->path("FILES")).entryList(QDir::Files), QStringList("Velká.KRT"));
    QCOMPARE(member(*m_fx, "Velká.KRT", "Velká.tbl"), QByteArray("a=2\r\n"));
}

// Opening the card that is already open counts as leaving it. After the answer No the table is
// loaded from the archive again, so "a=changed" gives way to "a=1".
void TestCardEditor::reopeningAfterNoDropsChanges()
{
    makeCard(*m_fx, "A.krt", {{"A.tbl", "a=1\r\n"}});
    QVERIFY(m_fx->start());
    open("A.krt");
    MainControl<KeyValueGrid>("ListB")->setLines({"a=changed"});
    m_fx->dialogs.queueQuestion(false);
    open("A.krt");
    QCOMPARE(m_fx->dialogs.take(), QStringList("question: Uložit změny v \"A\" ?"));
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->lines(), QStringList({"a=1"}));
}

void TestCardEditor::stepping_data()
{
    // Rows count from 0, so with cards A, B and C the value 2 is the last one. A value of -1
    // leaves the list without a selection.
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("next");
    QTest::addColumn<int>("opened"); // -1: nothing opens
    QTest::newRow("next from nothing opens the first") << -1 << true << 0;
    QTest::newRow("next") << 0 << true << 1;
    QTest::newRow("next on the last") << 2 << true << -1;
    QTest::newRow("previous") << 2 << false << 1;
    QTest::newRow("previous on the first") << 0 << false << -1;
    QTest::newRow("previous from nothing") << -1 << false << -1;
}

void TestCardEditor::stepping()
{
    QFETCH(int, selected);
    QFETCH(bool, next);
    QFETCH(int, opened);
    // The names sort alphabetically, so row 0 is A, row 1 is B and row 2 is C. The check on
    // CardName further down depends on this.
    for (const char* name : {"A", "B", "C"})
        makeCard(*m_fx, QString::fromUtf8(name) + ".krt",
                 {{QString::fromUtf8(name) + ".tbl", "k=" + QByteArray(name) + "\r\n"}});
    QVERIFY(m_fx->start());
    // Selecting a row does not open the card, so CardPath is still empty when the step button is
    // pressed.
    if (selected >= 0)
        MainControl<FileListBox>("List")->setCurrentRow(selected);
    next ? Form1->SpeedButton9Click() : Form1->SpeedButton8Click();
    if (opened < 0) {
        // No card was opened earlier in this row, so an empty path and a hidden table prove that
        // the step did nothing.
        QVERIFY(App().CardPath.isEmpty());
        QVERIFY(!MainControl<KeyValueGrid>("ListB")->isVisibleTo(Form1));
    } else {
        // Turns the row into the card's letter: opened = 1 gives 'A' + 1, which is "B".
        QCOMPARE(App().CardName, QString(QChar(u'A' + opened)));
        QCOMPARE(MainControl<FileListBox>("List")->currentRow(), opened);
    }
    QCOMPARE(m_fx->dialogs.take(), QStringList());
}

// With no card files the list is empty and nothing can be selected. Both opening and saving then
// answer with a message instead of throwing, so the handlers are called without guarded().
void TestCardEditor::missingSelectionOnOpen()
{
    QVERIFY(m_fx->start());
    m_fx->dialogs.expectMessage();
    Form1->ListDblClick();
    QCOMPARE(m_fx->dialogs.take(), QStringList("message: Soubor nenalezen - "));
    // A later save is refused the same way.
    m_fx->dialogs.expectMessage();
    Form1->SpeedButton3Click();
    QCOMPARE(m_fx->dialogs.take(), QStringList("message: Soubor nenalezen - "));
}

// Sends real mouse events instead of calling the handler as open() does, and so also tests that
// the list is connected to it. The window must be on the screen for this.
void TestCardEditor::doubleClickInTheList()
{
    makeCard(*m_fx, "A.krt", {{"A.tbl", "a=1\r\n"}});
    makeCard(*m_fx, "B.krt", {{"B.tbl", "b=2\r\n"}});
    QVERIFY(m_fx->start());
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    // Item views receive mouse events on their viewport, and visualRect() gives its coordinates
    // there too.
    QWidget* viewport = MainControl<FileListBox>("List")->viewport();
    // A double-click is a click and then the double-click itself.
    auto doubleClick = [viewport](QPoint at) {
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    };
    // The list is read just after the window's first picture.
    QTRY_VERIFY(MainControl<FileListBox>("List")->model()->rowCount() > 1);
    // Index 1 is the second card, B. The wait above is needed because a row that does not exist
    // yet has no rectangle to click.
    doubleClick(
        MainControl<FileListBox>("List")->visualRect(MainControl<FileListBox>("List")->model()->index(1, 0)).center());
    QCOMPARE(App().CardName, QString("B"));
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->lines(), QStringList({"b=2"}));
    // Below the last card: the list's selection is opened, as anywhere in the list.
    MainControl<KeyValueGrid>("ListB")->setLines({"b=changed"});
    // The answer No makes the result visible: if B is really opened again, "b=changed" is replaced
    // by "b=2" from the archive.
    m_fx->dialogs.queueQuestion(false);
    // Ten pixels above the lower edge, which with only two cards in the list is below the last of
    // them.
    doubleClick(QPoint(20, viewport->height() - 10));
    QStringList shown = m_fx->dialogs.take();
    // value(0) gives an empty string when no dialog was shown, so the comparison fails cleanly
    // where first() would not be allowed.
    QCOMPARE(shown.value(0), QString("question: Uložit změny v \"B\" ?"));
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->lines(), QStringList({"b=2"}));
}

// A card that cannot be unpacked leaves no card in the editor: the previous card's table is
// cleared, the views are hidden and the commands disabled. The rest of the test makes sure that no
// path, neither the save key nor the exit, writes to the damaged file.
void TestCardEditor::damagedCardClosesTheEditor()
{
    makeCard(*m_fx, "A.krt", {{"A.tbl", "a=1\r\n"}});
    // Starts with the signature of a ZIP entry and continues with plain text, so it looks like an
    // archive until it is read further.
    m_fx->writeFile("FILES/Poškozená.krt", "PK\x03\x04 this is not a whole archive");
    QVERIFY(m_fx->start());
    open("A.krt");
    MainControl<KeyValueGrid>("ListB")->setLines({"a=edited"});
    Form1->Document().clearModified(); // left without a question
    select("Poškozená.krt");
    MainControl<FileListBox>("List")->setCurrentRow(MainControl<FileListBox>("List")->currentRow());
    m_fx->dialogs.expectError();
    guarded([] { Form1->ListDblClick(); });
    const QStringList shown = m_fx->dialogs.take();
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown.first().startsWith("error: "));
    QVERIFY(!App().Modified);
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->lines(), QStringList());
    QVERIFY(!MainControl<KeyValueGrid>("ListB")->isVisibleTo(Form1));
    QVERIFY(!MainControl<QMenu>("Edit1")->isEnabled());
    QVERIFY(!MainControl<QAction>("Selecteditem1")->isEnabled());
    QVERIFY(!MainControl<QFrame>("Panel3")->isEnabled());
    QCOMPARE(m_fx->readFile("FILES/Poškozená.krt"), QByteArray("PK\x03\x04 this is not a whole archive"));
    // The save key does nothing now.
    QVERIFY(Form1->runMenuKey(Qt::Key_F2));
    // The key counts as handled, as runMenuKey() returned true, yet the file has not changed.
    QCOMPARE(m_fx->readFile("FILES/Poškozená.krt"), QByteArray("PK\x03\x04 this is not a whole archive"));
    // A reload of the grid (applying the settings) marks the card modified; leaving it still
    // neither asks nor writes the empty editor over the damaged file.
    MainControl<KeyValueGrid>("ListB")->setLines({});
    // Setting an empty list on an empty grid is enough to set Modified, so the exit below has to
    // decide by more than this flag.
    QVERIFY(App().Modified);
    // In this process the ending throws ProcessEnded instead of stopping the test program.
    // Catching it brings control back here, and processEnds shows that the end was really reached.
    try {
        Form1->SpeedButton5Click();
    } catch (const ProcessEnded&) {
    }
    QCOMPARE(m_fx->processEnds, 1);
    QCOMPARE(m_fx->dialogs.take(), QStringList());
    QCOMPARE(m_fx->readFile("FILES/Poškozená.krt"), QByteArray("PK\x03\x04 this is not a whole archive"));
}

// The picture is a bitmap in a file called .dat, so its content decides and not its extension.
void TestCardEditor::chosenPictureIsSaved()
{
    makeCard(*m_fx, "A.krt", {{"A.tbl", "a=1\r\n"}});
    m_fx->writeFile("obrázek.dat", bitmapBytes());
    QVERIFY(m_fx->start());
    open("A.krt");
    m_fx->dialogs.queueOpenFile(m_fx->path("obrázek.dat"));
    Form1->Image1Click();
    QCOMPARE(m_fx->dialogs.take().size(), 1);
    QVERIFY(App().Modified);
    // The working copy under the card's own name is made when the picture is chosen; the later
    // save only packs it.
    QVERIFY(QFileInfo(m_fx->path("TEMP/A1.bmp")).isFile());
    Form1->SpeedButton3Click();
    QVERIFY(members(*m_fx, "A.krt").contains("A1.bmp"));
    // "BM" is the signature of a bitmap file. Only this start is compared, so the test does not
    // demand the chosen file's exact bytes.
    QVERIFY(member(*m_fx, "A.krt", "A1.bmp").startsWith("BM"));
}

// The opposite of chosenPictureIsSaved(): the extension is right but the content is a GIF header.
void TestCardEditor::pictureThatIsNotABitmap()
{
    makeCard(*m_fx, "A.krt", {{"A.tbl", "a=1\r\n"}});
    m_fx->writeFile("fake.bmp", "GIF89a not a bitmap");
    QVERIFY(m_fx->start());
    open("A.krt");
    m_fx->dialogs.queueOpenFile(m_fx->path("fake.bmp"));
    m_fx->dialogs.expectError();
    guarded([] { Form1->Image1Click(); });
    QCOMPARE(m_fx->dialogs.take(), QStringList({"open: BMP Obrázky (*.bmp *.BMP);;Všechny soubory (*)",
                                                "error: Bitmap image is not valid."}));
    // A refused picture leaves the card unmodified, unlike a cancelled dialog, which does set
    // Modified. No working copy may remain either, or the next save could pack it.
    QVERIFY(!App().Modified);
    QVERIFY(!QFileInfo::exists(m_fx->path("TEMP/A1.bmp")));
}

void TestCardEditor::deleteRow_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("cursorAfter");
    // The only row stays, so the table never becomes empty through this command.
    QTest::newRow("only row") << QStringList{"a=1"} << 0 << QStringList{"a=1"} << 0;
    QTest::newRow("first row") << QStringList{"a=1", "b=2", "c=3"} << 0 << QStringList{"b=2", "c=3"} << 0;
    QTest::newRow("middle row") << QStringList{"a=1", "b=2", "c=3"} << 1 << QStringList{"a=1", "c=3"} << 1;
    // Deleting row 2 of three leaves rows 0 and 1, so the cursor moves up to 1. In the rows above,
    // the next line slides into the freed place and the cursor keeps its number.
    QTest::newRow("last row") << QStringList{"a=1", "b=2", "c=3"} << 2 << QStringList{"a=1", "b=2"} << 1;
}

void TestCardEditor::deleteRow()
{
    QFETCH(QStringList, lines);
    QFETCH(int, cursor);
    QFETCH(QStringList, after);
    QFETCH(int, cursorAfter);
    QVERIFY(m_fx->start());
    // Shows the table without opening a card, as the row commands need only the grid.
    Form1->SetCardViewsVisible(true);
    MainControl<KeyValueGrid>("ListB")->setLines(lines);
    MainControl<KeyValueGrid>("ListB")->setCurrentLine(cursor);
    Form1->Delete2Click();
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->lines(), after);
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->currentLine(), cursorAfter);
}

// The new row is empty and goes to the end whatever the cursor's position, and the cursor stays on
// row 0.
void TestCardEditor::addRowAppendsAtTheEnd()
{
    QVERIFY(m_fx->start());
    Form1->SetCardViewsVisible(true);
    MainControl<KeyValueGrid>("ListB")->setLines({"a=1", "b=2"});
    MainControl<KeyValueGrid>("ListB")->setCurrentLine(0);
    Form1->Add2Click();
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->lines(), QStringList({"a=1", "b=2", ""}));
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->currentLine(), 0);
}

void TestCardEditor::charactersOutsideTheCodePageAreLeftOut()
{
    makeCard(*m_fx, "A.krt", {{"A.tbl", ""}});
    QVERIFY(m_fx->start());
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    open("A.krt");
    MainControl<NotesEdit>("Memo1")->setFocus();
    // Sends the text as a key event, so it takes the same way as typing and not that of setText().
    // sendEvent() returns only after delivery, so an event on the stack is enough.
    auto type = [](const QString& text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QApplication::sendEvent(MainControl<NotesEdit>("Memo1"), &press);
    };
    // Only one message is announced although "Ж" is typed twice. Both are left out of the text,
    // but the second must be dropped silently.
    m_fx->dialogs.expectMessage();
    type("a");
    type("Ж");
    type("b");
    type("Ж");
    QCOMPARE(MainControl<NotesEdit>("Memo1")->text(), QString("ab"));
    // Said once in an editing session.
    QCOMPARE(m_fx->dialogs.take(),
             QStringList("message: Tyto znaky nelze do kartotéky uložit, a proto byly vynechány: Ж"));
}

void TestCardEditor::everyCodePageByteSurvivesAnEdit_data()
{
    // The two flags are independent: one says which member carries the bytes, the other whether
    // the edit happens in that same member. Together they show that a member survives both being
    // edited and being merely saved along with the other.
    QTest::addColumn<bool>("inNotes"); // the bytes are in the notes, else in the table
    QTest::addColumn<bool>("editHere");
    QTest::newRow("notes, the table edited") << true << false;
    QTest::newRow("notes, typed at their end") << true << true;
    QTest::newRow("table, the notes edited") << false << false;
    QTest::newRow("table, typed at the end of the line") << false << true;
}

// Every byte 0x01 to 0xFF, line breaks aside, in one member: it comes back byte for byte after
// the card is edited and saved.
void TestCardEditor::everyCodePageByteSurvivesAnEdit()
{
    QFETCH(bool, inNotes);
    QFETCH(bool, editHere);
    QByteArray bytes;
    // Gives 253 bytes: 1 to 255 without CR and LF, which would split the line. Among them are
    // 0x81, 0x83, 0x88, 0x90 and 0x98, which have no character assigned in Windows-1250 and must
    // still come back unchanged.
    for (int b = 1; b < 256; ++b)
        if (b != '\r' && b != '\n')
            bytes += char(b);
    // In the table the line's first "=" divides key and value.
    const QByteArray table = inNotes ? QByteArray("k=v\r\n") : bytes + "\r\nx=y\r\n";
    const QByteArray notes = inNotes ? bytes + "\r\n" + bytes : QByteArray("pozn\xe1mka");
    makeCard(*m_fx, "A.krt", {{"A.tbl", table}, {"A.txt", notes}});
    QVERIFY(m_fx->start());
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    open("A.krt");
    auto typeInto = [](QWidget* w, const QString& text) {
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &press);
        }
    };
    // True when the edit goes to the notes. With the bytes in the notes and editHere false, true
    // == false gives false and the table is edited; with both false the result is true and the
    // notes are edited.
    const bool typeInNotes = inNotes == editHere;
    if (typeInNotes) {
        MainControl<NotesEdit>("Memo1")->setFocus();
        MainControl<NotesEdit>("Memo1")->moveCursor(QTextCursor::End);
        typeInto(MainControl<NotesEdit>("Memo1"), "ž");
    } else {
        MainControl<KeyValueGrid>("ListB")->setFocus();
        MainControl<KeyValueGrid>("ListB")->setCurrentLine(0);
        // Tab goes from the key to the value and End to its last character, so "ž" lands at the
        // very end of the line.
        QTest::keyClick(MainControl<KeyValueGrid>("ListB"), Qt::Key_Tab);
        QTest::keyClick(MainControl<KeyValueGrid>("ListB"), Qt::Key_End);
        typeInto(MainControl<KeyValueGrid>("ListB"), "ž");
    }
    // Confirms that the typed character arrived; otherwise the save would only prove that an
    // unedited card is kept.
    QVERIFY(App().Modified);
    Form1->SpeedButton3Click();
    QCOMPARE(m_fx->dialogs.take(), QStringList());
    // "ž" is 0x9E in Windows-1250. The member that was typed into must have grown by exactly this
    // byte, and the other must be identical to what was packed.
    QCOMPARE(member(*m_fx, "A.krt", "A.txt"), typeInNotes ? notes + "\x9e" : notes);
    const QByteArray firstLine = table.left(table.indexOf("\r\n"));
    QCOMPARE(member(*m_fx, "A.krt", "A.tbl"), typeInNotes ? table : firstLine + "\x9e" + table.mid(firstLine.size()));
}

void TestCardEditor::aDeletedCardIsNoLongerOpen_data()
{
    QTest::addColumn<QString>("then");
    QTest::addColumn<bool>("autoSave");
    QTest::addColumn<bool>("byDeleteCommand"); // else the file vanished by other means
    // Three ways to leave the card, each with and without automatic saving, give six rows; the
    // last row below adds the file that vanished by other means.
    for (const char* then : {"create a card", "open another", "exit"}) {
        QTest::addRow("%s, asking", then) << QString::fromUtf8(then) << false << true;
        QTest::addRow("%s, saving automatically", then) << QString::fromUtf8(then) << true << true;
    }
    QTest::addRow("open another, file gone by other means") << u"open another"_qs << false << false;
}

// After the open card is deleted, leaving it neither asks nor tries to save it.
void TestCardEditor::aDeletedCardIsNoLongerOpen()
{
    QFETCH(QString, then);
    QFETCH(bool, autoSave);
    QFETCH(bool, byDeleteCommand);
    makeCard(*m_fx, "A.krt", {{"A.tbl", "a=1\r\n"}});
    makeCard(*m_fx, "B.krt", {{"B.tbl", "b=1\r\n"}});
    QVERIFY(m_fx->start());
    App().AutoSave = autoSave;
    open("A.krt");
    MainControl<KeyValueGrid>("ListB")->setLines({"a=changed"});
    // The two branches differ in what the program knows. Its own delete command closes the card,
    // so no answer is queued, while a removal from outside goes unnoticed until the card is left,
    // and then a question follows.
    if (byDeleteCommand) {
        Vymazat->show();
        Vymazat->DeleteCard();
    } else {
        QVERIFY(removeFromOutside(m_fx->path("FILES/A.krt")));
        m_fx->dialogs.queueQuestion(true);
    }
    QVERIFY(!QFileInfo::exists(m_fx->path("FILES/A.krt")));
    // The value of "then" selects the way out, so its texts must match those in the data function
    // exactly.
    if (then == u"create a card") {
        Add->ShowModeless();
        Control<QLineEdit>(Add, "Edit1")->setText("N");
        Add->CreateCard();
        QVERIFY(QFileInfo::exists(m_fx->path("FILES/N.krt")));
    } else if (then == u"open another") {
        open("B.krt");
        QCOMPARE(MainControl<KeyValueGrid>("ListB")->lines(), QStringList({"b=1"}));
    } else {
        try {
            Form1->SpeedButton5Click();
        } catch (const ProcessEnded&) {
        }
        QCOMPARE(m_fx->processEnds, 1);
    }
    // A card file gone by other means is still the open card: it is asked for, and its save
    // writes it again.
    QCOMPARE(m_fx->dialogs.take(),
             byDeleteCommand ? QStringList()
                             : QStringList({"question: Karta \"A\" byla mezitím odstraněna mimo program. Uložit "
                                            "změny v \"A\" ?"}));
    // After the delete command the file must stay gone, even with automatic saving and an edit
    // pending. After the removal from outside the answer Yes has to bring it back.
    QCOMPARE(QFileInfo::exists(m_fx->path("FILES/A.krt")), !byDeleteCommand);
    if (!byDeleteCommand)
        QCOMPARE(member(*m_fx, "A.krt", "A.tbl"), QByteArray("a=changed\r\n"));
}

// The exit replaces the whole scratch file by one "free" line and deletes the files in TEMP, while
// a folder inside TEMP stays where it is.
void TestCardEditor::exitWritesScratchAndEmptiesTemp()
{
    m_fx->writeFile("TEMP/stale.tbl", "x");
    QDir().mkpath(m_fx->path("TEMP/sub"));
    m_fx->writeFile("$KartTemp.file", "a=1\r\nb=2\r\n");
    QVERIFY(m_fx->start());
    try {
        Form1->SpeedButton5Click();
    } catch (const ProcessEnded&) {
    }
    QCOMPARE(m_fx->processEnds, 1);
    QCOMPARE(m_fx->readFile("$KartTemp.file"), QByteArray("free\r\n"));
    QVERIFY(!QFileInfo::exists(m_fx->path("TEMP/stale.tbl")));
    QVERIFY(QFileInfo(m_fx->path("TEMP/sub")).isDir());
    QCOMPARE(m_fx->dialogs.take(), QStringList());
}

void TestCardEditor::exitAsksForAModifiedCard()
{
    makeCard(*m_fx, "A.krt", {{"A.tbl", "a=1\r\n"}});
    // F10 runs the exit routine through its menu item's action. The fixture's stand-in ending throws,
    // and a throw must not pass through Qt's action code (it leaks what that code holds), so the
    // exit runs in a program of its own that it ends for real; what it showed comes back in a file.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable has two uses: its presence makes main() take the child's path, and its value is
    // the folder in which this test has just placed card A.
    env.insert("KT_EXIT_CHILD", m_fx->dir());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(120000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    // The child returns 3 if the exit routine comes back to it, so 0 means that the program was
    // ended by the routine itself.
    QCOMPARE(child.exitCode(), 0);
    // The file holds all dialogs joined by line breaks, so any further dialog would make this
    // comparison fail.
    QCOMPARE(QString::fromUtf8(m_fx->readFile("shown.txt")), QString("question: Uložit změny v \"A\" ?"));
    QCOMPARE(member(*m_fx, "A.krt", "A.tbl"), QByteArray("a=2\r\n"));
    QVERIFY(!QFileInfo::exists(m_fx->path("TEMP/A.tbl")));
    QCOMPARE(m_fx->readFile("$KartTemp.file"), QByteArray("free\r\n"));
}

// Modified can be set while no card is open. The answer Yes then leads to a save without a file,
// which gives a message, and the exit must carry on to its end regardless.
void TestCardEditor::exitWithModifiedAndNoCardEverOpened()
{
    QVERIFY(m_fx->start());
    Form1->Document().touch();
    m_fx->dialogs.queueQuestion(true);
    m_fx->dialogs.expectMessage();
    try {
        Form1->SpeedButton5Click();
    } catch (const ProcessEnded&) {
    }
    QCOMPARE(m_fx->dialogs.take(), QStringList({"question: Uložit změny v \"\" ?", "message: Soubor nenalezen - "}));
    QCOMPARE(m_fx->processEnds, 1);
    QCOMPARE(m_fx->readFile("$KartTemp.file"), QByteArray("free\r\n"));
}

void TestCardEditor::exitWhenTheScratchFileCannotBeWritten()
{
    QVERIFY(m_fx->start());
    // Set only after the start, so that just the exit meets the missing folder.
    App().ScratchPath = m_fx->path("no such folder/$KartTemp.file");
    m_fx->dialogs.expectError();
    try {
        Form1->SpeedButton5Click();
    } catch (const ProcessEnded&) {
    }
    const QStringList shown = m_fx->dialogs.take();
    QCOMPARE(shown.size(), 1);
    // Compares the beginning only; the text after it gives the reason and is not fixed by this
    // test.
    QVERIFY(shown.first().startsWith("error: Cannot create file \"" + App().ScratchPath + "\". "));
    // The program still ends.
    QCOMPARE(m_fx->processEnds, 1);
}

namespace {

// The program of exitAsksForAModifiedCard: opens card A in the program folder, changes it and
// presses F10, answering Yes to the save question.
int runExitChild(const QString& dir)
{
    ScriptedDialogs dialogs;
    dialogs.queueQuestion(true);
    ResetAppState(dir);
    // Appended without a separator, so the folder must be passed with its closing slash.
    const QString shownFile = dir + "shown.txt";
    // Runs when the exit routine ends the process. It does not throw, so the end is a real one. It
    // holds dialogs by reference, which is valid because the exit routine is called from this
    // function while its locals still exist. Unexpected dialogs are written too, so the parent
    // test sees them.
    setEndProcessHook([&dialogs, shownFile] {
        QFile shown(shownFile);
        if (shown.open(QIODevice::WriteOnly))
            shown.write((dialogs.take() + dialogs.unexpected()).join(u'\n').toUtf8());
    });
    CreateWindows();
    // Selects the row without select(), whose QVERIFY needs a running QtTest, and none runs in
    // this process.
    MainControl<FileListBox>("List")->setCurrentRow(MainControl<FileListBox>("List")->findItem("A.krt"));
    guarded([] { Form1->ListDblClick(); });
    // Sets Modified, without which F10 would have nothing to ask, and gives the "a=2" that the
    // parent looks for in the archive.
    MainControl<KeyValueGrid>("ListB")->setLines({"a=2"});
    Form1->runMenuKey(Qt::Key_F10);
    return 3; // the exit routine never returns
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Must come before the test object is run: the child is started from this same program, and
    // without the early return it would run the whole suite again.
    if (qEnvironmentVariableIsSet("KT_EXIT_CHILD"))
        return runExitChild(qEnvironmentVariable("KT_EXIT_CHILD"));
    // Fixes the resolution at 96 DPI, so font and control sizes in the tests do not follow the
    // screen's own setting.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestCardEditor test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_cardeditor.moc"

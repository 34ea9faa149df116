#include "app/AppError.h"
#include "app/AppState.h"
#include "app/QtDialogs.h"
#include "main/Windows.h"
#include "cards/CardArchive.h"
#include "cards/CardDocument.h"
#include "cards/CardName.h"
#include "cards/CardStamp.h"
#include "cards/PlatformFs.h"
#include "cards/RecoveryCopy.h"
#include "cards/Unit3.h"
#include "editor/CardWatch.h"
#include "editor/FileListBox.h"
#include "editor/KeyValueGrid.h"
#include "editor/NotesEdit.h"
#include "editor/Recovery.h"
#include "editor/Unit1.h"
#include "tests/support/AppFixture.h"
#include "tests/support/MainWindow.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Wine.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <filesystem>

#ifdef Q_OS_WIN
#include <cstddef>
#include <cstring>
#include <vector>
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace {

// Waits, without handling events, until the writer's thread has put a recovery copy on disk whose
// notes hold the text.
bool recoveryCopyHolds(const QByteArray& text)
{
    // The minute is a ceiling for a failing run; a copy that is already there ends the wait at
    // once.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000) {
        // The folder is walked anew in each round, because copies and their subfolders can appear
        // between two rounds.
        QDirIterator it(RecoveryFolder(App().ProgramDir), {QStringLiteral("copy.krt")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            // ReadCopyFolder() works from copy.folder, given with a closing slash, and leaves the
            // notes in copy.notes.
            LeftoverCopy copy;
            copy.folder = QFileInfo(it.next()).path() + u'/';
            // A copy caught half written may not be readable yet. The error is swallowed and the
            // copy is looked at again in the next round.
            try {
                ReadCopyFolder(copy);
                if (copy.notes.contains(text))
                    return true;
            } catch (const AppError&) {
            }
        }
        // A short pause keeps the loop from holding the processor while the other thread writes.
        QThread::msleep(5);
    }
    return false;
}

} // namespace

// Lets the answer serve as a column type in the data tables. The macro has to stand at global
// scope, so the unnamed namespace is closed before it and opened again after it.
Q_DECLARE_METATYPE(ConflictAnswer)

namespace {

// Rows end with CR LF. The packed table is compared byte for byte with this constant, so the line
// ends are part of what is expected.
const QByteArray Table = "a=1\r\nb=2\r\nc=3\r\n";
// Edits are appended to this text, so "zacatek moje" marks the user's version and cannot be
// mistaken for an outside one.
const QByteArray Notes = "zacatek";
// The version a sync tool brings in: other rows, other notes, and a picture.
const QByteArray OutsideTable = "a=9\r\nd=4\r\ne=5\r\nf=6\r\n";
const QByteArray OutsideNotes = "novejsi verze";

// The source folder is fixed when the test is built and has to be there when it runs.
QByteArray bitmap()
{
    return readAll(QStringLiteral(KT_SOURCE_DIR "/resources/nselect.bmp"));
}

// A card file of the given members, packed by the card store at the level.
QByteArray cardBytes(const QString& name, const QByteArray& table, const QByteArray& notes,
                     const QByteArray& picture = {}, quint32 level = 2)
{
    QTemporaryDir work;
    QList<PackPair> pairs;
    auto add = [&](const QString& suffix, const QByteArray& bytes) {
        const QString path = work.path() + u'/' + name + suffix;
        writeAll(path, bytes);
        pairs.append({path, name + suffix});
    };
    add(".tbl", table);
    add(".txt", notes);
    if (!picture.isEmpty())
        add("1.bmp", picture);
    const QString target = work.path() + "/out.krt";
    try {
        PackCard(pairs, level, target);
    } catch (const AppError& e) {
        qWarning("%s", qPrintable(e.text()));
    }
    return readAll(target);
}

#ifdef Q_OS_WIN
// The rename over a file that Windows 10 and later make with POSIX semantics on NTFS: it lands even
// while a reader holds the file open, sharing it for removal, as a rename does on Linux. False where
// the system or the file system has no such rename.
bool renameWithPosixSemantics(const QString& from, const QString& to)
{
    const HANDLE file = ::CreateFileW(QDir::toNativeSeparators(from).toStdWString().c_str(), DELETE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const std::wstring target = QDir::toNativeSeparators(QFileInfo(to).absoluteFilePath()).toStdWString();
    std::vector<char> buffer(offsetof(FILE_RENAME_INFO, FileName) + (target.size() + 1) * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    // The flags share their place with ReplaceIfExists, which older headers alone declare.
    const DWORD flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    std::memcpy(buffer.data(), &flags, sizeof flags);
    info->RootDirectory = nullptr;
    info->FileNameLength = DWORD(target.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, target.c_str(), (target.size() + 1) * sizeof(wchar_t));
    // FileRenameInfoEx, which the headers declare only for a newer target system.
    const bool renamed = ::SetFileInformationByHandle(file, FILE_INFO_BY_HANDLE_CLASS(22), info, DWORD(buffer.size()));
    ::CloseHandle(file);
    return renamed;
}
#endif

// As sync tools replace a file: written beside it (under the name given, or the file's own with
// ".syncing"), then renamed over it.
void replaceFromOutside(const QString& path, const QByteArray& bytes, QString beside = {})
{
    if (beside.isEmpty())
        beside = path + ".syncing";
    writeAll(beside, bytes);
    std::error_code error;
    // A plain rename on Windows is refused while any reader has the file open, even one that shares
    // it: as sync tools there do, it is tried again.
    const bool renamed = QTest::qWaitFor([&] {
#ifdef Q_OS_WIN
        if (renameWithPosixSemantics(beside, path))
            return true;
#endif
        std::filesystem::rename(QFile::encodeName(beside).toStdString(), QFile::encodeName(path).toStdString(), error);
        return !error;
    });
    QVERIFY2(renamed, error.message().c_str());
}

QByteArray member(const QString& card, const QString& name)
{
    return CardMember(card, name);
}

// Opens a card as a double-click does; also used by the second program, where a failed check must
// not end in the test library.
bool openCard(const QString& file)
{
    const int row = MainControl<FileListBox>("List")->findItem(file);
    if (row < 0)
        return false;
    // The double-click handler takes no argument, so the row has to be the current one before the
    // call.
    MainControl<FileListBox>("List")->setCurrentRow(row);
    guarded([] { Form1->ListDblClick(); });
    // The path shows whether the switch took place. When a save is cancelled on the way to
    // "Jina.krt", CardPath still ends in "/Karta.krt" and the result is false.
    return App().CardPath.endsWith("/" + file);
}

// Adds to the text instead of replacing it, so a saved card shows both what had been loaded and
// what was typed.
void typeNotes(const QString& added)
{
    MainControl<NotesEdit>("Memo1")->setText(MainControl<NotesEdit>("Memo1")->text() + added);
}

// A conflict question is asked and answered inside this call, so its answer has to be queued
// beforehand.
void save()
{
    guarded([] { Form1->SpeedButton3Click(); });
}

// ---- The second copy of the program: a child process of this test ----

// Starts on the same program folder, opens the card, adds " AAA" to its notes and saves.
int runChild(const QString& dir)
{
    // No answers are queued in the child. A dialog that comes anyway is listed in shown() and
    // turns the exit code into 3.
    ScriptedDialogs dialogs;
    ResetAppState(dir);
    CreateWindows();
    // Exit code 2 tells the parent that the card did not open, 3 that the save showed a dialog or
    // left the card modified.
    if (!openCard("Karta.krt"))
        return 2;
    typeNotes(" AAA");
    save();
    // Taken while the windows still exist; the teardown that follows must not influence the
    // result.
    const bool clean = dialogs.shown().isEmpty() && !App().Modified;
    DestroyWindows();
    return clean ? 0 : 3;
}

} // namespace

class TestCardConflict : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void twoCopiesSaveOneCard();
    void cardReplacedFromOutside_data();
    void cardReplacedFromOutside();
    void cardReplacedWhileBeingOpened();
    void autoSaveMeetsAnOutsideChange_data();
    void autoSaveMeetsAnOutsideChange();
    void sameContentInOtherBytesIsNoConflict();
    void newCardIsGuardedFromItsFirstMoment();
    void cardDeletedOutsideIsWrittenAgain();
    void cardDeletedOutsideWithoutEditsIsClosed_data();
    void cardDeletedOutsideWithoutEditsIsClosed();
    void cardDeletedOutsideWithEditsIsAskedFor_data();
    void cardDeletedOutsideWithEditsIsAskedFor();
    void cardMadeAgainIsWatchedAgain();
    void unmodifiedCardIsReloaded_data();
    void unmodifiedCardIsReloaded();
    void recoveredCopyOfAReplacedCard_data();
    void recoveredCopyOfAReplacedCard();
    void recoveredCopyOfADeletedCard();
    void freeNameIgnoresCase();
    void freeNameFitsEveryMember_data();
    void freeNameFitsEveryMember();
    void longNameConflictCopyKeepsEveryMember();
    void conflictWindow_data();
    void conflictWindow();

private:
    QString card(const QString& name = "Karta") const { return m_fx->path("FILES/" + name + ".krt"); }
    void startAndOpen();

    // Owns the program folder and the scripted dialogs of the current row, from init() to
    // cleanup().
    std::unique_ptr<AppFixture> m_fx;
};

// The cards are on disk before the program starts, so its first list already shows them. Starting
// is left to the tests, because some rows need a step before or after it.
void TestCardConflict::init()
{
    m_fx = std::make_unique<AppFixture>();
    writeAll(card(), cardBytes("Karta", Table, Notes));
    // The second card gives the program something to switch to, which makes it leave the first.
    writeAll(card("Jina"), cardBytes("Jina", "x=1\r\n", "jina"));
}

void TestCardConflict::cleanup()
{
    // The results are copied out first and compared last. A failing QCOMPARE returns at once, and
    // the fixture would then outlive its test.
    const QStringList unexpected = m_fx->dialogs.unexpected();
    const bool answersUsed = m_fx->dialogs.allAnswersUsed();
    m_fx.reset();
    QCOMPARE(unexpected, QStringList());
    QVERIFY(answersUsed);
}

// A failed check in this helper is recorded but returns only from here, not from the calling test.
void TestCardConflict::startAndOpen()
{
    QVERIFY(m_fx->start());
    QVERIFY(openCard("Karta.krt"));
}

void TestCardConflict::twoCopiesSaveOneCard()
{
    // This copy loads the card before the child runs, so it holds the notes without " AAA" when
    // its own save comes.
    startAndOpen();
    // The second copy opens the same card after this one, adds its text and saves first.
    QProcess child;
    // The first variable sends main() into the child's branch with this program folder. The
    // offscreen platform lets the child make its windows without a display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KT_CONFLICT_CHILD", m_fx->dir());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    // The child's warnings appear in this test's own output, where a failure can be traced.
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {});
    // The wait runs no event loop in this copy. The next two checks tell a crash from a script
    // that ended with an error code.
    QVERIFY(child.waitForFinished(120000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    // Confirms that the child's save reached the disk; otherwise there would be no conflict to
    // meet.
    QCOMPARE(member(card(), "Karta.txt"), QByteArray("zacatek AAA"));

    typeNotes(" BBB");
    m_fx->dialogs.queueConflict(ConflictAnswer::SaveAsNew);
    save();
    QCOMPARE(m_fx->dialogs.take(),
             QStringList{"conflict: Karta \"Karta\" byla mezitím změněna mimo program (například jinou kopií "
                         "programu nebo synchronizací)."});
    // Neither side is lost.
    QCOMPARE(member(card(), "Karta.txt"), QByteArray("zacatek AAA"));
    // The new card holds what this copy had loaded plus its own text. The child's " AAA" is not
    // merged in.
    QCOMPARE(member(card("Karta (2)"), "Karta (2).txt"), QByteArray("zacatek BBB"));
    QCOMPARE(member(card("Karta (2)"), "Karta (2).tbl"), Table);
    // Path, name, title and list selection have to move to the new card together, so that the user
    // sees which file the next save writes.
    QCOMPARE(App().CardPath, card("Karta (2)"));
    QCOMPARE(App().CardName, QString("Karta (2)"));
    QCOMPARE(Form1->windowTitle(), QString("Pernivak Kartotéka - Karta (2)"));
    QCOMPARE(MainControl<FileListBox>("List")->selectedRow(),
             MainControl<FileListBox>("List")->findItem("Karta (2).krt"));
    QVERIFY(!App().Modified);

    // The new card is now the open one: the next save goes there without a question.
    typeNotes(" CCC");
    save();
    QCOMPARE(m_fx->dialogs.take(), QStringList());
    QCOMPARE(member(card("Karta (2)"), "Karta (2).txt"), QByteArray("zacatek BBB CCC"));
    QCOMPARE(member(card(), "Karta.txt"), QByteArray("zacatek AAA"));
}

void TestCardConflict::cardReplacedFromOutside_data()
{
    QTest::addColumn<QString>("way"); // how the save comes: "save", "leave" (to another card) or "exit"
    QTest::addColumn<ConflictAnswer>("answer");
    // These two columns tell where the edits must end: in a new card, over the outside version, or
    // nowhere. For Cancel both are false.
    QTest::addColumn<bool>("editsInNewCard");
    QTest::addColumn<bool>("editsOverCard");

    QTest::newRow("save, as a new card") << "save" << ConflictAnswer::SaveAsNew << true << false;
    QTest::newRow("save, overwrite") << "save" << ConflictAnswer::Overwrite << false << true;
    QTest::newRow("save, cancel") << "save" << ConflictAnswer::Cancel << false << false;
    QTest::newRow("leave, as a new card") << "leave" << ConflictAnswer::SaveAsNew << true << false;
    QTest::newRow("leave, cancel") << "leave" << ConflictAnswer::Cancel << false << false;
    QTest::newRow("exit, cancel") << "exit" << ConflictAnswer::Cancel << false << false;
}

void TestCardConflict::cardReplacedFromOutside()
{
    QFETCH(QString, way);
    QFETCH(ConflictAnswer, answer);
    QFETCH(bool, editsInNewCard);
    QFETCH(bool, editsOverCard);

    startAndOpen();
    typeNotes(" moje");
    // Rows, notes and picture all differ from the opened card, so this is a change of content and
    // not just of archive bytes.
    const QByteArray outside = cardBytes("Karta", OutsideTable, OutsideNotes, bitmap());
    replaceFromOutside(card(), outside);

    // Leaving and exiting first ask whether to save at all. The yes queued here leads on to the
    // conflict question.
    if (way != "save")
        m_fx->dialogs.queueQuestion(true);
    m_fx->dialogs.queueConflict(answer);
    if (way == "save") {
        save();
    } else if (way == "leave") {
        // Cancel has to stop the switch as well; after the other answer the second card opens.
        QVERIFY(openCard("Jina.krt") == (answer != ConflictAnswer::Cancel));
    } else {
        // The end of the process reaches the test as a ProcessEnded exception. The count of 1
        // shows that Cancel on the conflict does not keep the program open.
        try {
            Form1->SpeedButton5Click();
        } catch (const ProcessEnded&) {
        }
        QCOMPARE(m_fx->processEnds, 1);
    }
    const QString conflict = "conflict: Karta \"Karta\" byla mezitím změněna mimo program (například jinou kopií "
                             "programu nebo synchronizací).";
    QStringList expected{conflict};
    // The order counts too: the question about saving comes before the one about the conflict.
    if (way != "save")
        expected.prepend("question: Uložit změny v \"Karta\" ?");
    QCOMPARE(m_fx->dialogs.take(), expected);

    // Unless the answer is Overwrite, the outside file must stay byte for byte as it was put
    // there.
    QCOMPARE(readAll(card()) == outside, !editsOverCard);
    if (editsOverCard)
        QCOMPARE(member(card(), "Karta.txt"), QByteArray("zacatek moje"));
    QCOMPARE(QFileInfo::exists(card("Karta (2)")), editsInNewCard);
    if (editsInNewCard) {
        QCOMPARE(member(card("Karta (2)"), "Karta (2).txt"), QByteArray("zacatek moje"));
        QCOMPARE(member(card("Karta (2)"), "Karta (2).tbl"), Table);
        QVERIFY(MainControl<FileListBox>("List")->findItem("Karta (2).krt") >= 0);
    }
    // After an exit the open card no longer matters, so only the ways that keep the program
    // running are checked.
    if (answer == ConflictAnswer::Cancel && way != "exit") {
        // Nothing written, the card still open with its edits; leaving it stopped.
        QCOMPARE(App().CardPath, card());
        QVERIFY(App().Modified);
        QCOMPARE(MainControl<NotesEdit>("Memo1")->text(), QString("zacatek moje"));
        QCOMPARE(Form1->windowTitle(), QString("Pernivak Kartotéka - Karta"));
    }
    if (way == "exit") {
        // The edits wait in the recovery copy for the next start.
        bool copyKept = false;
        // One copy with the edits is enough, whatever else lies there. The member inside keeps the
        // card's name, not the name of copy.krt.
        QDirIterator it(m_fx->path("RECOVERY"), {"copy.krt"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString copy = it.next();
            copyKept = copyKept || member(copy, "Karta.txt") == "zacatek moje";
        }
        QVERIFY(copyKept);
    }
}

void TestCardConflict::cardReplacedWhileBeingOpened()
{
    // A sync tool's rename lands just as the card has been read: the editor holds what it read, and
    // the save asks instead of overwriting the other side's card.
    SKIP_UNDER_WINE("Wine has no rename with POSIX semantics, and refuses a plain one over a file held open");
    QVERIFY(m_fx->start());
    const QByteArray outside = cardBytes("Karta", OutsideTable, OutsideNotes, bitmap());
    bool replaced = false;
    SetAfterCardReadForTests([&](const QString& path) {
        if (!std::exchange(replaced, true))
            replaceFromOutside(path, outside);
    });
    QVERIFY(openCard("Karta.krt"));
    SetAfterCardReadForTests({});
    QVERIFY(replaced);
    QCOMPARE(MainControl<NotesEdit>("Memo1")->text(), QString("zacatek"));
    typeNotes(" moje");
    m_fx->dialogs.queueConflict(ConflictAnswer::SaveAsNew);
    save();
    QCOMPARE(m_fx->dialogs.take(),
             QStringList{"conflict: Karta \"Karta\" byla mezitím změněna mimo program (například jinou kopií "
                         "programu nebo synchronizací)."});
    QCOMPARE(readAll(card()), outside);
    QCOMPARE(member(card("Karta (2)"), "Karta (2).txt"), QByteArray("zacatek moje"));
}

void TestCardConflict::autoSaveMeetsAnOutsideChange_data()
{
    // The Modified flag alone does not prove an edit: in the second row it is set while rows and
    // notes are as loaded.
    QTest::addColumn<bool>("ownEdits");
    QTest::newRow("with edits of its own") << true;
    QTest::newRow("scrolled only") << false;
}

void TestCardConflict::autoSaveMeetsAnOutsideChange()
{
    QFETCH(bool, ownEdits);
    startAndOpen();
    App().AutoSave = true;
    if (ownEdits)
        typeNotes(" moje");
    else
        Form1->Document().viewMoved(); // as a scroll of the grid does
    const QByteArray outside = cardBytes("Karta", OutsideTable, OutsideNotes, bitmap());
    replaceFromOutside(card(), outside);

    if (ownEdits)
        m_fx->dialogs.expectMessage();
    QVERIFY(openCard("Jina.krt"));
    QCOMPARE(m_fx->dialogs.take(),
             ownEdits ? QStringList{"message: Vaše změny karty \"Karta\" byly uloženy jako nová karta \"Karta (2)\"."}
                      : QStringList());
    QCOMPARE(readAll(card()), outside);
    QCOMPARE(QFileInfo::exists(card("Karta (2)")), ownEdits);
    if (ownEdits)
        QCOMPARE(member(card("Karta (2)"), "Karta (2).txt"), QByteArray("zacatek moje"));

    // A save asked for with nothing of its own shows the update instead of writing the old content.
    QVERIFY(openCard("Karta.krt"));
    Form1->Document().touch();
    replaceFromOutside(card(), cardBytes("Karta", Table, "treti verze"));
    const QByteArray third = readAll(card());
    save();
    QCOMPARE(readAll(card()), third);
    QCOMPARE(MainControl<NotesEdit>("Memo1")->text(), QString("treti verze"));
    QVERIFY(!App().Modified);
    QCOMPARE(m_fx->dialogs.take(), QStringList());
}

void TestCardConflict::sameContentInOtherBytesIsNoConflict()
{
    startAndOpen();
    typeNotes(" moje");
    // Another copy saved the same card again: the same members, other archive bytes.
    const QByteArray again = cardBytes("Karta", Table, Notes, {}, 9);
    // Level 9 is used here against level 2 in init(). Without this check the test could pass on an
    // identical file and prove nothing.
    QVERIFY(again != readAll(card()));
    replaceFromOutside(card(), again);
    save();
    QCOMPARE(m_fx->dialogs.take(), QStringList());
    QCOMPARE(member(card(), "Karta.txt"), QByteArray("zacatek moje"));
    QVERIFY(!QFileInfo::exists(card("Karta (2)")));
}

void TestCardConflict::newCardIsGuardedFromItsFirstMoment()
{
    QVERIFY(m_fx->start());
    Add->ShowModeless();
    Add->findChild<QLineEdit*>("Edit1")->setText("Schuzka");
    guarded([] { Add->CreateCard(); });
    QCOMPARE(App().CardPath, card("Schuzka"));
    typeNotes("moje");
    // Another copy opens the new card, types and saves before this one does.
    const QByteArray theirs = cardBytes("Schuzka", "b=1\r\n", "od B");
    replaceFromOutside(card("Schuzka"), theirs);

    m_fx->dialogs.queueConflict(ConflictAnswer::Cancel);
    save();
    QCOMPARE(m_fx->dialogs.take(), QStringList{"conflict: " + OpenCardWatch::QuestionText("Schuzka")});
    QCOMPARE(readAll(card("Schuzka")), theirs);
    QVERIFY(App().Modified);
}

void TestCardConflict::cardDeletedOutsideIsWrittenAgain()
{
    startAndOpen();
    typeNotes(" moje");
    QVERIFY(removeFromOutside(card()));
    Form1->ReadList();
    QCOMPARE(MainControl<FileListBox>("List")->findItem("Karta.krt"), -1);
    save();
    QCOMPARE(m_fx->dialogs.take(), QStringList());
    QCOMPARE(member(card(), "Karta.txt"), QByteArray("zacatek moje"));
    QCOMPARE(member(card(), "Karta.tbl"), Table);
    QVERIFY(MainControl<FileListBox>("List")->findItem("Karta.krt") >= 0);
    QCOMPARE(MainControl<FileListBox>("List")->selectedRow(), MainControl<FileListBox>("List")->findItem("Karta.krt"));
    QVERIFY(!App().Modified);
}

void TestCardConflict::cardDeletedOutsideWithoutEditsIsClosed_data()
{
    QTest::addColumn<bool>("autoSave");
    QTest::addColumn<bool>("notice"); // the file's change notice came before the card was left
    QTest::newRow("asking, noticed") << false << true;
    QTest::newRow("saving automatically, noticed") << true << true;
    QTest::newRow("asking, left before the notice") << false << false;
    QTest::newRow("saving automatically, left before the notice") << true << false;
}

// Another copy deleted the card that this one only scrolled: it must not come back.
void TestCardConflict::cardDeletedOutsideWithoutEditsIsClosed()
{
    QFETCH(bool, autoSave);
    QFETCH(bool, notice);
    startAndOpen();
    App().AutoSave = autoSave;
    Form1->Document().viewMoved(); // as a scroll of the grid does
    QVERIFY(App().Modified);
    QVERIFY(removeFromOutside(card()));
    if (notice) {
        CardWatch->CheckNow(); // what its change notice does, once the card's stamp is whole
        QTRY_VERIFY(!MainControl<KeyValueGrid>("ListB")->isVisibleTo(Form1));
        QVERIFY(!MainControl<NotesEdit>("Memo1")->isVisibleTo(Form1));
        QVERIFY(!MainControl<QMenu>("Edit1")->isEnabled());
        QVERIFY(!App().Modified);
    }
    QVERIFY(openCard("Jina.krt"));
    QCOMPARE(m_fx->dialogs.take(), QStringList());
    QVERIFY(!QFileInfo::exists(card()));
    QCOMPARE(MainControl<NotesEdit>("Memo1")->text(), QString("jina"));
}

void TestCardConflict::cardDeletedOutsideWithEditsIsAskedFor_data()
{
    QTest::addColumn<bool>("autoSave");
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes") << false << true;
    QTest::newRow("no") << false << false;
    QTest::newRow("saving automatically") << true << true;
}

void TestCardConflict::cardDeletedOutsideWithEditsIsAskedFor()
{
    QFETCH(bool, autoSave);
    QFETCH(bool, yes);
    startAndOpen();
    App().AutoSave = autoSave;
    typeNotes(" moje");
    QVERIFY(removeFromOutside(card()));
    CardWatch->CheckNow(); // its notice leaves a card with edits open
    QVERIFY(MainControl<NotesEdit>("Memo1")->isVisibleTo(Form1));
    if (!autoSave)
        m_fx->dialogs.queueQuestion(yes);
    QVERIFY(openCard("Jina.krt"));
    QCOMPARE(m_fx->dialogs.take(),
             autoSave ? QStringList()
                      : QStringList{"question: Karta \"Karta\" byla mezitím odstraněna mimo program. Uložit změny v "
                                    "\"Karta\" ?"});
    QCOMPARE(QFileInfo::exists(card()), yes);
    if (yes)
        QCOMPARE(member(card(), "Karta.txt"), QByteArray("zacatek moje"));
}

void TestCardConflict::cardMadeAgainIsWatchedAgain()
{
    startAndOpen();
    typeNotes(" moje");
    QVERIFY(removeFromOutside(card()));
    CardWatch->CheckNow(); // the removal's notice: the card holds edits and stays open
    // The edits are taken back; then the card file is made again, with other content.
    MainControl<NotesEdit>("Memo1")->setText("zacatek");
    writeAll(card(), cardBytes("Karta", OutsideTable, "znovu"));
    QTRY_COMPARE_WITH_TIMEOUT(MainControl<NotesEdit>("Memo1")->text(), QString("znovu"), 10000);
    QCOMPARE(m_fx->dialogs.take(), QStringList());
    QVERIFY(!App().Modified);
}

void TestCardConflict::unmodifiedCardIsReloaded_data()
{
    QTest::addColumn<bool>("scrolled");
    QTest::newRow("untouched") << false;
    QTest::newRow("scrolled, nothing edited") << true;
}

void TestCardConflict::unmodifiedCardIsReloaded()
{
    QFETCH(bool, scrolled);
    startAndOpen();
    MainControl<KeyValueGrid>("ListB")->setCurrentLine(2);
    if (scrolled)
        Form1->Document().viewMoved();
    else
        Form1->Document().clearModified();

    // Half written by a sync tool: nothing changes and no window comes.
    replaceFromOutside(card(), cardBytes("Karta", OutsideTable, OutsideNotes).left(60));
    CardWatch->CheckNow(); // what its change notice does
    QCOMPARE(MainControl<NotesEdit>("Memo1")->text(), QString("zacatek"));
    QCOMPARE(m_fx->dialogs.take(), QStringList());

    // The whole file arrives: the editor follows it, the current row where it was.
    replaceFromOutside(card(), cardBytes("Karta", OutsideTable, OutsideNotes, bitmap()));
    QTRY_COMPARE_WITH_TIMEOUT(MainControl<NotesEdit>("Memo1")->text(), QString("novejsi verze"), 10000);
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->lines(), QStringList({"a=9", "d=4", "e=5", "f=6"}));
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->currentLine(), 2);
    QVERIFY(!MainControl<QLabel>("Image1")->pixmap().isNull());
    QVERIFY(!App().Modified);
    QCOMPARE(readAll(m_fx->path("TEMP/Karta1.bmp")), member(card(), "Karta1.bmp"));

    // A write in place, and a second replacement after the first: both still noticed.
    {
        QFile f(card());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(cardBytes("Karta", Table, "v miste"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(MainControl<NotesEdit>("Memo1")->text(), QString("v miste"), 10000);
    replaceFromOutside(card(), cardBytes("Karta", Table, "posledni"));
    QTRY_COMPARE_WITH_TIMEOUT(MainControl<NotesEdit>("Memo1")->text(), QString("posledni"), 10000);
    QCOMPARE(m_fx->dialogs.take(), QStringList());
}

void TestCardConflict::recoveredCopyOfAReplacedCard_data()
{
    QTest::addColumn<bool>("replaced");
    QTest::newRow("replaced in between") << true;
    QTest::newRow("left as it was") << false;
}

void TestCardConflict::recoveredCopyOfAReplacedCard()
{
    QFETCH(bool, replaced);
    // A run that ends without its exit routine leaves its edits in the recovery copy.
    startAndOpen();
    typeNotes(" moje");
    // The copy is written by another thread, so the test waits until it is on disk before it stops
    // the program.
    Recovery->WriteNow();
    QVERIFY(recoveryCopyHolds("moje"));
    m_fx->stop();
    // The same folder is used again, so the next start finds the copy the first run left behind.
    ResetAppState(m_fx->dir());

    const QByteArray outside = cardBytes("Karta", OutsideTable, OutsideNotes, bitmap());
    if (replaced)
        replaceFromOutside(card(), outside);
    QVERIFY(m_fx->start());
    m_fx->dialogs.queueRecoveryQuestion(RecoveryAnswer::Restore);
    guarded([] { Recovery->RecoverAtStart(); });
    const QStringList shown = m_fx->dialogs.take();
    QCOMPARE(shown.size(), 1);
    // The time in the question varies and is matched by a pattern. %1 takes the extra clause when
    // the card was replaced and nothing when it was not.
    const QRegularExpression question(
        QString(
            "^question: Karta \"Karta\" má neuložené změny z \\d+\\. \\d+\\. \\d{4} \\d+:\\d\\d%1\\. Obnovit je\\?$")
            .arg(replaced ? QString(", ale od té doby byla změněna mimo program") : QString()));
    QVERIFY2(question.match(shown.first()).hasMatch(), qPrintable(shown.first()));
    QCOMPARE(MainControl<NotesEdit>("Memo1")->text(), QString("zacatek moje"));
    // Nothing written yet.
    QCOMPARE(readAll(card()) == outside, replaced);

    // Restoring does not settle the conflict: the edits still belong to the version opened in the
    // first run, so the save asks when the file has changed since.
    if (replaced)
        m_fx->dialogs.queueConflict(ConflictAnswer::SaveAsNew);
    save();
    QCOMPARE(m_fx->dialogs.take().size(), replaced ? 1 : 0);
    if (replaced) {
        QCOMPARE(readAll(card()), outside);
        QCOMPARE(member(card(), "Karta1.bmp"), bitmap());
        QCOMPARE(member(card("Karta (2)"), "Karta (2).txt"), QByteArray("zacatek moje"));
    } else {
        QCOMPARE(member(card(), "Karta.txt"), QByteArray("zacatek moje"));
        QVERIFY(!QFileInfo::exists(card("Karta (2)")));
    }
}

void TestCardConflict::recoveredCopyOfADeletedCard()
{
    startAndOpen();
    typeNotes(" moje");
    Recovery->WriteNow();
    QVERIFY(recoveryCopyHolds("moje"));
    m_fx->stop();
    ResetAppState(m_fx->dir());

    QVERIFY(removeFromOutside(card()));
    QVERIFY(m_fx->start());
    m_fx->dialogs.queueRecoveryQuestion(RecoveryAnswer::Restore);
    guarded([] { Recovery->RecoverAtStart(); });
    const QStringList shown = m_fx->dialogs.take();
    QCOMPARE(shown.size(), 1);
    const QRegularExpression question("^question: Karta \"Karta\" má neuložené změny z \\d+\\. \\d+\\. \\d{4} "
                                      "\\d+:\\d\\d, ale od té doby byla odstraněna\\. Obnovit je\\?$");
    QVERIFY2(question.match(shown.first()).hasMatch(), qPrintable(shown.first()));
    QCOMPARE(MainControl<NotesEdit>("Memo1")->text(), QString("zacatek moje"));
    // The save writes it again under its name.
    save();
    QCOMPARE(m_fx->dialogs.take(), QStringList());
    QCOMPARE(member(card(), "Karta.txt"), QByteArray("zacatek moje"));
}

void TestCardConflict::freeNameIgnoresCase()
{
    struct Case {
        QStringList present;
        QString expected;
    };
    // Numbers start at 2 even when X itself is absent, and a gap is used before a higher number.
    // Letter case does not make a name free: with "x (2).KRT" and "X (3).krt" present, the result
    // is "X (4)".
    const QList<Case> cases = {
        {{}, "X (2)"},
        {{"X (2).krt"}, "X (3)"},
        {{"x (2).KRT", "X (3).krt"}, "X (4)"},
        {{"X (3).krt"}, "X (2)"},
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        for (const QString& name : c.present)
            writeAll(folder.path() + u'/' + name, "x");
        QCOMPARE(FreeCardName(folder.path(), "X"), c.expected);
    }
}

void TestCardConflict::freeNameFitsEveryMember_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("fits as it is") << QString(246, u'a') << QString(246, u'a') + " (2)";
    QTest::newRow("one too long") << QString(247, u'a') << QString(246, u'a') + " (2)";
    const QString face = QString::fromUtf16(u"\U0001F600");
#ifdef Q_OS_WIN
    // A name is stored in UTF-16 there: a Czech letter takes one unit, the name gives up whole ones.
    QTest::newRow("Czech letters") << QString(247, u'ř') << QString(246, u'ř') + " (2)";
    // A character beyond the first plane takes two units and is never cut in half.
    QTest::newRow("four-byte characters")
        << QString(1, u'a') + face.repeated(123) << QString(1, u'a') + face.repeated(122) + " (2)";
#else
    // A Czech letter takes two bytes: the name gives up whole letters.
    QTest::newRow("Czech letters") << QString(124, u'ř') << QString(123, u'ř') + " (2)";
    // A character beyond the first plane is never cut in half.
    QTest::newRow("four-byte characters")
        << QString(61, u'a') + face.repeated(47) << QString(61, u'a') + face.repeated(46) + " (2)";
#endif
}

void TestCardConflict::freeNameFitsEveryMember()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QTemporaryDir folder;
    const QString free = FreeCardName(folder.path(), name);
    QCOMPARE(free, expected);
    QVERIFY(CardNameFits(free));
}

void TestCardConflict::longNameConflictCopyKeepsEveryMember()
{
    // A name of 247 characters fits with its picture, its copy's " (2)" would not.
    const QString name(247, u'k');
    writeAll(card(name), cardBytes(name, Table, Notes, bitmap()));
    QVERIFY(m_fx->start());
    QVERIFY(openCard(name + ".krt"));
    App().AutoSave = true;
    typeNotes(" moje");
    // Renamed over it from a short name: the name's own ".syncing" would not fit.
    replaceFromOutside(card(name), cardBytes(name, OutsideTable, OutsideNotes), m_fx->path("FILES/sync.tmp"));

    m_fx->dialogs.expectMessage();
    save();
    const QString copy = QString(246, u'k') + " (2)";
    QCOMPARE(m_fx->dialogs.take(),
             QStringList{"message: Vaše změny karty \"" + name + "\" byly uloženy jako nová karta \"" + copy + "\"."});
    QCOMPARE(App().CardPath, card(copy));
    QCOMPARE(member(card(copy), copy + ".txt"), QByteArray("zacatek moje"));
    QCOMPARE(member(card(copy), copy + "1.bmp"), bitmap());
    QCOMPARE(member(card(name), name + ".txt"), OutsideNotes);
    QVERIFY(!App().Modified);
}

void TestCardConflict::conflictWindow_data()
{
    QTest::addColumn<QString>("press"); // a button's text, or "Enter" or "Esc"
    QTest::addColumn<ConflictAnswer>("answer");
    // Enter takes the new card and Esc cancels, so neither key overwrites the outside version.
    QTest::newRow("Enter") << "Enter" << ConflictAnswer::SaveAsNew;
    QTest::newRow("Esc") << "Esc" << ConflictAnswer::Cancel;
    QTest::newRow("as a new card") << "Uložit jako novou kartu" << ConflictAnswer::SaveAsNew;
    QTest::newRow("overwrite") << "Přepsat" << ConflictAnswer::Overwrite;
    QTest::newRow("cancel") << "Zrušit" << ConflictAnswer::Cancel;
}

void TestCardConflict::conflictWindow()
{
    QFETCH(QString, press);
    QFETCH(ConflictAnswer, answer);
    // The name looks like markup, to prove that it is shown as typed and not in bold.
    const QString text = OpenCardWatch::QuestionText("<b>Karta</b>");
    QStringList buttons;
    QString shown;
    QString title;
    // The call to conflict() blocks until the window closes, so the presses are scheduled before
    // it and run inside the window's own event loop.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        title = box->windowTitle();
        // This is the object name Qt gives to the text label. If the box were not plain text,
        // shown would stay empty and the comparison below would fail.
        if (const auto* label = box->findChild<QLabel*>("qt_msgbox_label"))
            shown = box->textFormat() == Qt::PlainText ? label->text() : QString();
        for (QAbstractButton* button : box->buttons())
            buttons << button->text();
        QCOMPARE(box->defaultButton()->text(), QString("Uložit jako novou kartu"));
        if (press == "Enter" || press == "Esc") {
            QTest::keyClick(box, press == "Enter" ? Qt::Key_Return : Qt::Key_Escape);
            return;
        }
        for (QAbstractButton* button : box->buttons())
            if (button->text() == press)
                button->click();
    });
    QtDialogs dialogs;
    QCOMPARE(dialogs.conflict(text), answer);
    QCOMPARE(title, QString("Pernivak Kartotéka"));
    QCOMPARE(shown, text);
    // The order of the buttons depends on the platform's dialog layout, so only the set of texts
    // is compared.
    buttons.sort();
    QCOMPARE(buttons, QStringList({"Přepsat", "Uložit jako novou kartu", "Zrušit"}));
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("KT_CONFLICT_CHILD")) {
        // Ended as the program ends, at once: no static object goes while workers may still use it.
        const int code = runChild(qEnvironmentVariable("KT_CONFLICT_CHILD"));
        std::fflush(nullptr);
        endProcessNow(code);
    }
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestCardConflict test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_cardconflict.moc"

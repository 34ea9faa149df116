#include "app/AppError.h"
#include "app/AppState.h"
#include "main/Windows.h"
#include "cards/CardArchive.h"
#include "cards/NotesText.h"
#include "cards/RecoveryCopy.h"
#include "cards/RecoveryWriter.h"
#include "cards/Unit4.h"
#include "editor/KeyValueGrid.h"
#include "editor/NotesEdit.h"
#include "editor/Recovery.h"
#include "editor/Unit1.h"
#include "tests/support/AppFixture.h"
#include "tests/support/MainWindow.h"
#include "tests/support/TestFiles.h"

#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QThread>
#include <QtTest>

#include <cstdio>

namespace {

// In the form the scripted dialogs record it: the kind of dialog, then its text.
const QString DamagedMessage = "message: Poškozená kopie neuložených změn byla odstraněna.";

// The card every test edits, and what the edits make of it.
const QByteArray CardTable = "Barva=modr\xe1\r\nRok=1999\r\nZna\xe8ka=\r\n";
// Card files hold one byte per character: "\xed" is the "í" and "\xe1" the "á" that the edited
// texts below contain.
const QByteArray CardNotes = "Prvn\xed\r\ndruh\xe1";
// The third line is empty because the row "Značka=" is deleted and a blank row added.
const QStringList EditedLines = {"Barva=modrá", "Rok=2024", ""};
const QString EditedNotes = "První\r\ndruhá řádka\r\nkonec";

// A bitmap of one colour, encoded in memory. Its unusual size lets a test recognise it again in
// the window.
QByteArray bitmapOf(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

// An archive of the given members, packed by the card store.
QByteArray zipOf(const QList<std::pair<QString, QByteArray>>& members)
{
    // Deletes its files when the function returns, so the finished archive is read into memory
    // before that.
    QTemporaryDir work;
    QList<PackPair> pairs;
    for (const auto& [name, bytes] : members) {
        writeAll(work.path() + u'/' + name, bytes);
        pairs.append({work.path() + u'/' + name, name});
    }
    const QString target = work.path() + "/out.zip";
    // An exception must not escape into the test library, so a failure is only logged here.
    try {
        PackCard(pairs, 2, target);
    } catch (const AppError& e) {
        qWarning("%s", qPrintable(e.text()));
    }
    return readAll(target);
}

// The members carry the card's name. There is no picture in it, so one found after saving must
// come from the edits.
void makeCard(const AppFixture& fx)
{
    writeAll(fx.path("FILES/Auto.krt"), zipOf({{"Auto.tbl", CardTable}, {"Auto.txt", CardNotes}}));
}

QByteArray member(const QString& card, const QString& name)
{
    return CardMember(card, name);
}

// Every file under the folder with its bytes, for "nothing changed here".
QMap<QString, QByteArray> contents(const QString& folder)
{
    QMap<QString, QByteArray> out;
    // Hidden files are included, so nothing left in the folder escapes the comparison.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        out.insert(it.filePath(), readAll(it.filePath()));
    }
    return out;
}

// The same without what the locks say: a copy left for later names no owner.
QMap<QString, QByteArray> copyContents(const QString& folder)
{
    QMap<QString, QByteArray> out = contents(folder);
    for (auto it = out.begin(); it != out.end();)
        it = it.key().endsWith(".lock") ? out.erase(it) : std::next(it);
    return out;
}

// Folders count here too, unlike in contents(): an empty list means that not even an empty folder
// is left. The paths are relative to the given folder and sorted.
QStringList entries(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next().mid(folder.size());
    out.sort();
    return out;
}

// A copy is an archive in a folder of its own; a "copy.krt" lying directly in the recovery folder,
// with no "/" before it in the relative path, is not counted.
QStringList copiesUnder(const QString& recovery)
{
    QStringList out;
    for (const QString& entry : entries(recovery))
        if (entry.endsWith("/copy.krt"))
            out << entry;
    return out;
}

// The folder of the one copy under the recovery folder, ending with "/"; empty when there is not
// exactly one.
QString theCopyFolder(const QString& recovery)
{
    // For an entry "a/b/copy.krt" the result is the recovery folder followed by "a/b/".
    const QStringList copies = copiesUnder(recovery);
    return copies.size() == 1 ? recovery + QFileInfo(copies.front()).path() + u'/' : QString();
}

// The one copy under the recovery folder as a later start reads it; its folder stays empty while
// there is none, or none that reads whole.
LeftoverCopy readTheCopy(const QString& recovery)
{
    LeftoverCopy copy;
    copy.folder = theCopyFolder(recovery);
    if (copy.folder.isEmpty())
        return copy;
    // While the writer is at work a copy may be unreadable for a moment. That counts as no copy
    // yet, so callers can simply ask again.
    try {
        ReadCopyFolder(copy);
    } catch (const AppError&) {
        copy.folder.clear();
    }
    return copy;
}

// Waits for what the writer's thread does alone: no event is handled meanwhile, so no timer of
// the window's thread hands it anything new.
template <typename Condition> bool writerReaches(Condition done)
{
    // Checks the condition about every 5 ms and gives up after a minute.
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > 60000)
            return false;
        QThread::msleep(5);
    }
    return true;
}

// Also used by the child process, where a failed check must not end in the test library.
bool openCard(const QString& file)
{
    // Selects the card in the list and runs the double-click handler. A card missing from the list
    // gives false, and so does one that did not become the open card.
    const int row = MainControl<FileListBox>("List")->findItem(file);
    if (row < 0)
        return false;
    MainControl<FileListBox>("List")->setCurrentRow(row);
    guarded([] { Form1->ListDblClick(); });
    return App().CardPath.endsWith(file);
}

// Types text into a widget as key presses, one character each.
void type(QWidget* target, const QString& text)
{
    for (const QChar c : text) {
        if (c == u'\n') {
            QTest::keyClick(target, Qt::Key_Return);
            continue;
        }
        // Accented letters have no key code that fits every keyboard, so the character travels as
        // the event's text. A line break, in contrast, must come as the Return key above.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
    }
}

// The user's edits of the open card: a cell retyped, a row added, notes typed, a picture chosen.
bool editCard(ScriptedDialogs& dialogs, const QString& picturePath)
{
    // Mouse clicks need a window that is really laid out, so it is shown and awaited first.
    Form1->show();
    if (!QTest::qWaitForWindowExposed(Form1))
        return false;
    KeyValueGrid* grid = MainControl<KeyValueGrid>("ListB");
    // Clicks the middle of the cell as currently laid out, so the grid's own mouse handling
    // selects it.
    auto click = [grid](int row, int column) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(row, column)).center());
    };
    // Row 1, column 1 is the value of "Rok"; typing replaces 1999 with 2024.
    click(1, 1);
    type(grid, "2024");
    click(2, 0);
    Form1->Delete2Click(); // the row "Značka=" goes
    Form1->Add2Click();
    // Moves the cursor behind the last character, so that the text typed next continues "druhá".
    QTest::keyClick(MainControl<NotesEdit>("Memo1"), Qt::Key_End, Qt::ControlModifier);
    type(MainControl<NotesEdit>("Memo1"), " řádka\nkonec");
    // The answer must be waiting before the picture command opens its dialog.
    dialogs.queueOpenFile(picturePath);
    guarded([] { Form1->Image1Click(); });
    // Confirms that all edits arrived, down to the picture's width of 37 pixels, before anything
    // is concluded from the copy.
    return MainControl<KeyValueGrid>("ListB")->lines() == EditedLines &&
           MainControl<NotesEdit>("Memo1")->text() == EditedNotes &&
           MainControl<QLabel>("Image1")->pixmap().width() == 37;
}

// ---- The second program: a child process of this test ----

// Starts the real windows on the program folder, opens and edits the card, waits until the timer
// has written the copy, says so and runs on until it is killed.
int runChild(const QString& dir, const QString& picturePath)
{
    // Returns 3 when the edits failed and 2 when no copy with a picture came within a minute.
    // Otherwise it stays in the event loop, holding its copy, until the parent kills it.
    ScriptedDialogs dialogs;
    ResetAppState(dir);
    CreateWindows();
    if (!openCard("Auto.krt") || !editCard(dialogs, picturePath)) {
        std::fprintf(stderr, "child: the edits did not land: %s\n",
                     qPrintable(MainControl<KeyValueGrid>("ListB")->lines().join('|')));
        return 3;
    }
    QElapsedTimer waited;
    waited.start();
    // The copy made before the picture dialog has no picture yet; the timer's, the last, has.
    // The picture is in place before the archive names it.
    for (;;) {
        const LeftoverCopy copy = readTheCopy(RecoveryFolder(App().ProgramDir));
        if (!copy.folder.isEmpty() && copy.pictureNumber >= 0)
            break;
        if (waited.elapsed() > 60000)
            return 2;
        // Keeps handling events, without which the timer that starts the writing would never fire.
        QTest::qWait(20);
    }
    std::printf("READY\n");
    // Standard output is a pipe here and therefore buffered. Without the flush the parent would
    // wait in vain, as exec() does not return.
    std::fflush(stdout);
    return QApplication::exec();
}

class Child {
public:
    Child(const AppFixture& fx, const QString& picturePath)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KT_RECOVERY_CHILD", fx.dir());
        env.insert("KT_RECOVERY_PICTURE", picturePath);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        m_process.setProcessEnvironment(env);
        // The child's complaints go straight to the test's error output, while standard output
        // stays readable for the READY line.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(), QStringList());
    }
    // Also ends the child when a failed check leaves the test early.
    ~Child() { kill(); }

    bool ready()
    {
        QElapsedTimer waited;
        waited.start();
        while (!m_output.contains("READY") && waited.elapsed() < 90000) {
            if (m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(200);
            m_output += m_process.readAllStandardOutput();
        }
        return m_output.contains("READY");
    }

    // The end no exit routine sees.
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        // SIGKILL, or TerminateProcess on Windows.
        m_process.kill();
        m_process.waitForFinished(30000);
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

} // namespace

// QtTest calls init() before and cleanup() after each test and each data row, so no folder, card
// or copy is shared between them.
class TestRecovery : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void killedProgramIsRecoveredAndSaved();
    void copyOfARunningProgramIsLeftAlone();
    void recoveredCardWhoseFileHasGone();
    void escapeKeepsTheCopyForTheNextStart();
    void copyGoesWhenNoLongerNeeded_data();
    void copyGoesWhenNoLongerNeeded();
    void steadyTypingIsWrittenAndBeforeAModalWindow();
    void damagedCopiesAreRemoved_data();
    void damagedCopiesAreRemoved();
    void writerKeepsTheLatestStateAndThePictureOnce();

private:
    // Opens the card, edits it, has the copy written and then drops the windows without the exit
    // routine; the copy's folder is returned.
    QString leaveACopy();

    // Held by pointer, so that cleanup() can destroy it at a chosen moment, before its own checks.
    std::unique_ptr<AppFixture> m_fx;
    QString m_picture; // the chosen picture's file
    // Kept to compare with the picture in a saved card and in a copy.
    QByteArray m_pictureBytes;
};

// Writes the files but does not start the windows: some tests first need a child or an earlier run
// in the same folder.
void TestRecovery::init()
{
    m_fx = std::make_unique<AppFixture>();
    makeCard(*m_fx);
    m_pictureBytes = bitmapOf(37, 23, qRgb(200, 30, 40));
    m_picture = m_fx->path("chosen.bmp");
    writeAll(m_picture, m_pictureBytes);
}

void TestRecovery::cleanup()
{
    // The fixture goes first, so that a failed check leaves nothing behind for the next test.
    const QStringList unexpected = m_fx->dialogs.unexpected();
    // Read before the fixture goes, because the dialogs belong to it.
    const bool answersUsed = m_fx->dialogs.allAnswersUsed();
    m_fx.reset();
    QCOMPARE(unexpected, QStringList());
    QVERIFY(answersUsed);
}

// Returns an empty text when the card could not be opened or edited, or when there is not exactly
// one copy afterwards.
QString TestRecovery::leaveACopy()
{
    if (!m_fx->start() || !openCard("Auto.krt") || !editCard(m_fx->dialogs, m_picture))
        return {};
    // Hands the present state to the writer at once instead of waiting for the timer.
    Recovery->WriteNow();
    // Forgets the dialogs of the editing, so that a test sees only those of its own start.
    m_fx->dialogs.take();
    // The writer finishes what it was handed before the windows are gone.
    m_fx->stop();
    // Puts the application state back to that of a program just started in the same folder.
    ResetAppState(m_fx->dir());
    return theCopyFolder(m_fx->path("RECOVERY/"));
}

// The full way: a killed program leaves its copy, the next start restores the edits into the
// windows, and only the user's save changes the card file and makes the copy go.
void TestRecovery::killedProgramIsRecoveredAndSaved()
{
    const QByteArray card = readAll(m_fx->path("FILES/Auto.krt"));
    // The question names the time of the copy to the minute. The child may work across a change of
    // minute, say from 14:59 to 15:00, so the times before and after it are both accepted.
    const QDateTime before = QDateTime::currentDateTime();
    {
        Child child(*m_fx, m_picture);
        QVERIFY(child.ready());
        // Killed explicitly, so that the copy is what a program leaves behind when it has no
        // chance to tidy up.
        child.kill();
    }
    const QDateTime after = QDateTime::currentDateTime();
    QCOMPARE(copiesUnder(m_fx->path("RECOVERY/")).size(), 1);

    QVERIFY(m_fx->start());
    // Queued before RecoverAtStart(), which asks the question during the call.
    m_fx->dialogs.queueRecoveryQuestion(RecoveryAnswer::Restore);
    guarded([] { Recovery->RecoverAtStart(); });
    const QStringList shown = m_fx->dialogs.take();
    QCOMPARE(shown.size(), 1);
    const QString format = "d. M. yyyy H:mm";
    QVERIFY2(shown.first() ==
                     "question: Karta \"Auto\" má neuložené změny z " + before.toString(format) + ". Obnovit je?" ||
                 shown.first() ==
                     "question: Karta \"Auto\" má neuložené změny z " + after.toString(format) + ". Obnovit je?",
             qPrintable(shown.first()));

    // Opened as a double-click would, holding the edits; the card file not touched.
    QCOMPARE(MainControl<FileListBox>("List")->selectedRow(), MainControl<FileListBox>("List")->findItem("Auto.krt"));
    QVERIFY(MainControl<FileListBox>("List")->selectedRow() >= 0);
    QCOMPARE(Form1->windowTitle(), QString("Pernivak Kartotéka - Auto"));
    QCOMPARE(App().CardName, QString("Auto"));
    QCOMPARE(App().CardPath, m_fx->path("FILES/Auto.krt"));
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->lines(), EditedLines);
    QCOMPARE(MainControl<NotesEdit>("Memo1")->text(), EditedNotes);
    QCOMPARE(MainControl<QLabel>("Image1")->pixmap().size(), QSize(37, 23));
    QVERIFY(MainControl<KeyValueGrid>("ListB")->isVisibleTo(Form1));
    QVERIFY(MainControl<QMenu>("Edit1")->isEnabled());
    QVERIFY(App().Modified);
    // Restoring only fills the windows; the file changes with the save below.
    QCOMPARE(readAll(m_fx->path("FILES/Auto.krt")), card);

    guarded([] { Form1->SpeedButton3Click(); });
    QCOMPARE(m_fx->dialogs.take(), QStringList());
    const QString file = m_fx->path("FILES/Auto.krt");
    // The blank row of the grid is saved as an empty line.
    QCOMPARE(member(file, "Auto.tbl"), QByteArray("Barva=modr\xe1\r\nRok=2024\r\n\r\n"));
    // The "d" is written "\x64" because a plain "d" after "\xe1" would be read as one more
    // hexadecimal digit.
    QCOMPARE(member(file, "Auto.txt"), QByteArray("Prvn\xed\r\ndruh\xe1 \xf8\xe1\x64ka\r\nkonec"));
    QCOMPARE(member(file, "Auto1.bmp"), m_pictureBytes);
    // The removal is done by the writer's thread some time after the save, so the check is
    // repeated for a while.
    QTRY_COMPARE(copiesUnder(m_fx->path("RECOVERY/")), QStringList());
}

// Two programs share one folder here. The copy of the running one must be neither offered nor
// changed, and it is offered as soon as that program has ended.
void TestRecovery::copyOfARunningProgramIsLeftAlone()
{
    Child child(*m_fx, m_picture);
    QVERIFY(child.ready());
    // Names and bytes of all files, so that even a rewritten file would be noticed.
    const QMap<QString, QByteArray> held = contents(m_fx->path("RECOVERY/"));
    QCOMPARE(copiesUnder(m_fx->path("RECOVERY/")).size(), 1);

    QVERIFY(m_fx->start());
    guarded([] { Recovery->RecoverAtStart(); });
    QCOMPARE(m_fx->dialogs.take(), QStringList());
    QCOMPARE(contents(m_fx->path("RECOVERY/")), held);
    QVERIFY(App().CardPath.isEmpty());

    // Once that program has gone, its copy is offered; No removes it and opens nothing.
    child.kill();
    m_fx->dialogs.queueRecoveryQuestion(RecoveryAnswer::Discard);
    guarded([] { Recovery->RecoverAtStart(); });
    const QStringList shown = m_fx->dialogs.take();
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown.first().startsWith("question: Karta \"Auto\" má neuložené změny z "));
    // Discarding clears the whole recovery folder, including the dead program's own folder.
    QCOMPARE(entries(m_fx->path("RECOVERY/")), QStringList());
    QVERIFY(App().CardPath.isEmpty());
    QVERIFY(!App().Modified);
    QCOMPARE(member(m_fx->path("FILES/Auto.krt"), "Auto.tbl"), CardTable);
}

// A copy is enough to restore a card whose file was deleted meanwhile.
void TestRecovery::recoveredCardWhoseFileHasGone()
{
    QVERIFY(!leaveACopy().isEmpty());
    QVERIFY(QFile::remove(m_fx->path("FILES/Auto.krt")));

    QVERIFY(m_fx->start());
    m_fx->dialogs.queueRecoveryQuestion(RecoveryAnswer::Restore);
    guarded([] { Recovery->RecoverAtStart(); });
    QCOMPARE(m_fx->dialogs.take().size(), 1);
    QCOMPARE(App().CardPath, m_fx->path("FILES/Auto.krt"));
    QCOMPARE(Form1->windowTitle(), QString("Pernivak Kartotéka - Auto"));
    // The list shows existing files, so there is no row to select until the save has created the
    // file.
    QCOMPARE(MainControl<FileListBox>("List")->selectedRow(), -1);
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->lines(), EditedLines);
    // Restoring alone does not bring the file back.
    QVERIFY(!QFileInfo::exists(m_fx->path("FILES/Auto.krt")));

    // The first save creates the card under its name, and the list shows it.
    guarded([] { Form1->SpeedButton3Click(); });
    QCOMPARE(m_fx->dialogs.take(), QStringList());
    QCOMPARE(member(m_fx->path("FILES/Auto.krt"), "Auto.tbl"), QByteArray("Barva=modr\xe1\r\nRok=2024\r\n\r\n"));
    QCOMPARE(member(m_fx->path("FILES/Auto.krt"), "Auto1.bmp"), m_pictureBytes);
    QCOMPARE(MainControl<FileListBox>("List")->selectedRow(), MainControl<FileListBox>("List")->findItem("Auto.krt"));
    QVERIFY(MainControl<FileListBox>("List")->selectedRow() >= 0);
    QVERIFY(!App().Modified);
}

void TestRecovery::escapeKeepsTheCopyForTheNextStart()
{
    QVERIFY(!leaveACopy().isEmpty());
    const QMap<QString, QByteArray> held = copyContents(m_fx->path("RECOVERY/"));
    const QByteArray card = readAll(m_fx->path("FILES/Auto.krt"));

    // Esc or the window closed: nothing is opened and nothing removed.
    QVERIFY(m_fx->start());
    m_fx->dialogs.queueRecoveryQuestion(RecoveryAnswer::Later);
    guarded([] { Recovery->RecoverAtStart(); });
    QStringList shown = m_fx->dialogs.take();
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown.first().startsWith("question: Karta \"Auto\" má neuložené změny z "));
    QCOMPARE(copyContents(m_fx->path("RECOVERY/")), held);
    QVERIFY(App().CardPath.isEmpty());
    QVERIFY(!App().Modified);
    QCOMPARE(readAll(m_fx->path("FILES/Auto.krt")), card);

    // This run ends without touching it; the next start asks again, and the edits are there.
    try {
        Form1->SpeedButton5Click();
    } catch (const ProcessEnded&) {
    }
    m_fx->stop();
    ResetAppState(m_fx->dir());
    QCOMPARE(copiesUnder(m_fx->path("RECOVERY/")).size(), 1);
    QVERIFY(m_fx->start());
    m_fx->dialogs.queueRecoveryQuestion(RecoveryAnswer::Restore);
    guarded([] { Recovery->RecoverAtStart(); });
    shown = m_fx->dialogs.take();
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown.first().startsWith("question: Karta \"Auto\" má neuložené změny z "));
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->lines(), EditedLines);
    QCOMPARE(MainControl<NotesEdit>("Memo1")->text(), EditedNotes);
    QVERIFY(App().Modified);
}

void TestRecovery::copyGoesWhenNoLongerNeeded_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("kept");
    QTest::newRow("saved") << "save" << false;
    QTest::newRow("left, not saved") << "leave no" << false;
    QTest::newRow("left, saved") << "leave yes" << false;
    QTest::newRow("deleted") << "delete" << false;
    QTest::newRow("exit, not saved") << "exit no" << false;
    QTest::newRow("exit, saved") << "exit yes" << false;
    QTest::newRow("exit, saved without asking") << "exit auto" << false;
    // The exit goes on after a failed save; the changes then live only in the copy.
    QTest::newRow("exit, the save fails") << "exit fails" << true;
}

// Makes a copy, then goes one of the ways out of the card and checks whether the copy is gone or,
// after a failed save, still there.
void TestRecovery::copyGoesWhenNoLongerNeeded()
{
    QFETCH(QString, how);
    QFETCH(bool, kept);
    // A second card to switch to, which is how the rows starting with "leave" go away from the
    // first.
    writeAll(m_fx->path("FILES/Jiná.krt"), zipOf({{"Jiná.tbl", "x=1\r\n"}}));
    QVERIFY(m_fx->start());
    QVERIFY(openCard("Auto.krt"));
    // The cursor stands at the start of the notes after opening, so the word lands before "První",
    // as the last comparison expects.
    type(MainControl<NotesEdit>("Memo1"), "změna");
    Recovery->WriteNow();
    const QString recovery = m_fx->path("RECOVERY/");
    // The copy must exist first; otherwise finding none later would prove nothing.
    QVERIFY(writerReaches([&] { return !readTheCopy(recovery).folder.isEmpty(); }));

    App().AutoSave = how == "exit auto";
    if (how.endsWith(" yes"))
        m_fx->dialogs.queueQuestion(true);
    if (how.endsWith(" no") || how == "exit fails")
        m_fx->dialogs.queueQuestion(how != "exit no");
    if (how == "exit fails") {
        m_fx->dialogs.expectError();
        // A folder takes the place of the working file, so the table cannot be written and the
        // save on exit fails.
        QVERIFY(QFile::remove(m_fx->path("TEMP/Auto.tbl")));
        QVERIFY(QDir().mkpath(m_fx->path("TEMP/Auto.tbl")));
    }

    if (how == "save") {
        guarded([] { Form1->SpeedButton3Click(); });
    } else if (how.startsWith("leave")) {
        QVERIFY(openCard("Jiná.krt"));
    } else if (how == "delete") {
        Form1->SpeedButton6Click();
        guarded([] { Vymazat->DeleteCard(); });
    } else {
        try {
            Form1->SpeedButton5Click();
        } catch (const ProcessEnded&) {
        }
        // The exit goes through in each of these cases, after the failed save too.
        QCOMPARE(m_fx->processEnds, 1);
    }
    // The exit waits for the writer; the other ways hand it the removal.
    QTRY_COMPARE(copiesUnder(recovery).size(), kept ? 1 : 0);
    if (how.startsWith("exit") && !kept) {
        // Nothing of this program is left: its folder and its lock have gone.
        QCOMPARE(entries(recovery), QStringList());
    }
    if (kept) {
        // The next start offers the edits that the failed save could not write.
        m_fx->stop();
        // Takes the obstacle away, so that the next run finds its working folder usable.
        QVERIFY(QDir(m_fx->path("TEMP/Auto.tbl")).removeRecursively());
        ResetAppState(m_fx->dir());
        // Drops what the failing exit showed.
        m_fx->dialogs.take();
        QVERIFY(m_fx->start());
        m_fx->dialogs.queueRecoveryQuestion(RecoveryAnswer::Restore);
        guarded([] { Recovery->RecoverAtStart(); });
        QCOMPARE(MainControl<NotesEdit>("Memo1")->text(), QString("změnaPrvní\r\ndruhá"));
    }
    // The dialogs of these ways out are not the subject here, so the remaining ones are discarded.
    m_fx->dialogs.take();
}

// Covers two moments of writing: during typing without a real pause, and right before a modal
// window opens.
void TestRecovery::steadyTypingIsWrittenAndBeforeAModalWindow()
{
    QVERIFY(m_fx->start());
    QVERIFY(openCard("Auto.krt"));
    const QString recovery = m_fx->path("RECOVERY/");
    // Typing that never pauses for long is still written while it goes on.
    QElapsedTimer typing;
    typing.start();
    // A key every 100 ms, with events handled in between so that timers can run. If writing waited
    // for a longer pause, no copy would come in the 20 seconds.
    while (copiesUnder(recovery).isEmpty() && typing.elapsed() < 20000) {
        type(MainControl<NotesEdit>("Memo1"), "a");
        QTest::qWait(100);
    }
    QCOMPARE(copiesUnder(recovery).size(), 1);

    // A change is written before a window that may stay open for long.
    type(MainControl<NotesEdit>("Memo1"), "Z");
    Form1->About1Click();
    // Converted to the bytes a card file would hold, since the copy stores the notes in that form.
    const QByteArray notes = FormatNotes(MainControl<NotesEdit>("Memo1")->text());
    // No events are handled while waiting, so the timer cannot have caused this write; it must
    // have been handed over before the window opened.
    QVERIFY(writerReaches([&] { return readTheCopy(recovery).notes == notes; }));
    const LeftoverCopy copy = readTheCopy(recovery);
    QCOMPARE(copy.header.cardFile, QString("Auto.krt"));
    // The loop typed at the start of the notes. Three letters take well under a second, so the
    // first copy is expected to come later than that.
    QVERIFY(copy.notes.startsWith("aaa"));
    QVERIFY(copy.notes.contains("Z"));
    // No picture was chosen, and -1 stands for none.
    QCOMPARE(copy.pictureNumber, -1);
    QCOMPARE(m_fx->modalShown.size(), 1);
}

void TestRecovery::damagedCopiesAreRemoved_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("archive cut short") << "truncate";
    QTest::newRow("not an archive") << "garbage";
    QTest::newRow("empty archive file") << "empty";
    QTest::newRow("foreign header") << "foreign";
    QTest::newRow("card name leading out of the card folder") << "escape";
    QTest::newRow("card name with a path") << "absolute";
    QTest::newRow("picture changed") << "picture changed";
    QTest::newRow("picture missing") << "picture missing";
    QTest::newRow("picture that is not a bitmap") << "not a bitmap";
    QTest::newRow("archive is a link") << "archive link";
    QTest::newRow("copy folder is a link") << "folder link";
    QTest::newRow("copy folder is a file") << "folder file";
}

void TestRecovery::damagedCopiesAreRemoved()
{
    QFETCH(QString, damage);
#ifdef Q_OS_WIN
    if (damage.endsWith(" link"))
        QSKIP("needs a symbolic link, which QFile::link does not make on Windows (a shortcut)");
#endif
    const QString folder = leaveACopy();
    QVERIFY(!folder.isEmpty());
    const QString archive = folder + "copy.krt";
    QString picture;
    for (const QString& name : QDir(folder).entryList({"picture-*.bmp"}))
        picture = folder + name;
    QVERIFY(!picture.isEmpty());
    QTemporaryDir outside;
    const QString folderPath = folder.left(folder.size() - 1);

    auto header = [](const QString& cardFile, const QString& pictureLine) {
        return QString("Pernivak Kartoteka recovery 1\ncard=" + cardFile +
                       "\ntime=1700000000000\npicture=" + pictureLine + "\n")
            .toUtf8();
    };
    if (damage == "truncate") {
        QFile f(archive);
        QVERIFY(f.resize(f.size() / 2));
    } else if (damage == "garbage") {
        writeAll(archive, "PK\x03\x04 this is no archive at all");
    } else if (damage == "empty") {
        writeAll(archive, QByteArray());
    } else if (damage == "foreign") {
        writeAll(archive, zipOf({{"recovery.hdr", "Some other program 7\ncard=Auto.krt\n"},
                                 {"Auto.tbl", "a=1\r\n"},
                                 {"Auto.txt", "b"}}));
    } else if (damage == "escape") {
        writeAll(archive, zipOf({{"recovery.hdr", header("../../escape.krt", QString())},
                                 {"escape.tbl", "a=1\r\n"},
                                 {"escape.txt", "b"}}));
    } else if (damage == "absolute") {
        writeAll(archive,
                 zipOf({{"recovery.hdr", header("/tmp/x.krt", QString())}, {"x.tbl", "a=1\r\n"}, {"x.txt", "b"}}));
    } else if (damage == "picture changed") {
        QFile f(picture);
        QVERIFY(f.open(QIODevice::Append));
        f.write("x");
    } else if (damage == "picture missing") {
        QVERIFY(QFile::remove(picture));
    } else if (damage == "not a bitmap") {
        const QByteArray bytes = "GIF89a not a bitmap";
        writeAll(folder + "picture-7.bmp", bytes);
        const QString line = "picture-7.bmp " + QString::number(bytes.size()) + ' ' +
                             QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
        writeAll(archive,
                 zipOf({{"recovery.hdr", header("Auto.krt", line)}, {"Auto.tbl", "a=1\r\n"}, {"Auto.txt", "b"}}));
    } else if (damage == "archive link") {
        QVERIFY(QFile::rename(archive, outside.path() + "/copy.krt"));
        QVERIFY(QFile::link(outside.path() + "/copy.krt", archive));
    } else if (damage == "folder link") {
        // A valid copy elsewhere, reached through a link in the copy's place: the link goes,
        // what it points to stays.
        QVERIFY(QDir().rename(folderPath, outside.path() + "/copy"));
        QVERIFY(QFile::link(outside.path() + "/copy", folderPath));
    } else if (damage == "folder file") {
        QVERIFY(QDir(folder).removeRecursively());
        writeAll(folderPath, "a file");
    }
    const QMap<QString, QByteArray> outsideBefore = contents(outside.path());
    const QMap<QString, QByteArray> files = contents(m_fx->path("FILES/"));

    QVERIFY(m_fx->start());
    m_fx->dialogs.expectMessage();
    guarded([] { Recovery->RecoverAtStart(); });
    QCOMPARE(m_fx->dialogs.take(), QStringList(DamagedMessage));
    QCOMPARE(entries(m_fx->path("RECOVERY/")), QStringList());
    QCOMPARE(contents(m_fx->path("FILES/")), files);
    QCOMPARE(contents(outside.path()), outsideBefore);
    QVERIFY(App().CardPath.isEmpty());
    QVERIFY(!App().Modified);
    QVERIFY(!QFileInfo::exists(m_fx->path("escape.krt")));
}

// Uses the writer alone, without windows. write() and remove() only hand over work, so waitIdle()
// comes before each look at the folder.
void TestRecovery::writerKeepsTheLatestStateAndThePictureOnce()
{
    QTemporaryDir root;
    const QString picture = root.path() + "/working1.bmp";
    writeAll(picture, m_pictureBytes);
    RecoveryWriter writer(root.path() + "/RECOVERY/");
    // The number marks the table and the notes, so the state that was written can be told from the
    // copy. The picture version tells the writer whether the picture has changed.
    auto state = [&](int n, quint64 pictureVersion) {
        RecoveryState s;
        s.cardFile = "Auto.krt";
        s.time = QDateTime::currentDateTimeUtc();
        s.tableLines = {"n=" + QString::number(n)};
        s.notes = "poznámka " + QString::number(n);
        s.workingPicture = picture;
        s.pictureVersion = pictureVersion;
        return s;
    };
    auto read = [&]() {
        LeftoverCopy copy;
        copy.folder = writer.copyFolder();
        ReadCopyFolder(copy);
        return copy;
    };
    auto pictures = [&]() { return QDir(writer.copyFolder()).entryList({"picture-*.bmp"}); };

    // Handed over faster than they can be written: the last one is the copy.
    for (int n = 0; n < 200; ++n)
        writer.write(state(n, 1));
    writer.waitIdle();
    LeftoverCopy copy = read();
    QCOMPARE(copy.table, QByteArray("n=199\r\n"));
    // One byte per character, as in a card file: "á" becomes "\xe1".
    QCOMPARE(copy.notes, QByteArray("pozn\xe1mka 199"));
    QCOMPARE(pictures().size(), 1);
    const QString first = copy.folder + copy.header.pictureFile;
    QCOMPARE(readAll(first), m_pictureBytes);

    // The picture is not written again while its version stays; a new version replaces it.
    {
        QFile f(first);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // An old date serves as a mark: writing the file again would give it today's.
        QVERIFY(f.setFileTime(QDateTime(QDate(2001, 1, 1), QTime(0, 0)), QFileDevice::FileModificationTime));
    }
    writer.write(state(200, 1));
    writer.waitIdle();
    QCOMPARE(read().header.pictureFile, copy.header.pictureFile);
    // Still 2001, so the second write with version 1 left the picture file alone.
    QCOMPARE(QFileInfo(first).lastModified().date().year(), 2001);
    writer.write(state(201, 2));
    writer.waitIdle();
    QCOMPARE(pictures().size(), 1);
    // The bytes of the picture are the same as before; the version alone makes the writer store it
    // again, under another name, and the older file goes.
    QVERIFY(read().header.pictureFile != copy.header.pictureFile);
    QCOMPARE(read().table, QByteArray("n=201\r\n"));

    // A removal followed by a write leaves the write; the reverse leaves nothing.
    writer.remove();
    writer.write(state(202, 2));
    writer.waitIdle();
    QCOMPARE(read().table, QByteArray("n=202\r\n"));
    QCOMPARE(pictures().size(), 1);
    writer.write(state(203, 2));
    writer.remove();
    writer.waitIdle();
    // The archive and the picture have both gone, though the state handed over just before was a
    // complete one.
    QCOMPARE(entries(writer.copyFolder()), QStringList());
    writer.finish();
    // Finishing also removes the writer's own folder, so nothing at all is left.
    QCOMPARE(entries(root.path() + "/RECOVERY/"), QStringList());
}

// A main of its own, because this program is also the child that Child starts.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Decided before the tests: a child that ran them would start children itself.
    if (qEnvironmentVariableIsSet("KT_RECOVERY_CHILD"))
        return runChild(qEnvironmentVariable("KT_RECOVERY_CHILD"), qEnvironmentVariable("KT_RECOVERY_PICTURE"));
    // Set as QTEST_MAIN does it, so sizes do not depend on the screen's resolution.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestRecovery test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_recovery.moc"

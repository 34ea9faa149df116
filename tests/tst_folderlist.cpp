// The card list follows changes that other programs make in the card folder.
#include "app/AppError.h"
#include "app/AppState.h"
#include "app/AsyncTask.h"
#include "cards/CardArchive.h"
#include "cards/CardFolderWatch.h"
#include "cards/CardList.h"
#include "editor/FileListBox.h"
#include "editor/NotesEdit.h"
#include "editor/Unit1.h"
#include "main/Windows.h"
#include "tests/support/AppFixture.h"
#include "tests/support/MainWindow.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Wine.h"

#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace {

void makeCard(const AppFixture& fx, const QString& file, const QByteArray& notes)
{
    const QString name = file.left(file.size() - 4);
    QTemporaryDir work;
    const QString path = work.filePath(name + ".txt");
    writeAll(path, notes);
    QDir().mkpath(fx.path("FILES"));
    PackCard({{path, name + ".txt"}}, 2, fx.path("FILES/" + file));
}

// As a sync tool brings a file in: written beside its place, then renamed over it.
void syncIn(const AppFixture& fx, const QString& file)
{
    const QString temp = fx.path("FILES/.sync-" + file + ".tmp");
    QVERIFY(QFile::copy(fx.path("FILES/A.krt"), temp));
    QVERIFY(QFile::rename(temp, fx.path("FILES/" + file)));
}

// Makes a symbolic link to a file that need not exist yet; the system's error, 0 when made. On
// Windows QFile::link makes a shortcut, a file of its own, and MinGW's std::filesystem makes no links.
int makeSymbolicLink(const QString& target, const QString& link)
{
#ifdef Q_OS_WIN
    const std::wstring from = QDir::toNativeSeparators(link).toStdWString();
    const std::wstring to = QDir::toNativeSeparators(target).toStdWString();
    return ::CreateSymbolicLinkW(from.c_str(), to.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)
               ? 0
               : int(::GetLastError());
#else
    return QFile::link(target, link) ? 0 : errno;
#endif
}

QString selectedName()
{
    const int row = MainControl<FileListBox>("List")->selectedRow();
    return row < 0 ? QString() : MainControl<FileListBox>("List")->text(row);
}

// What follows the card folder for the main window's list.
CardFolderWatch* listWatch()
{
    return MainControl<FileListBox>("List")->findChild<CardFolderWatch*>();
}

bool followIdle()
{
    const CardFolderWatch* watch = listWatch();
    return !watch || watch->idle();
}

// The readings of the folder that the list's watch has started since it was first asked about.
int readingsStarted()
{
    static QPointer<CardFolderWatch> counted;
    static std::unique_ptr<QSignalSpy> spy;
    CardFolderWatch* watch = listWatch();
    if (!watch)
        return 0;
    if (watch != counted) {
        counted = watch;
        spy = std::make_unique<QSignalSpy>(watch, &CardFolderWatch::readingStarted);
    }
    return int(spy->count());
}

// Waits until no reading of the folder is under way or waiting, and its result has come in.
bool settled()
{
    return QTest::qWaitFor([] { return followIdle(); }, 10000);
}

} // namespace

class TestFolderList : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void listFollowsChangesFromOutside_data();
    void listFollowsChangesFromOutside();
    void firstReadingComesFromTheWorker();
    void burstOfNewCardsIsListedWhole();
    void activeWindowShowsUnreportedCard();
    void replacedCardFolderIsFollowed();
    void staleNameDoubleClicked();
    void unreadableFolderIsSaidOnce();

private:
    std::unique_ptr<AppFixture> m_fx;
};

void TestFolderList::init()
{
    m_fx = std::make_unique<AppFixture>();
    for (const char* file : {"A.krt", "B.krt", "C.krt"})
        makeCard(*m_fx, QString::fromLatin1(file), QByteArray("notes of ") + file);
}

void TestFolderList::cleanup()
{
    const QStringList unexpected = m_fx->dialogs.unexpected();
    const bool answersUsed = m_fx->dialogs.allAnswersUsed();
    m_fx.reset();
    QCOMPARE(unexpected, QStringList());
    QVERIFY(answersUsed);
}

void TestFolderList::listFollowsChangesFromOutside_data()
{
    QTest::addColumn<QStringList>("steps"); // "+X" brings X in, "-X" removes it, "X>Y" renames
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("selectedAfter");

    QTest::newRow("added") << QStringList{"+D.krt", "+č.krt"} << "B.krt"
                           << QStringList{"A.krt", "B.krt", "C.krt", "č.krt", "D.krt"} << "B.krt";
    QTest::newRow("removed") << QStringList{"-A.krt"} << "B.krt" << QStringList{"B.krt", "C.krt"} << "B.krt";
    QTest::newRow("renamed") << QStringList{"A.krt>Z.krt"} << "B.krt" << QStringList{"B.krt", "C.krt", "Z.krt"}
                             << "B.krt";
    QTest::newRow("other files") << QStringList{"+notes.txt", "+D.KRT"} << "B.krt"
                                 << QStringList{"A.krt", "B.krt", "C.krt", "D.KRT"} << "B.krt";
    QTest::newRow("selected removed") << QStringList{"-B.krt"} << "B.krt" << QStringList{"A.krt", "C.krt"} << QString();
    QTest::newRow("nothing selected") << QStringList{"+D.krt"} << QString()
                                      << QStringList{"A.krt", "B.krt", "C.krt", "D.krt"} << QString();
}

void TestFolderList::listFollowsChangesFromOutside()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, selected);
    QFETCH(QStringList, expected);
    QFETCH(QString, selectedAfter);

    QVERIFY(m_fx->start());
    // The open card is C, modified; the selection is elsewhere.
    MainControl<FileListBox>("List")->setCurrentRow(MainControl<FileListBox>("List")->findItem("C.krt"));
    guarded([] { Form1->ListDblClick(); });
    QCOMPARE(MainControl<NotesEdit>("Memo1")->text(), QString("notes of C.krt"));
    MainControl<NotesEdit>("Memo1")->setText("edited");
    QVERIFY(App().Modified);
    MainControl<FileListBox>("List")->setCurrentRow(MainControl<FileListBox>("List")->findItem(selected));
    QVERIFY(settled());

    for (const QString& step : steps) {
        if (step.startsWith('+')) {
            syncIn(*m_fx, step.mid(1));
        } else if (step.startsWith('-')) {
            QVERIFY(QFile::remove(m_fx->path("FILES/" + step.mid(1))));
        } else {
            const QStringList names = step.split('>');
            QVERIFY(QFile::rename(m_fx->path("FILES/" + names[0]), m_fx->path("FILES/" + names[1])));
        }
    }
    QTRY_COMPARE(MainControl<FileListBox>("List")->items(), expected);
    QCOMPARE(selectedName(), selectedAfter);
    // The open card is left as it was.
    QCOMPARE(App().CardPath, m_fx->path("FILES/C.krt"));
    QCOMPARE(MainControl<NotesEdit>("Memo1")->text(), QString("edited"));
    QVERIFY(App().Modified);
}

void TestFolderList::firstReadingComesFromTheWorker()
{
    const QStringList cards{"A.krt", "B.krt", "C.krt"};
    // Left alone, the list fills when the worker's answer comes; the model is read directly, as
    // the view paints it, since asking the list itself would read the folder at once.
    {
        FileListBox list;
        list.followFolder(m_fx->path("FILES/"));
        QVERIFY(!list.namesIn());
        QTRY_VERIFY(list.namesIn());
        QCOMPARE(list.model()->rowCount(), 3);
        QCOMPARE(list.items(), cards);
    }
    // Asked before the answer came: the names are there at once, and the late answer changes
    // nothing, the selection included.
    FileListBox list;
    list.followFolder(m_fx->path("FILES/"));
    QCOMPARE(list.items(), cards);
    list.setCurrentRow(1);
    QTRY_VERIFY(list.findChild<CardFolderWatch*>()->idle());
    QTRY_COMPARE(Async::Pool().activeThreadCount(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(list.items(), cards);
    QCOMPARE(list.selectedRow(), 1);
}

void TestFolderList::replacedCardFolderIsFollowed()
{
    // The card folder moved away and made anew, as a restore or a sync tool does it: the list
    // shows the new folder's cards, and follows its changes from then on.
    QVERIFY(m_fx->start());
    QCOMPARE(MainControl<FileListBox>("List")->count(), 3);
    QVERIFY(settled());
    QVERIFY(QDir().rename(m_fx->path("FILES"), m_fx->path("FILES.old")));
    QVERIFY(QDir().mkdir(m_fx->path("FILES")));
    QTRY_COMPARE(MainControl<FileListBox>("List")->items(), QStringList());
    auto bringIn = [this](const QString& file) {
        QVERIFY(QFile::copy(m_fx->path("FILES.old/B.krt"), m_fx->path("FILES/.sync.tmp")));
        QVERIFY(QFile::rename(m_fx->path("FILES/.sync.tmp"), m_fx->path("FILES/" + file)));
    };
    bringIn("N.krt");
    QTRY_COMPARE(MainControl<FileListBox>("List")->items(), QStringList{"N.krt"});
    // What happens in the moved folder is no longer the list's.
    QVERIFY(QFile::remove(m_fx->path("FILES.old/C.krt")));
    bringIn("P.krt");
    QTRY_COMPARE(MainControl<FileListBox>("List")->items(), QStringList({"N.krt", "P.krt"}));
}

void TestFolderList::burstOfNewCardsIsListedWhole()
{
    QVERIFY(m_fx->start());
    QCOMPARE(MainControl<FileListBox>("List")->count(), 3);
    QVERIFY(settled());
    // As fast as a sync tool that brings in a folder at once: nothing runs in between.
    QStringList expected{"A.krt", "B.krt", "C.krt"};
    const QByteArray folder = QFile::encodeName(m_fx->path("FILES/"));
    for (int i = 0; i < 10000; ++i) {
        const QByteArray name = "card " + QByteArray::number(i) + ".krt";
        const int fd = ::open((folder + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
        expected.append(QString::fromLatin1(name));
    }
    expected = SortCardNames(expected);
    QTRY_COMPARE_WITH_TIMEOUT(MainControl<FileListBox>("List")->count(), 10003, 20000);
    QVERIFY(settled());
    QCOMPARE(MainControl<FileListBox>("List")->items(), expected);
}

void TestFolderList::activeWindowShowsUnreportedCard()
{
    // As on a network folder, the card appears without any change in FILES/ the system could
    // report: its name is a link there, and the file it leads to is made elsewhere.
    SKIP_UNDER_WINE("Wine's CreateSymbolicLinkW is a stub: it reports the link made and makes none");
    const int linkError = makeSymbolicLink(m_fx->path("elsewhere/D.krt"), m_fx->path("FILES/D.krt"));
#ifdef Q_OS_WIN
    if (linkError == ERROR_PRIVILEGE_NOT_HELD)
        QSKIP("this user may not make symbolic links (developer mode is off)");
#endif
    QCOMPARE(linkError, 0);
    QVERIFY(m_fx->start());
    QCOMPARE(MainControl<FileListBox>("List")->items(), QStringList({"A.krt", "B.krt", "C.krt"}));
    QVERIFY(settled());
    QVERIFY(QDir().mkpath(m_fx->path("elsewhere")));
    QVERIFY(QFile::copy(m_fx->path("FILES/A.krt"), m_fx->path("elsewhere/D.krt")));
    QCoreApplication::processEvents();
    QVERIFY(settled());
    QCOMPARE(MainControl<FileListBox>("List")->items(), QStringList({"A.krt", "B.krt", "C.krt"}));

    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(MainControl<FileListBox>("List"), &activate);
    QTRY_COMPARE(MainControl<FileListBox>("List")->items(), QStringList({"A.krt", "B.krt", "C.krt", "D.krt"}));
}

void TestFolderList::staleNameDoubleClicked()
{
    QVERIFY(m_fx->start());
    QCOMPARE(MainControl<FileListBox>("List")->count(), 3);
    QVERIFY(settled());
    // Removed, and double-clicked before the list has had a moment to catch up.
    QVERIFY(QFile::remove(m_fx->path("FILES/B.krt")));
    MainControl<FileListBox>("List")->setCurrentRow(MainControl<FileListBox>("List")->findItem("B.krt"));
    m_fx->dialogs.expectMessage();
    guarded([] { Form1->ListDblClick(); });
    QCOMPARE(m_fx->dialogs.take(), QStringList{"message: Soubor nenalezen - " + m_fx->path("FILES/B.krt")});
    QCOMPARE(MainControl<FileListBox>("List")->items(), QStringList({"A.krt", "C.krt"}));
    QCOMPARE(MainControl<FileListBox>("List")->selectedRow(), -1);
    // Next then opens the first card, as with nothing selected.
    guarded([] { Form1->SpeedButton9Click(); });
    QCOMPARE(MainControl<NotesEdit>("Memo1")->text(), QString("notes of A.krt"));
    QVERIFY(settled());
    QCOMPARE(MainControl<FileListBox>("List")->items(), QStringList({"A.krt", "C.krt"}));
}

namespace {

// The program of unreadableFolderIsSaidOnce, run as a user who may not list FILES/: starts the
// windows, lets the list be read twice and prints every window shown.
int runUnreadableChild(const QString& dir)
{
    ScriptedDialogs dialogs;
    dialogs.expectMessage(ScriptedDialogs::AnyNumber);
    ResetAppState(dir);
    CreateWindows();
    if (MainControl<FileListBox>("List")->count() != 0)
        return 2;
    const bool told = QTest::qWaitFor([&dialogs] { return !dialogs.shown().isEmpty(); }, 20000);
    // A second reading, as when the window becomes active again.
    const int before = readingsStarted();
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(MainControl<FileListBox>("List"), &activate);
    const bool readAgain = QTest::qWaitFor([before] { return readingsStarted() > before; }, 20000) &&
                           QTest::qWaitFor([] { return followIdle(); }, 20000);
    QCoreApplication::processEvents();
    QTest::qWait(50);
    std::printf("%s\n", dialogs.take().join(u'\n').toUtf8().constData());
    std::fflush(stdout);
    DestroyWindows();
    return told && readAgain ? 0 : 3;
}

} // namespace

void TestFolderList::unreadableFolderIsSaidOnce()
{
#ifdef Q_OS_WIN
    QSKIP("a folder is made unreadable by Unix owners and modes here");
#else
    // Tests run as root, who may list any folder: the program runs as a user without that right.
    if (::geteuid() != 0)
        QSKIP("needs root to run the program as another user");
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    if (setpriv.isEmpty())
        QSKIP("setpriv is missing");
    const QString dir = m_fx->dir();
    for (const QString& path : {dir, dir + "TEMP", dir + "config.txt", dir + "nselect.bmp"}) {
        if (path.endsWith("TEMP"))
            QVERIFY(QDir().mkpath(path));
        QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
    }
    QVERIFY(::chmod(QFile::encodeName(dir + "FILES").constData(), 0700) == 0);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KT_UNREADABLE_CHILD", dir);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", dir);
    env.remove("XDG_RUNTIME_DIR");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", QCoreApplication::applicationFilePath()});
    QVERIFY(child.waitForFinished(120000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    const QString shown = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(shown, "message: Chyba: složku \"" + dir + "FILES/\" nelze přečíst. Permission denied");
#endif
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("KT_UNREADABLE_CHILD"))
        return runUnreadableChild(qEnvironmentVariable("KT_UNREADABLE_CHILD"));
    TestFolderList test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_folderlist.moc"

// Two copies of the program on one program folder, and copies on other computers sharing it.
#include "app/AppError.h"
#include "app/AppState.h"
#include "main/Windows.h"
#include "cards/CardArchive.h"
#include "cards/NewFile.h"
#include "cards/PlatformFs.h"
#include "cards/PlatformLock.h"
#include "cards/PlatformVolume.h"
#include "cards/RecoveryCopy.h"
#include "cards/WorkingFolder.h"
#include "editor/FileListBox.h"
#include "editor/NotesEdit.h"
#include "editor/Recovery.h"
#include "editor/Unit1.h"
#include "tests/support/AppFixture.h"
#include "tests/support/MainWindow.h"
#include "tests/support/TestFiles.h"

#include <QLockFile>
#include <QProcess>
#include <QtTest>

namespace {

QByteArray bitmapBytes()
{
    return readAll(QStringLiteral(KT_SOURCE_DIR "/resources/nselect.bmp"));
}

void makeCard(const AppFixture& fx, const QString& name, bool withPicture)
{
    QTemporaryDir work;
    QList<PackPair> pairs;
    writeAll(work.filePath(name + ".tbl"), "a=1\r\n");
    pairs.append({work.filePath(name + ".tbl"), name + ".tbl"});
    writeAll(work.filePath(name + ".txt"), "zacatek");
    pairs.append({work.filePath(name + ".txt"), name + ".txt"});
    if (withPicture) {
        writeAll(work.filePath(name + "1.bmp"), bitmapBytes());
        pairs.append({work.filePath(name + "1.bmp"), name + "1.bmp"});
    }
    QDir().mkpath(fx.path("FILES"));
    PackCard(pairs, 2, fx.path("FILES/" + name + ".krt"));
}

QByteArray member(const AppFixture& fx, const QString& file, const QString& name)
{
    return CardMember(fx.path("FILES/" + file), name);
}

void open(const QString& file)
{
    MainControl<FileListBox>("List")->setCurrentRow(MainControl<FileListBox>("List")->findItem(file));
    guarded([] { Form1->ListDblClick(); });
}

// The id of a process that has ended.
qint64 deadPid()
{
    // A program that ends at once on every system: this one, asked for its test functions.
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {"-functions"});
    p.waitForStarted();
    const qint64 pid = p.processId();
    p.waitForFinished();
    return pid;
}

// A lock file as the program's locks are written, held by the process on the computer named.
QByteArray lockOf(qint64 pid, const QString& host)
{
    QTemporaryDir dir;
    QLockFile lock(dir.filePath("probe.lock"));
    if (!lock.tryLock(0))
        return {};
    QList<QByteArray> lines = readAll(dir.filePath("probe.lock")).split('\n');
    lock.unlock();
    // The process id, the program's name, the computer's name and, where the system has one, the
    // computer's own id, which decides.
    lines[0] = QByteArray::number(pid);
    if (host != QSysInfo::machineHostName()) {
        lines[2] = host.toUtf8();
        if (lines.size() > 3 && !lines[3].isEmpty())
            lines[3] = "0123456789abcdef0123456789abcdef";
    }
    return lines.join('\n');
}

// The tag of a process of this system (this boot and pid namespace) on the computer named.
QString ownerTag(const QString& host, qint64 pid)
{
    return OwnerIdentity{host, OwnerIdentity::self().scope, pid}.tag();
}

QString copyFolderOf(const QString& host, qint64 pid)
{
    return QString::fromUtf16(CopyFolderPrefix) + ownerTag(host, pid);
}

QString tempFileOf(const QString& host, qint64 pid)
{
    return QString::fromUtf16(TempFilePrefix) + ownerTag(host, pid) + "-0badcafe";
}

} // namespace

class TestTwoCopies : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void secondCopyWorksInAFolderOfItsOwn();
    void aCopyInAContainerKeepsItsWorkingFolder();
    void whatADeadCopyLeftIsJudgedOnItsOwnComputer_data();
    void whatADeadCopyLeftIsJudgedOnItsOwnComputer();
    void anOwnerIsGoneOnlyWhenItsLockSaysSo_data();
    void anOwnerIsGoneOnlyWhenItsLockSaysSo();

private:
    std::unique_ptr<AppFixture> m_fx;
};

void TestTwoCopies::init()
{
    m_fx = std::make_unique<AppFixture>();
}

void TestTwoCopies::cleanup()
{
    const QStringList unexpected = m_fx->dialogs.unexpected();
    const bool answersUsed = m_fx->dialogs.allAnswersUsed();
    m_fx.reset();
    QCOMPARE(unexpected, QStringList());
    QVERIFY(answersUsed);
}

namespace {

// The second copy of secondCopyWorksInAFolderOfItsOwn: starts on the program folder, says where it
// works, opens the card Other and ends with F10.
int runSecondCopy(const QString& dir)
{
    ScriptedDialogs dialogs;
    ResetAppState(dir);
    CreateWindows();
    std::printf("TEMP=%s\n", App().TempDir.toUtf8().constData());
    std::fflush(stdout);
    open("Other.krt");
    if (MainControl<NotesEdit>("Memo1")->text() != "zacatek" || !dialogs.unexpected().isEmpty())
        return 2;
    Form1->runMenuKey(Qt::Key_F10);
    return 3; // the exit routine never returns
}

// A copy in a container (a pid namespace of its own): says where it works, then runs until its
// standard input ends.
int runContainedCopy(const QString& dir)
{
    ScriptedDialogs dialogs;
    ResetAppState(dir);
    CreateWindows();
    std::printf("TEMP=%s\n", App().TempDir.toUtf8().constData());
    std::fflush(stdout);
    char line[16];
    while (std::fgets(line, sizeof line, stdin)) {
    }
    ReleaseWorkingFolder();
    std::_Exit(0);
}

// A copy that only starts: it takes its working folder, clearing what is left over, and ends.
int runStartingCopy(const QString& dir)
{
    ResetAppState(dir);
    ClaimWorkingFolder(dir);
    ReleaseWorkingFolder();
    return 0;
}

} // namespace

void TestTwoCopies::aCopyInAContainerKeepsItsWorkingFolder()
{
    // Three copies on one folder, two of them in containers with the same host name, where each
    // has the process id 1: the third to start must not take the other container's working folder
    // for a leftover of its own.
    QProcess probe;
    probe.start("unshare", {"--pid", "--fork", "--mount-proc", "true"});
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        QSKIP("unshare cannot make a pid namespace here");
    makeCard(*m_fx, "A", false);
    QVERIFY(m_fx->start());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");

    QProcess contained;
    env.insert("KT_CONTAINED_COPY", m_fx->dir());
    contained.setProcessEnvironment(env);
    contained.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    contained.start("unshare", {"--pid", "--fork", "--mount-proc", QCoreApplication::applicationFilePath()});
    QVERIFY(contained.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(contained.canReadLine() || contained.state() == QProcess::NotRunning, 60000);
    const QString theirs = QString::fromUtf8(contained.readLine()).trimmed().mid(5);
    QVERIFY2(theirs.startsWith(m_fx->path("TEMP/") + QString::fromUtf16(CopyFolderPrefix)), qPrintable(theirs));
    writeAll(theirs + "A.txt", "their working notes");

    QProcess starting;
    env.remove("KT_CONTAINED_COPY");
    env.insert("KT_STARTING_COPY", m_fx->dir());
    starting.setProcessEnvironment(env);
    starting.setProcessChannelMode(QProcess::ForwardedChannels);
    starting.start("unshare", {"--pid", "--fork", "--mount-proc", QCoreApplication::applicationFilePath()});
    QVERIFY(starting.waitForFinished(60000));
    QCOMPARE(starting.exitCode(), 0);
    QCOMPARE(readAll(theirs + "A.txt"), QByteArray("their working notes"));

    contained.closeWriteChannel();
    QVERIFY(contained.waitForFinished(60000));
    QCOMPARE(contained.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(theirs));
}

void TestTwoCopies::secondCopyWorksInAFolderOfItsOwn()
{
    makeCard(*m_fx, "Pic", true);
    makeCard(*m_fx, "Other", false);
    QVERIFY(m_fx->start());
    QCOMPARE(App().TempDir, m_fx->path("TEMP/"));
    open("Pic.krt");
    QCOMPARE(readAll(m_fx->path("TEMP/Pic1.bmp")), bitmapBytes());

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KT_SECOND_COPY", m_fx->dir());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(second.waitForStarted());
    const qint64 secondPid = second.processId();
    QVERIFY(second.waitForFinished(120000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    const QString secondTemp = QString::fromUtf8(second.readAllStandardOutput()).trimmed().mid(5);
    QCOMPARE(secondTemp, m_fx->path("TEMP/") + copyFolderOf(HostTag(), secondPid) + '/');
    // The second copy's working folder went with it; this copy's working files are all there.
    QCOMPARE(entriesOf(m_fx->path("TEMP")), QStringList({"Pic.tbl", "Pic.txt", "Pic1.bmp"}));

    MainControl<NotesEdit>("Memo1")->setText("zacatek AAA");
    guarded([] { Form1->SpeedButton3Click(); });
    QCOMPARE(member(*m_fx, "Pic.krt", "Pic.txt"), QByteArray("zacatek AAA"));
    QCOMPARE(member(*m_fx, "Pic.krt", "Pic1.bmp"), bitmapBytes());
    QCOMPARE(member(*m_fx, "Other.krt", "Other.txt"), QByteArray("zacatek"));
}

void TestTwoCopies::whatADeadCopyLeftIsJudgedOnItsOwnComputer_data()
{
    QTest::addColumn<bool>("thisComputer");
    QTest::newRow("this computer") << true;
    QTest::newRow("another computer") << false;
}

void TestTwoCopies::whatADeadCopyLeftIsJudgedOnItsOwnComputer()
{
    // A copy that no longer runs left a lock of TEMP/, a recovery copy, a working folder of its own
    // and a temporary file. On this computer its process id shows that it is gone; a process of
    // another computer may still be at work there, so all it left stays.
    QFETCH(bool, thisComputer);
    const QString host = thisComputer ? QSysInfo::machineHostName() : "another-computer";
    const QString tag = thisComputer ? HostTag() : "another%2dcomputer";
    const qint64 dead = deadPid();
    makeCard(*m_fx, "A", false);
    m_fx->writeFile("TEMP.lock", lockOf(dead, host));
    const QString id = "0123456789abcdef";
    m_fx->writeFile("RECOVERY/" + id + ".lock", lockOf(dead, host));
    RecoveryHeader header;
    header.cardFile = "A.krt";
    header.time = QDateTime::currentDateTimeUtc();
    m_fx->writeFile("RECOVERY/" + id + "/copy.krt", FormatCopyArchive(header, "a=2\r\n", "recovered"));
    const QString leftFolder = "TEMP/" + copyFolderOf(tag, dead);
    m_fx->writeFile(leftFolder + "/A.txt", "its working notes");
    const QString leftTemp = tempFileOf(tag, dead);
    m_fx->writeFile("TEMP/" + leftTemp, "its save under way");
    m_fx->writeFile(leftTemp, "its settings under way");
    m_fx->writeFile("TEMP/theirs.txt", "a working file of the copy holding TEMP/");

    QVERIFY(m_fx->start());
    if (thisComputer)
        m_fx->dialogs.queueRecoveryQuestion(RecoveryAnswer::Discard);
    Recovery->RecoverAtStart();
    const QStringList shown = m_fx->dialogs.take();
    QCOMPARE(shown.size(), thisComputer ? 1 : 0);
    QCOMPARE(QFileInfo::exists(m_fx->path("RECOVERY/" + id + "/copy.krt")), !thisComputer);
    QCOMPARE(QFileInfo::exists(m_fx->path(leftFolder)), !thisComputer);
    QCOMPARE(QFileInfo::exists(m_fx->path("TEMP/" + leftTemp)), !thisComputer);
    QCOMPARE(QFileInfo::exists(m_fx->path(leftTemp)), !thisComputer);

    // This copy takes TEMP/ from a copy of this computer that has gone; beside a copy that may run
    // elsewhere it works in a folder of its own, and the other's working files stay.
    const QString own = m_fx->path("TEMP/") + copyFolderOf(HostTag(), QCoreApplication::applicationPid()) + '/';
    QCOMPARE(App().TempDir, thisComputer ? m_fx->path("TEMP/") : own);
    open("A.krt");
    QCOMPARE(MainControl<NotesEdit>("Memo1")->text(), QString("zacatek"));
    QCOMPARE(QFileInfo::exists(m_fx->path("TEMP/theirs.txt")), !thisComputer);
    try {
        Form1->SpeedButton5Click();
    } catch (const ProcessEnded&) {
    }
    QVERIFY(!QFileInfo::exists(own));
    QCOMPARE(QFileInfo::exists(m_fx->path("TEMP.lock")), !thisComputer);
    if (!thisComputer)
        QCOMPARE(m_fx->readFile("TEMP.lock"), lockOf(dead, host));
}

void TestTwoCopies::anOwnerIsGoneOnlyWhenItsLockSaysSo_data()
{
    // What another copy left: whether its owner still runs is told by the kernel lock it holds
    // where that lock reaches every owner (a local folder), and only there. On a network folder,
    // only an owner of this same system (boot and pid namespace) whose process has ended has gone.
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("local");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("sameSystem");
    QTest::addColumn<bool>("running"); // whether its process id is running here
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("gone");
    const QString here = HostTag();
    for (const char* kind : {"temporary file", "working folder", "TEMP.lock", "recovery copy"}) {
        const QString what = QString::fromLatin1(kind);
        const QByteArray w = kind;
        // The copy in a container: same host name, its process id not running in this namespace.
        QTest::newRow(w + ", container, locked") << what << true << here << false << false << true << false;
        QTest::newRow(w + ", container that died") << what << true << here << false << false << false << true;
        // A process of that id runs here, but it holds no lock: it is not the owner.
        QTest::newRow(w + ", id reused") << what << true << here << true << true << false << true;
        QTest::newRow(w + ", another computer, local") << what << true << "other" << true << false << false << false;
        QTest::newRow(w + ", network, died") << what << false << here << true << false << false << true;
        QTest::newRow(w + ", network, runs") << what << false << here << true << true << false << false;
        // A cloned computer: same host name, another boot.
        QTest::newRow(w + ", network, clone") << what << false << here << false << false << false << false;
        QTest::newRow(w + ", network, another computer") << what << false << "other" << true << false << false << false;
    }
}

void TestTwoCopies::anOwnerIsGoneOnlyWhenItsLockSaysSo()
{
    QFETCH(QString, what);
    QFETCH(bool, local);
    QFETCH(QString, host);
    QFETCH(bool, sameSystem);
    QFETCH(bool, running);
    QFETCH(bool, locked);
    QFETCH(bool, gone);

    // A process that runs until its standard input ends: this program, which every system has.
    QProcess runner;
    if (running) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KT_WAITING_PROCESS", "1");
        runner.setProcessEnvironment(env);
        runner.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(runner.waitForStarted());
    }
    const OwnerIdentity owner{host, sameSystem ? OwnerIdentity::self().scope : QString("0123456789ab"),
                              running ? runner.processId() : deadPid()};
    SetFolderIsLocalForTests(local ? 1 : 0);
    const QString program = m_fx->dir();
    KernelLock held;
    auto lockIf = [&](const QString& path) {
        if (locked)
            QCOMPARE(held.take(path, true), KernelLock::State::Taken);
    };
    bool survived = false;
    if (what == "temporary file") {
        const QString file = m_fx->path("TEMP/" + QString::fromUtf16(TempFilePrefix) + owner.tag() + "-0badcafe");
        m_fx->writeFile("TEMP/" + QString::fromUtf16(TempFilePrefix) + owner.tag() + "-0badcafe", "its save");
        lockIf(file);
        RemoveLeftoverTempFiles(program, QString());
        survived = QFileInfo::exists(file);
    } else if (what == "working folder") {
        const QString folder = "TEMP/" + QString::fromUtf16(CopyFolderPrefix) + owner.tag();
        m_fx->writeFile(folder + "/A.txt", "its working notes");
        m_fx->writeFile(folder + "/owner.lock", QByteArray());
        lockIf(m_fx->path(folder + "/owner.lock"));
        ClaimWorkingFolder(program);
        ReleaseWorkingFolder();
        survived = QFileInfo::exists(m_fx->path(folder + "/A.txt"));
    } else if (what == "TEMP.lock") {
        QVERIFY(QDir().mkpath(m_fx->path("TEMP")));
        m_fx->writeFile("TEMP.lock", owner.toLine());
        lockIf(m_fx->path("TEMP.lock"));
        survived = ClaimWorkingFolder(program) != m_fx->path("TEMP/");
        ReleaseWorkingFolder();
    } else {
        const QString id = "0123456789abcdef";
        makeCard(*m_fx, "A", false);
        m_fx->writeFile("RECOVERY/" + id + ".lock", owner.toLine());
        RecoveryHeader header;
        header.cardFile = "A.krt";
        header.time = QDateTime::currentDateTimeUtc();
        m_fx->writeFile("RECOVERY/" + id + "/copy.krt", FormatCopyArchive(header, "a=2\r\n", "recovered"));
        lockIf(m_fx->path("RECOVERY/" + id + ".lock"));
        LeftoverScan scan = FindLeftoverCopies(RecoveryFolder(program));
        survived = scan.copies.empty();
        for (LeftoverCopy& copy : scan.copies)
            ReleaseCopy(copy);
        QVERIFY(QFileInfo::exists(m_fx->path("RECOVERY/" + id + "/copy.krt")));
    }
    SetFolderIsLocalForTests(-1);
    held.release();
    if (running) {
        runner.closeWriteChannel();
        QVERIFY(runner.waitForFinished(60000));
    }
    QCOMPARE(survived, !gone);
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet("KT_WAITING_PROCESS")) {
        char line[16];
        while (std::fgets(line, sizeof line, stdin)) {
        }
        return 0;
    }
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("KT_CONTAINED_COPY"))
        return runContainedCopy(qEnvironmentVariable("KT_CONTAINED_COPY"));
    if (qEnvironmentVariableIsSet("KT_STARTING_COPY"))
        return runStartingCopy(qEnvironmentVariable("KT_STARTING_COPY"));
    if (qEnvironmentVariableIsSet("KT_SECOND_COPY"))
        return runSecondCopy(qEnvironmentVariable("KT_SECOND_COPY"));
    TestTwoCopies test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_twocopies.moc"

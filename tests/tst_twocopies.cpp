// Two copies of the program on one program folder, and copies on other computers sharing it.
#include "app/AppError.h"
#include "app/AppState.h"
#include "app/Windows.h"
#include "cards/CardArchive.h"
#include "cards/NewFile.h"
#include "cards/PlatformFs.h"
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

QString copyFolderOf(const QString& host, qint64 pid)
{
    return QString::fromUtf16(CopyFolderPrefix) + host + '-' + QString::number(pid);
}

QString tempFileOf(const QString& host, qint64 pid)
{
    return QString::fromUtf16(TempFilePrefix) + host + '-' + QString::number(pid) + "-0badcafe";
}

} // namespace

class TestTwoCopies : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void secondCopyWorksInAFolderOfItsOwn();
    void whatADeadCopyLeftIsJudgedOnItsOwnComputer_data();
    void whatADeadCopyLeftIsJudgedOnItsOwnComputer();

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

} // namespace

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

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("KT_SECOND_COPY"))
        return runSecondCopy(qEnvironmentVariable("KT_SECOND_COPY"));
    TestTwoCopies test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_twocopies.moc"

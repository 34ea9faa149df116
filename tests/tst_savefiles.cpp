// Writing the files the user keeps (card files, config.txt, the scratch file) as a careful editor
// does, and removing what a killed write leaves behind.
#include "app/AppError.h"
#include "app/AppState.h"
#include "cards/CardArchive.h"
#include "cards/CardName.h"
#include "cards/NewFile.h"
#include "cards/PlatformFs.h"
#include "cards/PlatformLock.h"
#include "editor/KeyValueGrid.h"
#include "editor/NotesEdit.h"
#include "editor/Unit1.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"
#include "tests/support/AppFixture.h"
#include "tests/support/MainWindow.h"
#include "tests/support/TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <sys/stat.h>

#ifndef Q_OS_WIN
#include <csignal>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// A temporary file of ours, as a write by the process with the id leaves it.
QString leftoverName(qint64 pid, quint32 tag = 0x0badcafe, const QString& host = HostTag())
{
    const OwnerIdentity owner{host, OwnerIdentity::self().scope, pid};
    return QString::fromUtf16(TempFilePrefix) + owner.tag() + u'-' +
           QStringLiteral("%1").arg(tag, 8, 16, QLatin1Char('0'));
}

// As the versions before the owner's system came into the name named them.
QString hostPidLeftoverName(qint64 pid)
{
    return QString::fromUtf16(TempFilePrefix) + HostTag() + u'-' + QString::number(pid) + QStringLiteral("-0badcafe");
}

// As earlier versions named them, without the computer.
QString oldLeftoverName(qint64 pid)
{
    return QString::fromUtf16(TempFilePrefix) + QString::number(pid) + QStringLiteral("-0badcafe");
}

// The id of a process that has ended.
qint64 deadPid()
{
    QProcess p;
    // A program that ends at once on every system: this one, asked for its test functions.
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-functions")});
    p.waitForFinished();
    return p.processId() > 0 ? p.processId() : 999999999;
}

} // namespace

class TestSaveFiles : public QObject {
    Q_OBJECT
private slots:
    void userFiles_data();
    void userFiles();
    void temporaryNameIsOurs();
    void acrossFileSystems();
    void leftoversRemoved();
    void leftoversRemovedAtStartUp();
    void killedSaveLeavesOnlyOurLeftover();
    void readOnlyCardIsNotSaved();
};

void TestSaveFiles::userFiles_data()
{
    // How config.txt and the scratch file are written by their writers, over what stands there.
    QTest::addColumn<QString>("file");  // "config.txt" or "$KartTemp.file"
    QTest::addColumn<QString>("setup"); // "read-only", "no bits", "link", "read-only link", "mode 600"
    for (const char* file : {"config.txt", "$KartTemp.file"})
        for (const char* setup : {"read-only", "no bits", "link", "read-only link", "mode 600"})
            QTest::addRow("%s, %s", file, setup) << QString::fromUtf8(file) << QString::fromUtf8(setup);
}

void TestSaveFiles::userFiles()
{
    QFETCH(QString, file);
    QFETCH(QString, setup);
#ifdef Q_OS_WIN
    // There a file is read-only by its attribute, or not: the Unix modes stand for nothing more.
    if (setup != u"read-only")
        QSKIP("symbolic links and Unix modes are not made by this test on Windows");
#endif
    QTemporaryDir root;
    const QString program = root.path() + u'/';
    const QString path = program + file;
    const bool linked = setup.contains(u"link");
    const QString real = linked ? root.filePath(QStringLiteral("elsewhere/") + file) : path;
    writeAll(real, "old\r\n");
    if (linked)
        QVERIFY(QFile::link(QStringLiteral("elsewhere/") + file, path)); // relative, as users make them
    const int mode = setup.startsWith(u"read-only") ? 0444 : setup == u"no bits" ? 0 : 0600;
    QVERIFY(::chmod(QFile::encodeName(real).constData(), mode_t(mode)) == 0);

    const QString failure = failureOf([&] {
        if (file == u"config.txt")
            WriteSettingsFile(path, QStringLiteral("A"), QStringLiteral("B"), 255, program + QStringLiteral("x"), true);
        else
            WriteNewFile(path, "free\r\n");
    });

    const bool refused = setup.startsWith(u"read-only") || setup == u"no bits";
    if (refused) {
        // Even for root, which the system itself would let write.
        QCOMPARE(failure, QStringLiteral("Cannot create file \"%1\". Permission denied").arg(path));
        QCOMPARE(readAll(real), QByteArray("old\r\n"));
    } else {
        QCOMPARE(failure, QString());
        QVERIFY(readAll(real) != QByteArray("old\r\n"));
    }
    QCOMPARE(modeOf(real), mode);
    QCOMPARE(QFileInfo(path).isSymLink(), linked);
    QCOMPARE(entriesOf(program), linked ? (QStringList{file, QStringLiteral("elsewhere")}) : QStringList{file});
    if (linked)
        QCOMPARE(entriesOf(root.filePath(QStringLiteral("elsewhere"))), QStringList{file});
}

void TestSaveFiles::temporaryNameIsOurs()
{
    // While a card is written, its temporary file lies in TEMP/ under our own name; nothing but the
    // card itself ever appears in the card folder.
    QTemporaryDir root;
    ResetAppState(root.path());
    App().TempDir = root.filePath(QStringLiteral("TEMP/"));
    QVERIFY(QDir().mkpath(App().TempDir));
    const QString files = root.filePath(QStringLiteral("FILES/"));
    QVERIFY(QDir().mkpath(files));
    const QString target = files + QStringLiteral("x.krt");
    NewFile file(target);
    file.write("abc", 3);
    QCOMPARE(entriesOf(files), QStringList());
    const QStringList during = entriesOf(App().TempDir);
    QCOMPARE(during.size(), 1);
    const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(QString::fromUtf16(TempFilePrefix) + OwnerIdentity::self().tag() + u'-') +
        QStringLiteral("[0-9a-f]{8}")));
    QVERIFY2(pattern.match(during.first()).hasMatch(), qPrintable(during.first()));
    // Another copy starting meanwhile finds it locked by its writer and leaves it.
    RemoveLeftoverTempFiles(root.path() + u'/', QString());
    QCOMPARE(entriesOf(App().TempDir), during);
    file.commit();
    QCOMPARE(entriesOf(files), QStringList{QStringLiteral("x.krt")});
    QCOMPARE(entriesOf(App().TempDir), QStringList());
    QCOMPARE(readAll(target), QByteArray("abc"));
}

void TestSaveFiles::acrossFileSystems()
{
    // TEMP/ on another file system than the card (a card folder mounted from elsewhere, a link to
    // a card on another disk): the card is still replaced whole, keeping its bits, and no
    // temporary file stays on either side.
    const QString shm = QStringLiteral("/dev/shm");
    QTemporaryDir root;
    struct stat a {
    }, b{};
    if (::stat(QFile::encodeName(shm).constData(), &a) != 0 ||
        ::stat(QFile::encodeName(root.path()).constData(), &b) != 0 || a.st_dev == b.st_dev)
        QSKIP("no second file system to try");
    QTemporaryDir temp(shm + QStringLiteral("/tst_savefiles-XXXXXX"));
    QVERIFY(temp.isValid());
    ResetAppState(root.path());
    App().TempDir = temp.path() + u'/';
    const QString target = root.filePath(QStringLiteral("k.krt"));
    writeAll(target, "old");
    QVERIFY(::chmod(QFile::encodeName(target).constData(), 0640) == 0);
    // On Windows only the read-only attribute is kept, and 0640 is no read-only file.
    const int mode = modeOf(target);
    WriteNewFile(target, "new card");
    QCOMPARE(readAll(target), QByteArray("new card"));
    QCOMPARE(modeOf(target), mode);
    QCOMPARE(entriesOf(root.path()), QStringList{QStringLiteral("k.krt")});
    QCOMPARE(entriesOf(temp.path()), QStringList());
}

void TestSaveFiles::leftoversRemoved()
{
#ifdef Q_OS_WIN
    QSKIP("needs a symbolic link and the Unix programs true and sleep");
#endif
    QTemporaryDir root;
    const QString program = root.path() + u'/';
    const QString temp = program + QStringLiteral("TEMP/");
    const QString configElsewhere = root.filePath(QStringLiteral("config elsewhere/"));
    const QString scratchElsewhere = root.filePath(QStringLiteral("old program/"));
    const QString untouched = root.filePath(QStringLiteral("not ours/"));
    writeAll(scratchElsewhere + QStringLiteral("$KartTemp.file"), "free\r\n");
    writeAll(configElsewhere + QStringLiteral("config.txt"),
             "A\r\nB\r\n0\r\n" + QFile::encodeName(scratchElsewhere) + "$KartTemp.file\r\n0\r\n");
    QVERIFY(QFile::link(configElsewhere + QStringLiteral("config.txt"), program + QStringLiteral("config.txt")));

    const qint64 dead = deadPid();
    QProcess running;
    running.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    QVERIFY(running.waitForStarted());
    const qint64 live = running.processId();
    const qint64 self = QCoreApplication::applicationPid();

    const QStringList ours = {program, temp, configElsewhere, scratchElsewhere};
    // Whether a file is still being written is told by the writer's lock, not by its process id.
    const QStringList removed = {leftoverName(dead),        leftoverName(self, 0x12345678), oldLeftoverName(dead),
                                 hostPidLeftoverName(dead), leftoverName(live, 0x11111111), oldLeftoverName(live)};
    const QStringList written = {leftoverName(live), hostPidLeftoverName(live)};
    const QStringList kept =
        written +
        QStringList{
            leftoverName(dead, 0x0badcafe, QStringLiteral("another%2dcomputer")), // whose ids mean nothing here
            QStringLiteral("x.krt.abc123"),              // what libzip would have left: a user's name too
            QStringLiteral(".kartoteka-tmp-notanumber"), // a user's file with our prefix
            leftoverName(dead) + QStringLiteral(".krt"), // longer than ours
            leftoverName(dead).toUpper(),                // another spelling
            QString::fromUtf16(TempFilePrefix) + QStringLiteral("12-0123456"), // too short
        };
    std::vector<KernelLock> writers;
    for (const QString& folder : ours + QStringList{untouched})
        for (const QString& name : removed + kept) {
            writeAll(folder + name, "x");
            if (written.contains(name)) {
                writers.emplace_back();
                QCOMPARE(writers.back().take(folder + name, false), KernelLock::State::Taken);
            }
        }
    // Only files: a folder of that name is not ours to remove.
    QVERIFY(QDir().mkpath(temp + leftoverName(dead, 0xfeedbeef)));

    RemoveLeftoverTempFiles(program, ScratchPathInSettings(program));
    running.kill();
    running.waitForFinished();

    for (const QString& folder : ours + QStringList{untouched}) {
        const QStringList left = entriesOf(folder);
        for (const QString& name : removed)
            QVERIFY2(left.contains(name) == (folder == untouched), qPrintable(folder + name));
        for (const QString& name : kept)
            QVERIFY2(left.contains(name), qPrintable(folder + name));
    }
    QVERIFY(QFileInfo(temp + leftoverName(dead, 0xfeedbeef)).isDir());
}

void TestSaveFiles::leftoversRemovedAtStartUp()
{
    AppFixture fx;
    const qint64 dead = deadPid();
    fx.writeFile(QStringLiteral("FILES/A.krt"), QByteArray());
    fx.writeFile(QStringLiteral("TEMP/") + leftoverName(dead), "a card as large as the card");
    fx.writeFile(QStringLiteral("TEMP/") + leftoverName(dead, 1), "a working file");
    fx.writeFile(leftoverName(dead), "settings");
    QVERIFY(fx.start());
    QCOMPARE(entriesOf(fx.path(QStringLiteral("TEMP"))), QStringList());
    QVERIFY(!QFileInfo::exists(fx.path(leftoverName(dead))));
    QCOMPARE(MainControl<FileListBox>("List")->count(), 1);
}

void TestSaveFiles::killedSaveLeavesOnlyOurLeftover()
{
    // A save killed part-way, as a power cut or the user's kill would do: the old card stays whole
    // and the only other file is our temporary one, which the next start removes.
#ifdef Q_OS_WIN
    QSKIP("the saving child is made with fork and checked with Info-ZIP's unzip");
#else
    QTemporaryDir root;
    ResetAppState(root.path());
    App().TempDir = App().ProgramDir + QStringLiteral("TEMP/");
    QVERIFY(QDir().mkpath(App().TempDir));
    QVERIFY(QDir().mkpath(App().ProgramDir + QStringLiteral("FILES/")));
    const QString name = QStringLiteral("k");
    QByteArray big(8 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char((i * 7919) ^ (i >> 9));
    writeAll(WorkingPicturePath(name), "BM" + big);
    writeAll(WorkingTablePath(name), "a=1\r\n");
    const QList<PackPair> pairs = {{WorkingTablePath(name), name + QStringLiteral(".tbl")},
                                   {WorkingPicturePath(name), name + QStringLiteral("1.bmp")}};
    const QString card = CardFilePath(name);
    PackCard(pairs, 2, card);

    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        for (;;) {
            try {
                PackCard(pairs, 9, card);
            } catch (...) {
                ::_exit(1);
            }
        }
    }
    const QString files = App().ProgramDir + QStringLiteral("FILES/");
    const QStringList working = entriesOf(App().TempDir);
    const QString ours = leftoverName(child).left(leftoverName(child).lastIndexOf(u'-') + 1);
    QElapsedTimer waited;
    waited.start();
    while (entriesOf(App().TempDir) == working && waited.elapsed() < 30000)
        QThread::msleep(1);
    QThread::msleep(20);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);

    QCOMPARE(entriesOf(files), QStringList{QStringLiteral("k.krt")});
    for (const QString& entry : entriesOf(App().TempDir))
        QVERIFY2(working.contains(entry) || entry.startsWith(ours), qPrintable(entry));
    // Whole: the card as it was or as the child saved it.
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-tq"), card});
    QVERIFY(unzip.waitForFinished());
    QCOMPARE(unzip.exitCode(), 0);

    RemoveLeftoverTempFiles(App().ProgramDir, ScratchPathInSettings(App().ProgramDir));
    QCOMPARE(entriesOf(App().TempDir), working);
#endif
}

void TestSaveFiles::readOnlyCardIsNotSaved()
{
    // Through the editor: the save's error box, nothing written, the changes still unsaved.
    AppFixture fx;
    QVERIFY(fx.start());
    {
        const QString work = fx.path(QStringLiteral("work/"));
        writeAll(work + QStringLiteral("A.tbl"), "a=1\r\n");
        PackCard({{work + QStringLiteral("A.tbl"), QStringLiteral("A.tbl")}}, 2,
                 fx.path(QStringLiteral("FILES/A.krt")));
    }
    Form1->ReadList();
    MainControl<FileListBox>("List")->setCurrentRow(0);
    guarded([] { Form1->ListDblClick(); });
    QCOMPARE(fx.dialogs.take(), QStringList());
    const QString card = fx.path(QStringLiteral("FILES/A.krt"));
    const QByteArray before = readAll(card);
    QVERIFY(::chmod(QFile::encodeName(card).constData(), 0444) == 0);
    MainControl<KeyValueGrid>("ListB")->setLines({QStringLiteral("a=2")});
    QVERIFY(App().Modified);

    fx.dialogs.expectError();
    guarded([] { Form1->SpeedButton3Click(); });

    QCOMPARE(fx.dialogs.take(),
             QStringList{QStringLiteral("error: Cannot create file \"%1\". Permission denied.").arg(card)});
    QCOMPARE(readAll(card), before);
    QCOMPARE(modeOf(card), 0444);
    QVERIFY(App().Modified);
    QCOMPARE(entriesOf(fx.path(QStringLiteral("FILES"))), QStringList{QStringLiteral("A.krt")});
}

QTEST_MAIN(TestSaveFiles)
#include "tst_savefiles.moc"

#include "app/AppError.h"
#include "app/AppState.h"
#include "cards/CardArchive.h"
#include "cards/CardName.h"
#include "cards/EndProcess.h"
#include "cards/NewFile.h"
#include "cards/PlatformFs.h"
#include "tests/support/TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <atomic>

class TestPlatformFs : public QObject {
    Q_OBJECT
private slots:
    void identityOfAFile();
    void replaceTakesThePlaceOfTheOldFile();
    void removeTreeNeverEntersALink();
    void makingAFolderThatIsThere();
    void cardListReadsRegularFilesOnly();
    void programFolderIsWrittenAsTheSystemWritesIt();
    void fileInTheProgramFolderIsWrittenBesideIt();
    void endingAtOnceWithWorkRunning();
};

void TestPlatformFs::identityOfAFile()
{
    QTemporaryDir root;
    const QString a = root.filePath(QStringLiteral("a.krt"));
    const QString b = root.filePath(QStringLiteral("b.krt"));
    writeAll(a, "12345");
    writeAll(b, "67");

    FileIdentity first;
    FileIdentity second;
    QVERIFY(fileIdentityOf(a, &first));
    QVERIFY(fileIdentityOf(b, &second));
    QCOMPARE(first.size, 5);
    // One file system: the same device; two files: two numbers.
    QCOMPARE(first.device, second.device);
    QVERIFY(first.inode != second.inode);
    QVERIFY(first.inode != 0);
    // The times are since 1970, as Qt counts them.
    const qint64 qtMs = QFileInfo(a).lastModified().toMSecsSinceEpoch();
    QVERIFY2(qAbs(first.modifiedNs / 1000000 - qtMs) <= 1, qPrintable(QString::number(first.modifiedNs)));
    QVERIFY(first.changedNs > 0);

    // A folder and nothing are no file.
    FileIdentity none;
    QVERIFY(!fileIdentityOf(root.path(), &none));
    QVERIFY(!fileIdentityOf(root.filePath(QStringLiteral("none")), &none));
}

void TestPlatformFs::replaceTakesThePlaceOfTheOldFile()
{
    QTemporaryDir root;
    const QString from = root.filePath(QStringLiteral("new"));
    const QString to = root.filePath(QStringLiteral("k.krt"));
    writeAll(from, "new");
    writeAll(to, "old");
    FileIdentity was;
    QVERIFY(fileIdentityOf(from, &was));

    bool crossDevice = true;
    QCOMPARE(moveOver(from, to, &crossDevice), QString());
    QVERIFY(!crossDevice);
    QCOMPARE(readAll(to), QByteArray("new"));
    QCOMPARE(entryKindOf(from), EntryKind::Missing);
    FileIdentity now;
    QVERIFY(fileIdentityOf(to, &now));
    QCOMPARE(now.inode, was.inode);

    // Nothing to move: the system's reason, and the target as it was.
    QVERIFY(!moveOver(from, to).isEmpty());
    QCOMPARE(readAll(to), QByteArray("new"));
}

// Another copy starting at the same moment may make the folder between a look for it and its
// making: one that is there counts as made; anything else there, or no parent, is the system's reason.
void TestPlatformFs::makingAFolderThatIsThere()
{
    QTemporaryDir root;
    const QString made = root.filePath(QStringLiteral("TEMP"));
    QCOMPARE(makeOneFolder(made), QString());
    QVERIFY(QFileInfo(made).isDir());
    QCOMPARE(makeOneFolder(made), QString());
    const QString file = root.filePath(QStringLiteral("soubor"));
    writeAll(file, "x");
    QVERIFY(!makeOneFolder(file).isEmpty());
    QVERIFY(QFileInfo(file).isFile());
    QVERIFY(!makeOneFolder(root.filePath(QStringLiteral("chybí/TEMP"))).isEmpty());
    // A link to a folder is not the folder.
    const QString link = root.filePath(QStringLiteral("odkaz"));
    if (!linkFolder(made, link))
        QSKIP("the system let this test make no link to a folder");
    QVERIFY(!makeOneFolder(link).isEmpty());
}

void TestPlatformFs::removeTreeNeverEntersALink()
{
    QTemporaryDir root;
    const QString outside = root.filePath(QStringLiteral("outside/"));
    const QString tree = root.filePath(QStringLiteral("tree"));
    writeAll(outside + QStringLiteral("keep.txt"), "keep");
    writeAll(tree + QStringLiteral("/a/b/c.txt"), "c");
    writeAll(tree + QStringLiteral("/read-only.txt"), "r");
    QVERIFY(QFile::setPermissions(tree + QStringLiteral("/read-only.txt"), QFile::ReadOwner));
    if (!linkFolder(root.filePath(QStringLiteral("outside")), tree + QStringLiteral("/a/link")))
        QSKIP("the system let this test make no link to a folder");
    QCOMPARE(entryKindOf(tree + QStringLiteral("/a/link")), EntryKind::Link);

    QVERIFY(removeTree(tree));

    QCOMPARE(entryKindOf(tree), EntryKind::Missing);
    QCOMPARE(readAll(outside + QStringLiteral("keep.txt")), QByteArray("keep"));
    // A missing tree is no failure.
    QVERIFY(removeTree(tree));
}

void TestPlatformFs::cardListReadsRegularFilesOnly()
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("FILES/"));
    writeAll(folder + QStringLiteral("Žluťoučký kůň.krt"), "1");
    writeAll(folder + QStringLiteral("UPPER.KRT"), "2");
    writeAll(folder + QStringLiteral(".krt"), "3");
    writeAll(folder + QStringLiteral("notes.txt"), "4");
    writeAll(folder + QStringLiteral("folder.krt/inner.krt"), "5");

    QStringList names;
    QString failure;
    forEachRegularFile(
        folder, QLatin1StringView(".krt"), [&](QStringView name) { names.append(name.toString()); }, &failure);
    names.sort();
    QCOMPARE(names,
             (QStringList{QStringLiteral(".krt"), QStringLiteral("UPPER.KRT"), QStringLiteral("Žluťoučký kůň.krt")}));
    QCOMPARE(failure, QString());

    // A missing folder gives no names and is no failure.
    names.clear();
    forEachRegularFile(
        root.filePath(QStringLiteral("none/")), QLatin1StringView(".krt"),
        [&](QStringView name) { names.append(name.toString()); }, &failure);
    QCOMPARE(names, QStringList());
    QCOMPARE(failure, QString());

    const QStringList prefixed = namesStartingWith(folder, QStringLiteral("Žluť"));
    QCOMPARE(prefixed, QStringList{QStringLiteral("Žluťoučký kůň.krt")});
}

void TestPlatformFs::programFolderIsWrittenAsTheSystemWritesIt()
{
    QTemporaryDir root;
    ResetAppState(root.path());
    const QString native = QDir::toNativeSeparators(root.path()) + QDir::separator();
    QCOMPARE(App().ProgramDir, native);
    // Given with its separator, in either form, it is the same folder.
    ResetAppState(root.path() + u'/');
    QCOMPARE(App().ProgramDir, native);
    ResetAppState(QDir::toNativeSeparators(root.path()) + QDir::separator());
    QCOMPARE(App().ProgramDir, native);
    // The names beside it follow as they are, and the card's name is what follows the last separator.
    QCOMPARE(CardNameOf(App().ProgramDir + QStringLiteral("FILES/Karta.krt")), QStringLiteral("Karta"));
    QCOMPARE(FileNamePart(App().ProgramDir + QStringLiteral("config.txt")), QStringLiteral("config.txt"));
}

void TestPlatformFs::fileInTheProgramFolderIsWrittenBesideIt()
{
    // No working folder yet (at start-up): the temporary file of config.txt lies beside it, even
    // where the program's folder is written with backslashes, and never in the current folder.
    QTemporaryDir root;
    QTemporaryDir elsewhere;
    ResetAppState(root.path());
    const QString before = QDir::currentPath();
    QDir::setCurrent(elsewhere.path());
    const QString config = App().ProgramDir + QStringLiteral("config.txt");
    const QString failure = failureOf([&] { WriteNewFile(config, "A\r\n"); });
    QDir::setCurrent(before);
    QCOMPARE(failure, QString());
    QCOMPARE(readAll(config), QByteArray("A\r\n"));
    QCOMPARE(entriesOf(root.path()), QStringList{QStringLiteral("config.txt")});
    QCOMPARE(entriesOf(elsewhere.path()), QStringList());
}

void TestPlatformFs::endingAtOnceWithWorkRunning()
{
    // The program's end comes while workers still run; nothing may wait for them or clean up
    // after them, and the exit code is 0.
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KT_END_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("working"));
}

namespace {

// The child of endingAtOnceWithWorkRunning: busy workers, then the end.
int runEndChild()
{
    std::atomic<int> started = 0;
    std::atomic<bool> stop = false;
    for (int i = 0; i < 2; ++i)
        QThreadPool::globalInstance()->start([&] {
            ++started;
            while (!stop)
                QThread::yieldCurrentThread();
        });
    while (started < 2)
        QThread::yieldCurrentThread();
    std::printf("working\n");
    EndProcess();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("KT_END_CHILD"))
        return runEndChild();
    TestPlatformFs test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_platformfs.moc"

#include "app/AppState.h"
#include "cards/WorkingFolder.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

class TestWorkingFolder : public QObject {
    Q_OBJECT
private slots:
    void removesFilesAndLinksKeepsFolders();
    void missingOrUnsetFolderIsNoError();
};

void TestWorkingFolder::removesFilesAndLinksKeepsFolders()
{
    QTemporaryDir root;
    const QString temp = root.filePath(QStringLiteral("TEMP/"));
    const QString outside = root.filePath(QStringLiteral("outside"));
    ResetAppState(root.path());
    App().TempDir = temp;

    writeAll(temp + QStringLiteral("Karta.tbl"), "a=1\r\n");
    writeAll(temp + QStringLiteral(".hidden"), "h");
    writeAll(temp + QStringLiteral("readonly.txt"), "r");
    QFile::setPermissions(temp + QStringLiteral("readonly.txt"), QFile::ReadOwner);
    writeAll(temp + QStringLiteral("sub/member.txt"), "stays");
    writeAll(outside + QStringLiteral("/target.txt"), "not mine");
#ifndef Q_OS_WIN
    // QFile::link makes a shortcut on Windows, an ordinary file there.
    QVERIFY(QFile::link(outside + QStringLiteral("/target.txt"), temp + QStringLiteral("fileLink")));
    QVERIFY(QFile::link(outside, temp + QStringLiteral("folderLink")));
    QVERIFY(QFile::link(root.filePath(QStringLiteral("gone")), temp + QStringLiteral("brokenLink")));
#endif

    ClearTempDir();

    QCOMPARE(entriesOf(temp), QStringList{QStringLiteral("sub")});
    QCOMPARE(entriesOf(temp + QStringLiteral("sub")), QStringList{QStringLiteral("member.txt")});
    QCOMPARE(entriesOf(outside), QStringList{QStringLiteral("target.txt")});
}

void TestWorkingFolder::missingOrUnsetFolderIsNoError()
{
    QTemporaryDir root;
    ResetAppState(root.path());
    App().TempDir = root.filePath(QStringLiteral("TEMP/"));
    ClearTempDir();
    // Clearing a missing folder must not create it.
    QVERIFY(!QFileInfo::exists(App().TempDir));

    // An unset working folder must not turn into the current folder.
    writeAll(root.filePath(QStringLiteral("cwd.txt")), "x");
    const QString before = QDir::currentPath();
    QDir::setCurrent(root.path());
    App().TempDir.clear();
    ClearTempDir();
    // Restored before the check, because a failing QVERIFY returns at once.
    QDir::setCurrent(before);
    QVERIFY(QFileInfo::exists(root.filePath(QStringLiteral("cwd.txt"))));
}

QTEST_GUILESS_MAIN(TestWorkingFolder)
#include "tst_workingfolder.moc"

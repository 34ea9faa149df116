// Whether the card file is still the one the editor holds, told from the file itself.
#include "app/AppState.h"
#include "cards/CardArchive.h"
#include "cards/CardStamp.h"
#include "cards/PlatformFs.h"
#include "cards/PlatformVolume.h"
#include "tests/support/TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

class TestCardStamp : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void bytesDecideWhereTheFolderIsNotLocal_data();
    void bytesDecideWhereTheFolderIsNotLocal();
    void stampIsOfTheFileWritten();

private:
    QTemporaryDir* m_root = nullptr;
    QString card(const QString& notes);
};

void TestCardStamp::init()
{
    m_root = new QTemporaryDir;
    ResetAppState(m_root->path());
    App().TempDir = m_root->filePath("TEMP/");
    QVERIFY(QDir().mkpath(App().TempDir));
    QVERIFY(QDir().mkpath(m_root->filePath("FILES")));
}

void TestCardStamp::cleanup()
{
    SetFolderIsLocalForTests(-1);
    delete m_root;
    m_root = nullptr;
}

// The card file of a card with these notes, its bytes.
QString TestCardStamp::card(const QString& notes)
{
    QTemporaryDir work;
    writeAll(work.filePath("K.txt"), notes.toLatin1());
    writeAll(work.filePath("K.tbl"), "a=1\r\n");
    const QString target = m_root->filePath("made.krt");
    PackCard({{work.filePath("K.tbl"), "K.tbl"}, {work.filePath("K.txt"), "K.txt"}}, 2, target);
    return target;
}

void TestCardStamp::bytesDecideWhereTheFolderIsNotLocal_data()
{
    QTest::addColumn<bool>("local");
    QTest::addColumn<int>("expected");
    // On a local folder the size, time and inode are believed; what another computer wrote
    // through a network file system shows under the old ones for seconds.
    QTest::newRow("local") << true << int(CardFileState::Unchanged);
    QTest::newRow("network") << false << int(CardFileState::Changed);
}

void TestCardStamp::bytesDecideWhereTheFolderIsNotLocal()
{
    QFETCH(bool, local);
    QFETCH(int, expected);
    SetFolderIsLocalForTests(local ? 1 : 0);
    const QString path = m_root->filePath("FILES/K.krt");
    QVERIFY(QFile::rename(card("first"), path));
    const CardStamp stamp = StampCardFile(path, CardContentDigest(path));
    QVERIFY(!stamp.hash.isEmpty());

    // The other side's card, of the same size, in the same file, under the same time: as the
    // network file system shows it.
    const QByteArray other = readAll(card("other"));
    QCOMPARE(other.size(), stamp.size);
    // The time as the stamp keeps it, in milliseconds, set back the way every system allows.
    const QDateTime modified = QFileInfo(path).lastModified();
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QCOMPARE(file.write(other), other.size());
        QVERIFY(file.flush());
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }

    QCOMPARE(int(CheckCardFile(stamp)), expected);
}

void TestCardStamp::stampIsOfTheFileWritten()
{
    // Another side's rename lands right after this program's save, before the stamp is taken: the
    // stamp is of the file the save wrote, so the other side's file shows as a change.
    const QString path = m_root->filePath("FILES/K.krt");
    const QString theirs = card("theirs");
    QTemporaryDir work;
    writeAll(work.filePath("K.txt"), "mine");
    writeAll(work.filePath("K.tbl"), "a=1\r\n");
    PackCard({{work.filePath("K.tbl"), "K.tbl"}, {work.filePath("K.txt"), "K.txt"}}, 2, path);
    // Over the file that is there, as a sync tool renames: the C library's rename refuses that on Windows.
    QCOMPARE(moveOver(theirs, path), QString());

    CardStamp stamp = IdentifyWrittenCardFile(path);
    stamp.content = WorkingContentDigest(work.filePath("K.tbl"), work.filePath("K.txt"), work.filePath("K1.bmp"));
    HashCardFile(stamp);
    QCOMPARE(int(CheckCardFile(stamp)), int(CardFileState::Changed));
}

QTEST_GUILESS_MAIN(TestCardStamp)
#include "tst_cardstamp.moc"

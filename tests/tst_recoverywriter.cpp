// The recovery writer's queue: newer states replace older ones that have not begun, but never
// take the place of something posted between them.
#include "cards/RecoveryCopy.h"
#include "cards/RecoveryWriter.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

RecoveryState stateOf(const QString& table, const QString& picture = {})
{
    RecoveryState s;
    s.cardFile = QStringLiteral("Karta.krt");
    s.time = QDateTime::currentDateTimeUtc();
    s.tableLines = {table};
    s.workingPicture = picture;
    s.pictureVersion = picture.isEmpty() ? 0 : 1;
    return s;
}

} // namespace

class TestRecoveryWriter : public QObject {
    Q_OBJECT
private slots:
    void stateAfterAdoptionIsWrittenAfterIt();
};

void TestRecoveryWriter::stateAfterAdoptionIsWrittenAfterIt()
{
    QTemporaryDir root;
    const QString recovery = root.filePath(QStringLiteral("RECOVERY/"));
    // A copy left by an earlier run.
    {
        RecoveryWriter earlier(recovery);
        earlier.write(stateOf(QStringLiteral("n=old")));
        earlier.finish();
    }
    LeftoverScan scan = FindLeftoverCopies(recovery);
    QCOMPARE(scan.copies.size(), size_t(1));
    const QString leftover = scan.copies.front().folder;

    // The writer is held in its first task, reading a picture from a pipe, while the rest is posted.
    const QString pipe = root.filePath(QStringLiteral("picture.bmp"));
    QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
    RecoveryWriter writer(recovery);
    writer.write(stateOf(QStringLiteral("n=0"), pipe));
    // The pipe opens for writing only once the task has it open for reading.
    int fd = -1;
    QVERIFY(QTest::qWaitFor([&] {
        fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        return fd >= 0;
    }));
    writer.write(stateOf(QStringLiteral("n=1")));
    writer.adopt(std::move(scan.copies.front()), 0);
    writer.write(stateOf(QStringLiteral("n=2")));
    QVERIFY(::write(fd, "BM", 2) == 2);
    ::close(fd);
    writer.waitIdle();

    QCOMPARE(writer.copyFolder(), leftover);
    LeftoverCopy copy;
    copy.folder = leftover;
    ReadCopyFolder(copy);
    QCOMPARE(copy.table, QByteArray("n=2\r\n"));
    writer.remove();
    writer.finish();
}

QTEST_GUILESS_MAIN(TestRecoveryWriter)
#include "tst_recoverywriter.moc"

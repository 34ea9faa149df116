// Cards made to hurt: over a limit, or named to get in another card's way. Opened through the
// main window, as the user meets them.
#include "app/AppError.h"
#include "app/AppState.h"
#include "cards/Picture.h"
#include "editor/KeyValueGrid.h"
#include "editor/NotesEdit.h"
#include "editor/Unit1.h"
#include "tests/support/AppFixture.h"
#include "tests/support/MainWindow.h"
#include "tests/support/RawZip.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

namespace {

void open(const QString& file)
{
    const int row = MainControl<FileListBox>("List")->findItem(file);
    QVERIFY(row >= 0);
    MainControl<FileListBox>("List")->setCurrentRow(row);
    guarded([] { Form1->ListDblClick(); });
}

QByteArray member(const AppFixture& fx, const QString& file, const QString& name)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), fx.path(QStringLiteral("FILES/") + file), name});
    unzip.waitForFinished();
    return unzip.readAllStandardOutput();
}

// Every file and folder under the program folder, with the bytes of each file.
QMap<QString, QByteArray> everything(const QString& folder)
{
    QMap<QString, QByteArray> all;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        all.insert(QDir(folder).relativeFilePath(path), f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("/"));
    }
    return all;
}

} // namespace

class TestHostileCards : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void cardOverALimitIsRefused_data();
    void cardOverALimitIsRefused();
    void noCardBreaksAnother_data();
    void noCardBreaksAnother();

private:
    std::unique_ptr<AppFixture> m_fx;
};

void TestHostileCards::init()
{
    m_fx = std::make_unique<AppFixture>();
}

void TestHostileCards::cleanup()
{
    // The fixture goes first, so that a failed check leaves nothing behind for the next test.
    const QStringList unexpected = m_fx->dialogs.unexpected();
    m_fx.reset();
    QCOMPARE(unexpected, QStringList());
}

void TestHostileCards::cardOverALimitIsRefused_data()
{
    QTest::addColumn<QByteArray>("card");
    QTest::addColumn<QString>("reason");
    const qint64 mb = 1024 * 1024;
    // A 1 MB card whose table unpacks to 100 MiB of line feeds, as its header says.
    QTest::newRow("table bytes") << buildZip({{"Zlá.tbl", "\n", 0, 0100644u << 16, -1, 100 * mb}})
                                 << QStringLiteral("Member \"Zlá.tbl\" is larger than 64 MB");
    QTest::newRow("table rows") << buildZip({{"Zlá.tbl", QByteArray(1000001, '\n')}})
                                << QStringLiteral("Member \"Zlá.tbl\" has more than 1000000 rows");
    QTest::newRow("notes") << buildZip({{"Zlá.txt", "a\n", 0, 0100644u << 16, -1, 1024 * mb}})
                           << QStringLiteral("Member \"Zlá.txt\" is larger than 16 MB");
    QTest::newRow("notes lines") << buildZip({{"Zlá.txt", QByteArray(300000, '\n')}})
                                 << QStringLiteral("Member \"Zlá.txt\" has more than 262144 lines");
    QTest::newRow("a table row too long")
        << buildZip({{"Zlá.tbl", "a=" + QByteArray(100000, 'x')}})
        << QStringLiteral("Member \"Zlá.tbl\" has a row longer than 65536 characters");
    QTest::newRow("picture")
        << buildZip({{"Zlá1.bmp", "BM", 0, 0100644u << 16, -1, 300 * mb}})
        << QStringLiteral("Member \"Zlá1.bmp\" is larger than %1 MB").arg(PictureByteCapacity() >> 20);
    QTest::newRow("many members") << endRecords(5000000, 46 * 5000000ull)
                                  << QStringLiteral("It lists more members than a card may hold");
}

void TestHostileCards::cardOverALimitIsRefused()
{
    QFETCH(QByteArray, card);
    QFETCH(QString, reason);
    m_fx->writeFile(QStringLiteral("FILES/A.krt"), buildZip({{"A.tbl", "a=1\r\n"}, {"A.txt", "poznámky"}}));
    m_fx->writeFile(QStringLiteral("FILES/Zlá.krt"), card);
    QVERIFY(m_fx->start());
    open(QStringLiteral("A.krt"));
    MainControl<KeyValueGrid>("ListB")->setLines({QStringLiteral("a=edited")});
    App().Modified = false; // left without a question
    const QMap<QString, QByteArray> before = everything(m_fx->path(QStringLiteral("FILES")));

    m_fx->dialogs.expectError();
    open(QStringLiteral("Zlá.krt"));

    const QString path = m_fx->path(QStringLiteral("FILES/Zlá.krt"));
    QCOMPARE(m_fx->dialogs.take(),
             QStringList{QStringLiteral("error: Cannot open file \"%1\". %2.").arg(path, reason)});
    // As after any card that cannot be unpacked: the editor is emptied and closed.
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->lines(), QStringList());
    QVERIFY(!MainControl<KeyValueGrid>("ListB")->isVisibleTo(Form1));
    QVERIFY(!MainControl<QFrame>("Panel3")->isEnabled());
    QVERIFY(!App().Modified);
    QCOMPARE(everything(m_fx->path(QStringLiteral("FILES"))), before);
    // The program goes on: the next card opens.
    open(QStringLiteral("A.krt"));
    QCOMPARE(m_fx->dialogs.take(), QStringList());
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->lines(), QStringList{QStringLiteral("a=1")});
}

void TestHostileCards::noCardBreaksAnother_data()
{
    QTest::addColumn<QList<RawMember>>("hostile");
    QTest::addColumn<QString>("leftover"); // a folder an older version left in TEMP/
    QTest::newRow("members inside folders named like its working files")
        << QList<RawMember>{{"Jina.tbl/x", "x"}, {"Jina.txt/y", "y"}, {"Jina1.bmp/z", "z"}} << QString();
    QTest::newRow("its working files as folder entries")
        << QList<RawMember>{{"Jina.tbl/", "", 0, 040755u << 16}, {"Jina.txt/", "", 0, 040755u << 16}} << QString();
    QTest::newRow("its members under their own names")
        << QList<RawMember>{{"Jina.tbl", "zlo=1\r\n"}, {"Jina.txt", "cizí"}} << QString();
    QTest::newRow("a folder left by an older version") << QList<RawMember>{} << QStringLiteral("TEMP/Jina.tbl/x");
}

void TestHostileCards::noCardBreaksAnother()
{
    QFETCH(QList<RawMember>, hostile);
    QFETCH(QString, leftover);
    m_fx->writeFile(QStringLiteral("FILES/Jina.krt"), buildZip({{"Jina.tbl", "k=v\r\n"}, {"Jina.txt", "moje"}}));
    m_fx->writeFile(QStringLiteral("FILES/Zlá.krt"), buildZip(hostile));
    if (!leftover.isEmpty())
        m_fx->writeFile(leftover, "left");
    QVERIFY(m_fx->start());

    open(QStringLiteral("Zlá.krt"));
    open(QStringLiteral("Jina.krt"));
    QCOMPARE(m_fx->dialogs.take(), QStringList());
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->lines(), QStringList{QStringLiteral("k=v")});
    QCOMPARE(MainControl<NotesEdit>("Memo1")->text(), QStringLiteral("moje"));

    MainControl<KeyValueGrid>("ListB")->setLines({QStringLiteral("k=saved")});
    guarded([] { Form1->SpeedButton3Click(); });
    QCOMPARE(m_fx->dialogs.take(), QStringList());
    QVERIFY(!App().Modified);
    QCOMPARE(member(*m_fx, QStringLiteral("Jina.krt"), QStringLiteral("Jina.tbl")), QByteArray("k=saved\r\n"));
    QCOMPARE(member(*m_fx, QStringLiteral("Jina.krt"), QStringLiteral("Jina.txt")), QByteArray("moje"));
}

QTEST_MAIN(TestHostileCards)
#include "tst_hostilecards.moc"

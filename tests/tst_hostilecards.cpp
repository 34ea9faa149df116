// Cards made to hurt: over a limit, or named to get in another card's way. Opened through the
// main window, as the user meets them.
#include "app/AppError.h"
#include "app/AppState.h"
#include "cards/CardDocument.h"
#include "cards/Picture.h"
#include "cards/PlatformFs.h"
#include "editor/KeyValueGrid.h"
#include "editor/NotesEdit.h"
#include "editor/Unit1.h"
#include "tests/support/AppFixture.h"
#include "tests/support/MainWindow.h"
#include "tests/support/RawZip.h"
#include "tests/support/TestFiles.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLabel>
#include <QtTest>

#include <zip.h>

namespace {

// Opens specially built archives through the card list of the running main window and checks the
// dialogs, the editor and the files on disk. The tests write their cards into FILES/ before
// start(), then open() selects a row by file name and runs the double-click handler inside
// guarded(), so that a failure reaches the scripted dialogs. Snapshots from everything() show
// whether opening or saving one card touched another. A QVERIFY that fails inside open() returns
// only from open(): the test is marked as failed, but its caller goes on.
void open(const QString& file)
{
    const int row = MainControl<FileListBox>("List")->findItem(file);
    QVERIFY(row >= 0);
    MainControl<FileListBox>("List")->setCurrentRow(row);
    guarded([] { Form1->ListDblClick(); });
}

QByteArray member(const AppFixture& fx, const QString& file, const QString& name)
{
    return CardMember(fx.path(QStringLiteral("FILES/") + file), name);
}

// A member read back by its exact name, with libzip: unzip would take the name for a pattern.
QByteArray zipMember(const QString& path, const QString& name)
{
    // Failures come back as marker texts instead of ending the test here, so the caller's QCOMPARE
    // prints which step went wrong.
    int error = 0;
    zip_t* archive = zip_open(libraryPath(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return "<not a ZIP archive>";
    QByteArray data = "<missing>";
    zip_stat_t st;
    // Flags of 0 ask libzip for an exact, case-sensitive match. If there is none, data keeps
    // "<missing>".
    if (zip_stat(archive, name.toUtf8().constData(), 0, &st) == 0) {
        data = QByteArray(qsizetype(st.size), '\0');
        zip_file_t* file = zip_fopen_index(archive, st.index, 0);
        // A short read counts as a failure, as does the -1 of a read error. An empty member
        // passes, with 0 bytes wanted and 0 read.
        if (!file || zip_fread(file, data.data(), st.size) != zip_int64_t(st.size))
            data = "<unreadable>";
        if (file)
            zip_fclose(file);
    }
    zip_close(archive);
    return data;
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
        // Keys are relative to the folder. A folder cannot be opened as a file and gets "/" as its
        // content, so even an empty folder that appears or vanishes changes the map.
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
    void nameWithColonOrBackslashIsItsOwn_data();
    void nameWithColonOrBackslashIsItsOwn();

private:
    // Made anew by init() for each data row, since QtTest runs init() and cleanup() around every
    // row. No card or working file carries over.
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
    // One row over the limit, in about 1 MB of data, so the row count is what refuses it and not
    // the 64 MB limit on bytes.
    QTest::newRow("table rows") << buildZip({{"Zlá.tbl", QByteArray(1000001, '\n')}})
                                << QStringLiteral("Member \"Zlá.tbl\" has more than 1000000 rows");
    // The member holds two bytes but declares 1024 MB, so the declared size has to be enough for
    // the refusal. The mode 0100644 in the upper 16 bits marks a regular file.
    QTest::newRow("notes") << buildZip({{"Zlá.txt", "a\n", 0, 0100644u << 16, -1, 1024 * mb}})
                           << QStringLiteral("Member \"Zlá.txt\" is larger than 16 MB");
    // 300000 bytes are far below 16 MB, but 300000 line feeds exceed 262144 lines.
    QTest::newRow("notes lines") << buildZip({{"Zlá.txt", QByteArray(300000, '\n')}})
                                 << QStringLiteral("Member \"Zlá.txt\" has more than 262144 lines");
    // A single row of 2 + 100000 = 100002 characters, which stays within both the byte and the row
    // limits.
    QTest::newRow("a table row too long")
        << buildZip({{"Zlá.tbl", "a=" + QByteArray(100000, 'x')}})
        << QStringLiteral("Member \"Zlá.tbl\" has a row longer than 65536 characters");
    // The limit in the message is computed from PictureByteCapacity(), with the shift by 20
    // turning bytes into MB. The row works only while that capacity is below 300 MB.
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
    // Makes the editor differ from the a=1 on disk, so that the last check can tell a fresh
    // reading from leftover content.
    MainControl<KeyValueGrid>("ListB")->setLines({QStringLiteral("a=edited")});
    Form1->Document().clearModified(); // left without a question
    const QMap<QString, QByteArray> before = everything(m_fx->path(QStringLiteral("FILES")));

    // Has to come before open(), as the error box is asked for while the handler runs.
    m_fx->dialogs.expectError();
    open(QStringLiteral("Zlá.krt"));

    const QString path = m_fx->path(QStringLiteral("FILES/Zlá.krt"));
    // arg() with both texts at once fills them in a single pass, so a "%2" inside the path would
    // not be replaced.
    QCOMPARE(m_fx->dialogs.take(),
             QStringList{QStringLiteral("error: Cannot open file \"%1\". %2.").arg(path, reason)});
    // As after any card that cannot be unpacked: the editor is emptied and closed.
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->lines(), QStringList());
    // isVisibleTo() asks whether the grid would show along with Form1, so the result does not
    // depend on the window being on screen.
    QVERIFY(!MainControl<KeyValueGrid>("ListB")->isVisibleTo(Form1));
    QVERIFY(!MainControl<QFrame>("Panel3")->isEnabled());
    QVERIFY(!App().Modified);
    // The refused card itself is in this comparison: it must be neither deleted nor rewritten.
    QCOMPARE(everything(m_fx->path(QStringLiteral("FILES"))), before);
    // The program goes on: the next card opens.
    open(QStringLiteral("A.krt"));
    QCOMPARE(m_fx->dialogs.take(), QStringList());
    // a=1, not a=edited: the card was read from its archive again.
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->lines(), QStringList{QStringLiteral("a=1")});
}

void TestHostileCards::noCardBreaksAnother_data()
{
    QTest::addColumn<QList<RawMember>>("hostile");
    QTest::addColumn<QString>("leftover"); // a folder an older version left in TEMP/
    // Unpacked by path, "Jina.tbl/x" would create a folder Jina.tbl just where the card Jina needs
    // a file of that name.
    QTest::newRow("members inside folders named like its working files")
        << QList<RawMember>{{"Jina.tbl/x", "x"}, {"Jina.txt/y", "y"}, {"Jina1.bmp/z", "z"}} << QString();
    // The closing "/" and the mode 040755 make these entries folders.
    QTest::newRow("its working files as folder entries")
        << QList<RawMember>{{"Jina.tbl/", "", 0, 040755u << 16}, {"Jina.txt/", "", 0, 040755u << 16}} << QString();
    // Here the names are valid files with foreign content, so a mix-up would show zlo=1 instead of
    // k=v.
    QTest::newRow("its members under their own names")
        << QList<RawMember>{{"Jina.tbl", "zlo=1\r\n"}, {"Jina.txt", "cizí"}} << QString();
    // The hostile card is an empty archive; the obstacle is the file x, which makes TEMP/Jina.tbl
    // a folder before the program starts.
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

    // Opened first, so that whatever it leaves behind is already there when Jina is opened.
    open(QStringLiteral("Zlá.krt"));
    open(QStringLiteral("Jina.krt"));
    QCOMPARE(m_fx->dialogs.take(), QStringList());
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->lines(), QStringList{QStringLiteral("k=v")});
    QCOMPARE(MainControl<NotesEdit>("Memo1")->text(), QStringLiteral("moje"));

    MainControl<KeyValueGrid>("ListB")->setLines({QStringLiteral("k=saved")});
    // Saving is tried as well, because a correct display would not prove that the right content
    // goes back into Jina.krt.
    guarded([] { Form1->SpeedButton3Click(); });
    QCOMPARE(m_fx->dialogs.take(), QStringList());
    QVERIFY(!App().Modified);
    QCOMPARE(member(*m_fx, QStringLiteral("Jina.krt"), QStringLiteral("Jina.tbl")), QByteArray("k=saved\r\n"));
    // The notes were not edited, yet they must survive the save of the changed table.
    QCOMPARE(member(*m_fx, QStringLiteral("Jina.krt"), QStringLiteral("Jina.txt")), QByteArray("moje"));
}

void TestHostileCards::nameWithColonOrBackslashIsItsOwn_data()
{
    // Each name ends in "b": a cut at a ":" or a "\\" would make it the card b.
    QTest::addColumn<QString>("name");
    QTest::newRow("colon") << QStringLiteral("a:b");
    // Cut at its first colon this gives "a:b", the name in the row above; cut at its last it gives
    // "b".
    QTest::newRow("two colons") << QStringLiteral("x:a:b");
    // In Windows notation this means b in the current folder of drive C.
    QTest::newRow("drive letter") << QStringLiteral("C:b");
    QTest::newRow("backslash") << QStringLiteral("a\\b");
    QTest::newRow("both") << QStringLiteral("C:\\FILES\\b");
}

void TestHostileCards::nameWithColonOrBackslashIsItsOwn()
{
    QFETCH(QString, name);
#ifdef Q_OS_WIN
    QSKIP("no file name holds \":\" or \"\\\" on Windows");
#endif
    // Only card b gets a picture. Its unequal sides, 3 by 2, let the last check recognise it by
    // size.
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(image.save(&buffer, "BMP"));
    m_fx->writeFile(QStringLiteral("FILES/b.krt"),
                    buildZip({{"b.tbl", "k=b\r\n"}, {"b.txt", "notes b"}, {"b1.bmp", bmp}}));
    const QByteArray n = name.toUtf8();
    // The members carry the full name of the card, and their content differs from b's in both
    // table and notes, so either one read from the wrong card would show.
    m_fx->writeFile(QStringLiteral("FILES/") + name + QStringLiteral(".krt"),
                    buildZip({{n + ".tbl", "k=own\r\n"}, {n + ".txt", "own"}}));
    QVERIFY(m_fx->start());
    const QMap<QString, QByteArray> before = everything(m_fx->path(QStringLiteral("FILES")));

    open(name + QStringLiteral(".krt"));
    QCOMPARE(m_fx->dialogs.take(), QStringList());
    QCOMPARE(Form1->windowTitle(), QStringLiteral("Pernivak Kartotéka - ") + name);
    QCOMPARE(App().CardName, name);
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->lines(), QStringList{QStringLiteral("k=own")});
    QCOMPARE(MainControl<NotesEdit>("Memo1")->text(), QStringLiteral("own"));

    MainControl<NotesEdit>("Memo1")->setText(QStringLiteral("typed"));
    // Sent as a key press to the notes, so the save takes the route of the keyboard and not a
    // direct call of a handler.
    QTest::keyClick(MainControl<NotesEdit>("Memo1"), Qt::Key_F2);
    QCOMPARE(m_fx->dialogs.take(), QStringList());
    QVERIFY(!App().Modified);

    const QString file = name + QStringLiteral(".krt");
    const QString path = m_fx->path(QStringLiteral("FILES/") + file);
    // The table was not edited and has to come through the save unchanged, under its full name.
    QCOMPARE(zipMember(path, name + QStringLiteral(".tbl")), QByteArray("k=own\r\n"));
    QCOMPARE(zipMember(path, name + QStringLiteral(".txt")), QByteArray("typed"));
    // The card b is as it was, and none of its working files was made.
    const QMap<QString, QByteArray> after = everything(m_fx->path(QStringLiteral("FILES")));
    // Only b's bytes are compared, as the saved card has rightly changed. The comparison of keys
    // then shows that no file was added or lost in FILES/.
    QCOMPARE(after.value(QStringLiteral("b.krt")), before.value(QStringLiteral("b.krt")));
    QCOMPARE(after.keys(), before.keys());
    // A name cut down to "b" while unpacking or saving would leave one of these in TEMP/.
    for (const QString& working : {QStringLiteral("b.tbl"), QStringLiteral("b.txt"), QStringLiteral("b1.bmp")})
        QVERIFY2(!QFileInfo::exists(m_fx->path(QStringLiteral("TEMP/") + working)), qPrintable(working));

    // Opening b afterwards shows b's own content.
    open(QStringLiteral("b.krt"));
    QCOMPARE(m_fx->dialogs.take(), QStringList());
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->lines(), QStringList{QStringLiteral("k=b")});
    QCOMPARE(MainControl<NotesEdit>("Memo1")->text(), QStringLiteral("notes b"));
    QCOMPARE(MainControl<QLabel>("Image1")->pixmap().size(), QSize(3, 2));
}

// Real widgets are created here, so the tests need the full application object that QTEST_MAIN
// sets up.
QTEST_MAIN(TestHostileCards)
#include "tst_hostilecards.moc"

/*
 * Drives WriteCard, ReadCard, UnpackCard and moveIfAbsent on real folders under a temporary
 * directory and judges them by what lies on disk afterwards. Most tests build a Place, which
 * resets the shared application state, so the state has to be set up again before the code under
 * test runs. The refusal tests take a snapshot of the folder with filesOf before the call and
 * compare it after, so a stray temporary file fails them just as a damaged card does. Expected
 * errors are compared as text, through failureOf or a caught CardExists.
 */
#include "app/AppError.h"
#include "app/AppState.h"
#include "cards/CardArchive.h"
#include "cards/CardName.h"
#include "cards/CardWriter.h"
#include "cards/NotesText.h"
#include "cards/Picture.h"
#include "cards/PlatformFs.h"
#include "cards/TableText.h"
#include "tests/support/RawZip.h"
#include "tests/support/TestFiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <vector>

#include <sys/stat.h>
#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>
#endif

namespace {

using Files = QMap<QString, QByteArray>; // name -> bytes; a link as "name -> link"

// Every entry of the folder, hidden ones too, with the bytes of each file.
Files filesOf(const QString& folder)
{
    // The map sorts by name, so keys() can be compared with a literal list whatever order the file
    // system lists entries in.
    Files files;
    const QDir dir(folder);
    // QDir::System is needed for links that lead nowhere: without it Qt leaves them out of the
    // listing, and a replaced or removed dangling link would go unnoticed.
    for (const QFileInfo& info :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // The link check comes first because isDir() and reading the file both follow links; a
        // link to a card would otherwise look the same as a copy of it.
        if (info.isSymLink())
            files.insert(info.fileName() + QStringLiteral(" -> link"), {});
        else if (info.isDir())
            files.insert(info.fileName() + u'/', {});
        else
            files.insert(info.fileName(), readAll(info.filePath()));
    }
    return files;
}

// A program folder with FILES/ and TEMP/; the application state points at it only when asked, as
// the window thread's would.
struct Place {
    // Owns the folder on disk: it is deleted with the Place, so paths taken from it must not be
    // used after that.
    QTemporaryDir root;
    QString files;
    QString temp;
    // The state is reset in either case; the flag decides only whether TempDir is set to this TEMP
    // folder. Tests that pass false go on to reset the state to an empty root.
    explicit Place(bool appState = true)
    {
        ResetAppState(root.path());
        // The slash at the end matters, since card() puts the name straight after it: "k" gives
        // FILES/k.krt.
        files = root.filePath(QStringLiteral("FILES/"));
        temp = root.filePath(QStringLiteral("TEMP/"));
        QDir().mkpath(files);
        QDir().mkpath(temp);
        if (appState)
            App().TempDir = temp;
    }
    QString card(const QString& name) const { return files + name + QString::fromUtf16(CardSuffix); }
};

// A small real BMP made in memory by Qt's own image writer, so the picture bytes are valid and no
// fixture file is needed.
QByteArray bitmap()
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

QByteArray unzipped(const QString& card, const QString& member)
{
    return CardMember(card, member);
}

QStringList unzipNames(const QString& card)
{
    return CardMemberNames(card);
}

// Letters outside ASCII and a space, used as a card name, so they reach both the file name on disk
// and the member names inside the archive.
const QString Czech = QStringLiteral("Žluťoučký kůň");

} // namespace

// QTest carries column values in a QVariant, which has to know the type. The macro must stand
// outside the anonymous namespace.
Q_DECLARE_METATYPE(CardContent)

class TestCardWriter : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void replacesAndDropsOldPicture();
    void createNewRefusesWhatIsThere_data();
    void createNewRefusesWhatIsThere();
    void createNewMakesTheCard();
    void exclusiveMoveNeverReplaces_data();
    void exclusiveMoveNeverReplaces();
    void replaceIsRefused_data();
    void replaceIsRefused();
    void linkIsWrittenThrough();
    void temporaryFileLiesBesideTarget();
    void worksOffTheWindowThread();
    void threadsThatWriteEndCleanly();
    void readRefusesAsUnpackDoes_data();
    void readRefusesAsUnpackDoes();
};

void TestCardWriter::roundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<CardContent>("content");
    // The rows include one with no "=" and one that is nothing but "="; both must come back as
    // they were, not split, dropped or completed.
    QTest::newRow("table, notes and picture")
        << Czech
        << CardContent{{QStringLiteral("klíč=hodnota"), QStringLiteral("="), QStringLiteral("bez rovnítka")},
                       QStringLiteral("První řádek\r\n\r\ntřetí"),
                       bitmap()};
    QTest::newRow("no picture") << QStringLiteral("k")
                                << CardContent{{QStringLiteral("a=1")}, QStringLiteral("poznámka"), QByteArray()};
    // A card with nothing in it still gets its .tbl and .txt members; roundTrip expects both
    // whatever the content.
    QTest::newRow("empty card") << QStringLiteral("prázdná") << CardContent{};
}

// Checks one written card in three ways: the raw members against the formatters, ReadCard in
// memory, and UnpackCard through the working files. A mistake shared by writer and reader would
// still show in the first.
void TestCardWriter::roundTrip()
{
    QFETCH(QString, name);
    QFETCH(CardContent, content);
    Place place;
    const QString card = place.card(name);

    WriteCard(place.files, name, content);

    // The lists are compared in order, so the table must come first, then the notes, then the
    // picture if there is one.
    QStringList members{name + QStringLiteral(".tbl"), name + QStringLiteral(".txt")};
    if (!content.picture.isEmpty())
        members.append(name + QStringLiteral("1.bmp"));
    QCOMPARE(unzipNames(card), members);
    QCOMPARE(unzipped(card, name + QStringLiteral(".tbl")), FormatTable(content.table));
    QCOMPARE(unzipped(card, name + QStringLiteral(".txt")), FormatNotes(content.notes));
    if (!content.picture.isEmpty())
        QCOMPARE(unzipped(card, name + QStringLiteral("1.bmp")), content.picture);

    const CardContent read = ReadCard(card);
    QCOMPARE(read.table, content.table);
    QCOMPARE(read.notes, content.notes);
    QCOMPARE(read.picture, content.picture);

    // The Working...Path functions take only the card name, so the folder comes from the
    // application state. That is why this test needs a Place that sets TempDir to the folder
    // unpacked into.
    UnpackCard(card, place.temp);
    QCOMPARE(ReadTableFile(WorkingTablePath(name)), content.table);
    QCOMPARE(ReadNotesFile(WorkingNotesPath(name)), content.notes);
    QCOMPARE(QFileInfo::exists(WorkingPicturePath(name)), !content.picture.isEmpty());
    // The card is the sole entry left in FILES, hidden ones included, so the temporary file of the
    // write is gone.
    QCOMPARE(filesOf(place.files).keys(), QStringList{name + QStringLiteral(".krt")});
}

// The second write must replace the whole archive. Updating members in place would leave the old
// 1.bmp behind, and the card would show a picture its content no longer has.
void TestCardWriter::replacesAndDropsOldPicture()
{
    Place place;
    WriteCard(place.files, QStringLiteral("k"), {{QStringLiteral("a=1")}, QStringLiteral("staré"), bitmap()});
    WriteCard(place.files, QStringLiteral("k"), {{QStringLiteral("a=2")}, QStringLiteral("nové"), QByteArray()});
    const CardContent read = ReadCard(place.card(QStringLiteral("k")));
    QCOMPARE(read.table, QStringList{QStringLiteral("a=2")});
    QCOMPARE(read.notes, QStringLiteral("nové"));
    QVERIFY(read.picture.isEmpty());
    QCOMPARE(filesOf(place.files).keys(), QStringList{QStringLiteral("k.krt")});
}

void TestCardWriter::createNewRefusesWhatIsThere_data()
{
    QTest::addColumn<QString>("present"); // what lies in FILES/ before the write
    QTest::addColumn<bool>("link");       // a dangling link of that name instead of a file
    QTest::newRow("the same name") << QStringLiteral("karta.krt") << false;
    // On a file system that tells letter case apart, karta.krt and KARTA.krt could lie side by
    // side. The write must still refuse, so asking whether the exact target path exists is not
    // enough.
    QTest::newRow("in another letter case") << QStringLiteral("KARTA.krt") << false;
    QTest::newRow("suffix in another letter case") << QStringLiteral("Karta.KRT") << false;
    // An existence check that follows links calls this name free, because the link's target is
    // missing.
    QTest::newRow("a link leading nowhere") << QStringLiteral("karta.krt") << true;
}

void TestCardWriter::createNewRefusesWhatIsThere()
{
    QFETCH(QString, present);
    QFETCH(bool, link);
    Place place;
    if (link)
        QVERIFY(QFile::link(place.root.filePath(QStringLiteral("nowhere.krt")), place.files + present));
    else
        writeAll(place.files + present, "the user's card");
    const Files before = filesOf(place.files);
    const QString target = place.card(QStringLiteral("karta"));

    // Both stay empty if nothing is thrown, so the comparisons after the catch also fail when the
    // write wrongly succeeds.
    QString path;
    QString text;
    try {
        WriteCard(place.files, QStringLiteral("karta"), {{QStringLiteral("a=1")}, QString(), bitmap()},
                  {3, CardWriteMode::CreateNew});
    } catch (const CardExists& e) {
        path = e.path();
        text = e.text();
    }
    // The exception names the path that was asked for, karta.krt, even where the file found is
    // KARTA.krt.
    QCOMPARE(path, target);
    QCOMPARE(text, QStringLiteral("Cannot create file \"%1\". File exists").arg(target));
    QCOMPARE(filesOf(place.files), before);
    // Had the write gone through the dangling link, the card would have appeared here, outside
    // FILES, where the snapshot does not look.
    QVERIFY(!QFileInfo::exists(place.root.filePath(QStringLiteral("nowhere.krt"))));
    QCOMPARE(filesOf(place.temp), Files());
}

void TestCardWriter::createNewMakesTheCard()
{
    Place place;
    writeAll(place.card(QStringLiteral("jiná")), "another card");
    WriteCard(place.files, QStringLiteral("karta"), {}, {3, CardWriteMode::CreateNew});
    QCOMPARE(filesOf(place.files).keys(), (QStringList{QStringLiteral("jiná.krt"), QStringLiteral("karta.krt")}));
    QCOMPARE(ReadCard(place.card(QStringLiteral("karta"))).table, QStringList());
}

// The last step of a new card, where a file may appear after every look at the folder.
void TestCardWriter::exclusiveMoveNeverReplaces_data()
{
    QTest::addColumn<QString>("there"); // what is at the target: "", "file", "link"
    QTest::newRow("nothing there") << QString();
    QTest::newRow("a file there") << QStringLiteral("file");
    QTest::newRow("a link leading nowhere there") << QStringLiteral("link");
}

// Calls moveIfAbsent directly, since WriteCard's own look at the folder would refuse earlier. An
// empty string means success; the flag tells a taken name from other failures.
void TestCardWriter::exclusiveMoveNeverReplaces()
{
    QFETCH(QString, there);
    QTemporaryDir dir;
    const QString from = dir.filePath(QStringLiteral("new"));
    const QString to = dir.filePath(QStringLiteral("k.krt"));
    writeAll(from, "new card");
    if (there == u"file")
        writeAll(to, "the user's card");
    else if (there == u"link")
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), to));
    // The snapshot includes the source file, so a refused move must leave "new" where it was as
    // well as the target.
    const Files before = filesOf(dir.path());

    bool exists = false;
    const QString failure = moveIfAbsent(from, to, &exists);

    QCOMPARE(exists, !there.isEmpty());
    if (there.isEmpty()) {
        QCOMPARE(failure, QString());
        // One entry is left: the source name is gone, so this was a move and not a copy.
        QCOMPARE(filesOf(dir.path()), (Files{{QStringLiteral("k.krt"), "new card"}}));
    } else {
        QVERIFY(!failure.isEmpty());
        QCOMPARE(filesOf(dir.path()), before);
    }
}

void TestCardWriter::replaceIsRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<CardContent>("content");
    QTest::addColumn<int>("mode"); // of the card file there; -1: none
    QTest::addColumn<QString>("failure");
    const CardContent fine{{QStringLiteral("a=1")}, QStringLiteral("n"), QByteArray()};
    // Renaming over a file needs write permission on the folder, not on the file, so a plain
    // rename would replace this read-only card. The refusal has to come from a check of the file
    // itself.
    QTest::newRow("read-only card file") << QStringLiteral("k") << fine << 0444
                                         << QStringLiteral("Cannot create file \"%1\". Permission denied");
    // Windows-1250 has the euro sign but not the snowman, so the message must name the second
    // character, not the first one outside ASCII.
    QTest::newRow("a character the card cannot hold")
        << QStringLiteral("k") << CardContent{{}, QStringLiteral("€ ☃"), {}} << 0644
        << QStringLiteral("Znak \"☃\" nelze uložit v kódování Windows-1250");
    QTest::newRow("a table row too long")
        << QStringLiteral("k") << CardContent{{QString(TableLineCapacity + 1, u'x')}, {}, {}} << -1
        << QStringLiteral("Table exceeds grid capacity");
    // With this name the target is k.krt in the folder above FILES, which is why the test also
    // takes a snapshot of the root.
    QTest::newRow("a name that is a path")
        << QStringLiteral("../k") << fine << -1 << QStringLiteral("Cannot create file \"%1\". Invalid argument");
}

void TestCardWriter::replaceIsRefused()
{
    QFETCH(QString, name);
    QFETCH(CardContent, content);
    QFETCH(int, mode);
    QFETCH(QString, failure);
    Place place;
    const QString card = place.card(name);
    // The mode is set after the file is written, because 0444 would stop the test's own write.
    if (mode >= 0) {
        writeAll(card, "old card");
        QVERIFY(::chmod(QFile::encodeName(card).constData(), mode_t(mode)) == 0);
    }
    const Files before = filesOf(place.files);
    const Files around = filesOf(place.root.path());

    // Only some messages hold a path. QString::arg on a text without a place marker prints a
    // warning, so the others are compared as they are.
    QCOMPARE(failureOf([&] { WriteCard(place.files, name, content); }),
             failure.contains(u"%1") ? failure.arg(card) : failure);
    QCOMPARE(filesOf(place.files), before);
    QCOMPARE(filesOf(place.root.path()), around);
    QCOMPARE(filesOf(place.temp), Files());
}

void TestCardWriter::linkIsWrittenThrough()
{
#ifdef Q_OS_WIN
    QSKIP("needs a symbolic link, which QFile::link does not make on Windows (a shortcut)");
#endif
    Place place;
    const QString real = place.root.filePath(QStringLiteral("elsewhere/real.krt"));
    writeAll(real, "old card");
    // 0640 is neither the usual mode of a new file nor the 0600 common for temporary files, so
    // finding it afterwards shows the old mode was carried over.
    QVERIFY(::chmod(QFile::encodeName(real).constData(), 0640) == 0);
    const QString card = place.card(QStringLiteral("k"));
    QVERIFY(QFile::link(real, card));

    WriteCard(place.files, QStringLiteral("k"), {{QStringLiteral("a=1")}, QString(), QByteArray()});

    // A rename onto the link's own path would have left an ordinary file here and the old card
    // untouched in the other folder.
    QVERIFY(QFileInfo(card).isSymLink());
    QCOMPARE(ReadCard(real).table, QStringList{QStringLiteral("a=1")});
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(real).constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 07777), 0640);
    QCOMPARE(filesOf(place.root.filePath(QStringLiteral("elsewhere"))).keys(), QStringList{QStringLiteral("real.krt")});
}

void TestCardWriter::temporaryFileLiesBesideTarget()
{
#ifdef Q_OS_LINUX
    // The kernel queues each creation as it happens, so once the write has returned the watch holds
    // every file it made.
    Place place;
    // Without IN_NONBLOCK the read loop below would wait for ever once the queue is empty; with
    // it, read returns -1 and the loop ends.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    // A rename into a folder is reported as IN_MOVED_TO, which is not watched, so the finished
    // card's arrival is not counted as a creation.
    const int inFiles = ::inotify_add_watch(watch, QFile::encodeName(place.files).constData(), IN_CREATE);
    const int inTemp = ::inotify_add_watch(watch, QFile::encodeName(place.temp).constData(), IN_CREATE);
    QVERIFY(inFiles >= 0 && inTemp >= 0);

    WriteCard(place.files, QStringLiteral("k"), {{QStringLiteral("a=1")}, QStringLiteral("n"), bitmap()});

    QStringList createdInFiles;
    QStringList createdInTemp;
    alignas(inotify_event) char buffer[16384];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
        // One read may return several events of different lengths: a 16-byte header, then len
        // bytes of padded name. With a len of 32 the next event starts 48 bytes on.
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            const QString name = QFile::decodeName(event->len ? event->name : "");
            (event->wd == inFiles ? createdInFiles : createdInTemp).append(name);
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    QCOMPARE(createdInTemp, QStringList());
    QCOMPARE(createdInFiles.size(), 1);
    QVERIFY(createdInFiles.front().startsWith(QStringLiteral(".kartoteka-tmp-")));
    QCOMPARE(filesOf(place.files).keys(), QStringList{QStringLiteral("k.krt")});
#else
    QSKIP("watches the folders through inotify");
#endif
}

void TestCardWriter::worksOffTheWindowThread()
{
    // No working folder, no program folder: the writer must need neither.
    Place place(false);
    // Must follow the Place constructor, which points the state at its own root.
    ResetAppState(QString());
    const CardContent content{{QStringLiteral("a=1")}, QStringLiteral("n"), bitmap()};
    // Stays in place if the worker's code never runs, so an idle thread cannot pass for a success.
    QString failure = QStringLiteral("not run");
    CardContent read;
    // An exception must not leave the thread function, so failureOf turns it into text inside the
    // worker. The locals are captured by reference, which holds because wait() returns before they
    // are read or destroyed.
    QThread* worker = QThread::create([&] {
        failure = failureOf([&] {
            WriteCard(place.files, Czech, content, {3, CardWriteMode::CreateNew});
            read = ReadCard(place.card(Czech));
        });
    });
    worker->start();
    QVERIFY(worker->wait());
    delete worker;
    QCOMPARE(failure, QString());
    QCOMPARE(read.table, content.table);
    QCOMPARE(read.notes, content.notes);
    QCOMPARE(read.picture, content.picture);
    QCOMPARE(filesOf(place.files).keys(), QStringList{Czech + QStringLiteral(".krt")});
}

void TestCardWriter::threadsThatWriteEndCleanly()
{
    // Each write leaves what it put in place in the writing thread's own storage; many threads
    // that write and end, side by side, must leave the heap whole as they end.
    Place place(false);
    ResetAppState(QString());
    const CardContent content{{QStringLiteral("a=1")}, QStringLiteral("n"), {}};
    constexpr int Threads = 48;
    std::vector<std::unique_ptr<QThread>> workers;
    // Workers raise this at the same time, hence the atomic; the check itself is left to the main
    // thread.
    std::atomic<int> failures{0};
    for (int i = 0; i < Threads; ++i) {
        // The index is captured by value because the loop changes it while earlier threads still
        // run. It gives the names k0 to k47, so no CreateNew write meets another's card.
        workers.emplace_back(QThread::create([&, i] {
            if (!failureOf([&] {
                     WriteCard(place.files, QStringLiteral("k%1").arg(i), content, {3, CardWriteMode::CreateNew});
                 }).isEmpty())
                ++failures;
        }));
        workers.back()->start();
    }
    for (auto& worker : workers)
        QVERIFY(worker->wait());
    // Destroying a QThread that still runs aborts the program, so this comes after every wait.
    workers.clear();
    QCOMPARE(failures.load(), 0);
    QCOMPARE(filesOf(place.files).size(), Threads);
}

void TestCardWriter::readRefusesAsUnpackDoes_data()
{
    QTest::addColumn<QByteArray>("archive");
    const quint64 mb = 1024 * 1024;
    // The last value is the recorded size, here one byte over 64 MB, while the data is a single
    // byte. The archive stays tiny and the refusal rests on what the record claims.
    QTest::newRow("table member") << buildZip({{"k.tbl", "t", 0, 0100644u << 16, -1, 64 * mb + 1}});
    QTest::newRow("picture member") << buildZip({{"k1.bmp", "BM", 0, 0100644u << 16, -1, PictureByteCapacity() + 1}});
    QTest::newRow("table rows") << buildZip({{"k.tbl", QByteArray(1000001, '\n')}});
    QTest::newRow("notes lines") << buildZip({{"k.txt", QByteArray("\r\n").repeated(262144)}});
    // The table stays under the 64 MB of the first row; it is the sum, 60 + 15 + 120 = 195 MB,
    // that must be refused.
    QTest::newRow("members together") << buildZip({{"k.tbl", "t", 0, 0100644u << 16, -1, 60 * mb},
                                                   {"k.txt", "n", 0, 0100644u << 16, -1, 15 * mb},
                                                   {"k1.bmp", "BM", 0, 0100644u << 16, -1, 120 * mb}});
    // 65536 is one more than the 16-bit count of a plain ZIP end record can hold; 46 bytes is the
    // fixed part of one directory entry.
    QTest::newRow("a list of more members than a card may hold") << endRecords(65536, 46 * 65536);
    QTest::newRow("picture data beyond its recorded size")
        << buildZip({{"k1.bmp", "BMxxxx", 0, 0100644u << 16, -1, 2}});
    QTest::newRow("not an archive") << QByteArray("PK no card");
}

void TestCardWriter::readRefusesAsUnpackDoes()
{
    QFETCH(QByteArray, archive);
    Place place;
    const QString card = place.card(QStringLiteral("k"));
    writeAll(card, archive);
    const QString unpacking = failureOf([&] { UnpackCard(card, place.temp); });
    QVERIFY(!unpacking.isEmpty());
    // Both ways of opening a card must give the same message, so a limit changed in one and not in
    // the other shows up here.
    QCOMPARE(failureOf([&] { ReadCard(card); }), unpacking);
    QCOMPARE(readAll(card), archive);
}

QTEST_GUILESS_MAIN(TestCardWriter)
#include "tst_cardwriter.moc"

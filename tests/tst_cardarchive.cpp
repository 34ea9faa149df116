/*
 * Packs working files into card archives and unpacks them again inside a throwaway folder, then
 * compares whole folder trees, raw central directory fields or failure texts with what is
 * expected. Each test first builds a Place, which resets the application state and points it at
 * that folder. Packed cards are read back by a small parser here and by Info-ZIP's unzip, while
 * cards to unpack come from buildZip or from zip and Python, so packing and unpacking are also
 * checked apart from each other. Tests of a refusal look at the message and at what is left on
 * disk.
 */
#include "app/AppError.h"
#include "app/AppState.h"
#include "cards/CardArchive.h"
#include "cards/CardName.h"
#include "tests/support/RawZip.h"
#include "tests/support/TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <array>

#include <sys/stat.h>

namespace {

using Files = QMap<QString, QByteArray>; // relative path -> bytes

// What the central directory records for one member.
struct CentralEntry {
    QByteArray name;
    quint32 madeBy = 0;
    quint32 flags = 0;
    quint32 method = 0;
    quint32 dosTime = 0;
    quint32 dosDate = 0;
    quint32 attributes = 0;
};

// Takes the last end record in the bytes and walks the central directory it points at. The result
// is empty without an end record, and the walk stops early at a header with a wrong signature, so
// callers compare the size before they index. It expects an archive whose comment does not hold
// the end signature itself.
QList<CentralEntry> centralOf(const QByteArray& zip)
{
    QList<CentralEntry> entries;
    const qsizetype end = zip.lastIndexOf(QByteArray("PK\x05\x06"));
    if (end < 0)
        return entries;
    // In the end record, offset 10 holds the number of members and offset 16 the position of the
    // central directory.
    const quint32 count = get16(zip, end + 10);
    qsizetype at = get32(zip, end + 16);
    for (quint32 i = 0; i < count && get32(zip, at) == 0x02014b50u; ++i) {
        CentralEntry e;
        e.madeBy = get16(zip, at + 4);
        e.flags = get16(zip, at + 8);
        e.method = get16(zip, at + 10);
        e.dosTime = get16(zip, at + 12);
        e.dosDate = get16(zip, at + 14);
        // For an archive made on Unix, the upper 16 bits are the file mode.
        e.attributes = get32(zip, at + 38);
        const quint32 nameLength = get16(zip, at + 28);
        e.name = zip.mid(at + 46, nameLength);
        entries.append(e);
        // A header is 46 fixed bytes followed by the name, the extra field and the comment, whose
        // lengths stand at 28, 30 and 32. For "k.tbl" with neither extra field nor comment the
        // step is 46 + 5 = 51 bytes.
        at += 46 + nameLength + get16(zip, at + 30) + get16(zip, at + 32);
    }
    return entries;
}

// Every file under the folder by its relative path, and every folder as "path/" with no bytes.
Files treeOf(const QString& folder)
{
    Files files;
    // Hidden and system entries are included so that a stray temporary file or a broken link shows
    // up in a comparison. The iterator does not follow links to folders.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString relative = QDir(folder).relativeFilePath(path);
        // Asked before isDir(), because QFileInfo looks through a link and would report a link to
        // a folder as a folder.
        if (info.isSymLink())
            files.insert(relative + QStringLiteral(" -> link"), {});
        else if (info.isDir())
            files.insert(relative + u'/', {});
        else
            files.insert(relative, readAll(path));
    }
    return files;
}

// The expected tree: the files and the folders that hold them.
Files withFolders(const Files& files)
{
    Files all = files;
    for (auto it = files.begin(); it != files.end(); ++it) {
        QString path = it.key();
        // Cuts the path back one folder at a time: "a/b/c.txt" adds "a/b/" and then "a/". The loop
        // ends when no slash is left or only a leading one.
        for (qsizetype slash = path.lastIndexOf(u'/'); slash > 0; slash = path.lastIndexOf(u'/')) {
            path.truncate(slash);
            all.insert(path + u'/', {});
        }
    }
    return all;
}

// The same seed gives the same bytes in each run, so a failure can be repeated. Deflate can hardly
// shrink such bytes, which keeps the packed data about as large as the input.
QByteArray randomBytes(qsizetype n, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray bytes(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        bytes[i] = char(gen.bounded(256));
    return bytes;
}

// Returns the exit code of the program, or -1 when it could not be started or crashed. Comparing
// the result with 0 therefore covers a program that is not installed too.
int run(const QString& program, const QStringList& args, const QString& folder, const QByteArray& input = {},
        const QString& outputFile = {})
{
    QProcess p;
    p.setWorkingDirectory(folder);
    if (!outputFile.isEmpty())
        p.setStandardOutputFile(outputFile);
    p.start(program, args);
    if (!p.waitForStarted())
        return -1;
    p.write(input);
    // A program that reads standard input would wait for more without this end of file.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// A program folder with FILES/ and TEMP/, the application state pointed at it.
struct Place {
    // Deleted with its whole content when the Place goes, so a test leaves nothing behind for the
    // next one.
    QTemporaryDir root;
    QString files;
    QString temp;
    // A test has to build its Place before it asks for a working path: files are written below
    // temp but packed through the Working...Path functions, and both have to mean the same folder.
    Place()
    {
        ResetAppState(root.path());
        // The closing slash is kept, because file names are appended to these two strings
        // directly.
        files = root.filePath(QStringLiteral("FILES/"));
        temp = root.filePath(QStringLiteral("TEMP/"));
        QDir().mkpath(files);
        QDir().mkpath(temp);
        App().TempDir = temp;
    }
    QString card(const QString& name) const { return files + name + QStringLiteral(".krt"); }
    // Pairs each working file with the name its member gets: card "k" gives k.tbl, k.txt and
    // k1.bmp, in this order. The files need not exist, and the tests use that for cards with fewer
    // members.
    QList<PackPair> pairsFor(const QString& name) const
    {
        return {{WorkingTablePath(name), name + QStringLiteral(".tbl")},
                {WorkingNotesPath(name), name + QStringLiteral(".txt")},
                {WorkingPicturePath(name), name + QStringLiteral("1.bmp")}};
    }
};

// Has a space and letters outside ASCII, so a wrong encoding of member names or paths shows up.
const QString Czech = QStringLiteral("Žluťoučký kůň");

} // namespace

// Qt Test calls the private slots in the order of their declaration, and runs a test once for each
// row when a slot of the same name with _data exists. The global App() outlives a single test,
// which is why each test makes its own Place.
class TestCardArchive : public QObject {
    Q_OBJECT
private slots:
    void roundTripKeepsNamesAndBytes();
    void levelIsRecorded_data();
    void levelIsRecorded();
    void memberTimeAndAttributes();
    void missingWorkingFilesArePassedOver();
    void writerIsReplacedAndHoldsNoFile();
    void failedSaveKeepsOldCard();
    void targetCannotBeCreated_data();
    void targetCannotBeCreated();
    void targetLinkIsWrittenThrough_data();
    void targetLinkIsWrittenThrough();
    void targetPermissions_data();
    void targetPermissions();
    void workingFileOver4GiBIsRefused();

    void unpackNames_data();
    void unpackNames();
    void unpackReplacesLinksAndFiles();
    void folderAtWorkingFileIsRemoved_data();
    void folderAtWorkingFileIsRemoved();
    void damagedArchives_data();
    void damagedArchives();
    void limitsRefuseBeforeWriting_data();
    void limitsRefuseBeforeWriting();
    void overlappingMembersUnpackOnce();
    void missingCardFile();

    void packedCardPassesUnzip();
    void zipMadeArchivesUnpack_data();
    void zipMadeArchivesUnpack();
};

void TestCardArchive::roundTripKeepsNamesAndBytes()
{
    Place place;
    // The bytes EC and E1 are not valid UTF-8 here, so any conversion of the table as text would
    // change them. The literal is split because a hex escape takes in all hex digits that follow,
    // and the "d" would become part of EC.
    const Files working = {{Czech + QStringLiteral(".tbl"), QByteArray("Barva=hn\xEC"
                                                                       "d\xE1\r\n=\r\n")},
                           {Czech + QStringLiteral(".txt"), QByteArray("a\r\nb")},
                           {Czech + QStringLiteral("1.bmp"), "BM" + randomBytes(100000, 1)}};
    for (auto it = working.begin(); it != working.end(); ++it)
        writeAll(place.temp + it.key(), it.value());

    PackCard(place.pairsFor(Czech), 2, place.card(Czech));

    const QList<CentralEntry> central = centralOf(readAll(place.card(Czech)));
    QCOMPARE(central.size(), 3);
    const QStringList suffixes = {QStringLiteral(".tbl"), QStringLiteral(".txt"), QStringLiteral("1.bmp")};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(central[i].name, (Czech + suffixes[i]).toUtf8()); // in the order given
        QVERIFY(central[i].flags & 0x0800);                        // names flagged as UTF-8
        QCOMPARE(central[i].method, 8u);                           // Deflate
    }

    // This folder does not exist yet, so unpacking has to create it.
    const QString out = place.root.filePath(QStringLiteral("out/"));
    UnpackCard(place.card(Czech), out);
    // Compares the whole tree, so an extra file would fail the test just like a missing or changed
    // one.
    QCOMPARE(treeOf(out), working);
}

void TestCardArchive::levelIsRecorded_data()
{
    // The Deflate option bits of the general purpose flags: 2 = maximum, 4 = fast.
    QTest::addColumn<quint32>("level");
    QTest::addColumn<quint32>("optionBits");
    QTest::newRow("save, 2") << 2u << 4u;
    QTest::newRow("create, 3") << 3u << 0u;
    QTest::newRow("9") << 9u << 2u;
}

void TestCardArchive::levelIsRecorded()
{
    QFETCH(quint32, level);
    QFETCH(quint32, optionBits);
    Place place;
    writeAll(WorkingTablePath(QStringLiteral("k")), QByteArray(5000, 'x'));
    PackCard(place.pairsFor(QStringLiteral("k")), level, place.card(QStringLiteral("k")));
    const QList<CentralEntry> central = centralOf(readAll(place.card(QStringLiteral("k"))));
    QCOMPARE(central.size(), 1);
    // The mask 6 keeps bits 1 and 2 only, so other flags such as the UTF-8 one do not disturb the
    // comparison. Level 2 has to leave 4, level 3 leaves 0 and level 9 leaves 2.
    QCOMPARE(central[0].flags & 6u, optionBits);
    QCOMPARE(App().CardWriter->level(), level);
}

void TestCardArchive::memberTimeAndAttributes()
{
    Place place;
    const QString table = WorkingTablePath(QStringLiteral("k"));
    writeAll(table, "a=1\r\n");
    // The seconds are even, because the DOS time in a zip header counts in steps of two seconds;
    // 05:06:09 could not come back unchanged.
    const QDateTime when(QDate(2021, 3, 4), QTime(5, 6, 8));
    QFile f(table);
    QVERIFY(f.open(QIODevice::ReadWrite));
    // Set after the content was written, since writing would move the time again. setFileTime also
    // needs the file to be open.
    QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
    f.close();
    QVERIFY(QFile::setPermissions(table, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));

    PackCard(place.pairsFor(QStringLiteral("k")), 2, place.card(QStringLiteral("k")));

    const QList<CentralEntry> central = centralOf(readAll(place.card(QStringLiteral("k"))));
    QCOMPARE(central.size(), 1);
    // The date packs the years since 1980, the month and the day into 7, 4 and 5 bits, the time
    // packs hours, minutes and half seconds into 5, 6 and 5. For 2021-03-04 that is 41 * 512 + 3 *
    // 32 + 4 = 21092, and for 05:06:08 it is 5 * 2048 + 6 * 32 + 4 = 10436.
    const QDateTime stored(
        QDate(1980 + (central[0].dosDate >> 9), (central[0].dosDate >> 5) & 15, central[0].dosDate & 31),
        QTime(central[0].dosTime >> 11, (central[0].dosTime >> 5) & 63, (central[0].dosTime & 31) * 2));
    QCOMPARE(stored, when);
#ifdef Q_OS_WIN
    // The DOS attributes: archive, and not read-only.
    QCOMPARE(central[0].madeBy >> 8, 0u);
    QCOMPARE(central[0].attributes, 0x20u);
#else
    QCOMPARE(central[0].madeBy >> 8, 3u); // Unix
    // 0100000 marks a regular file and 0640 is the mode set above: read and write for the owner,
    // read for the group.
    QCOMPARE(central[0].attributes >> 16, 0100640u);
#endif
}

void TestCardArchive::missingWorkingFilesArePassedOver()
{
    Place place;
    const QString k = QStringLiteral("k");
    writeAll(WorkingNotesPath(k), "only notes");
    PackCard(place.pairsFor(k), 2, place.card(k));
    QCOMPARE(App().CardWriter->members().size(), 1);
    // Removes TEMP itself along with its files, so whatever is found afterwards came out of the
    // card, and UnpackCard has to make the folder again.
    QDir(place.temp).removeRecursively();
    UnpackCard(place.card(k), place.temp);
    QCOMPARE(treeOf(place.temp), (Files{{QStringLiteral("k.txt"), "only notes"}}));

    // None at all: still a card file, an archive without members, that opens empty.
    QDir(place.temp).removeRecursively();
    PackCard(place.pairsFor(k), 3, place.card(k));
    // An archive without members is just its end record: the four bytes of the signature and 18
    // zero bytes for the counts, the size, the offset and the comment length, 22 bytes in all.
    QCOMPARE(readAll(place.card(k)), QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    QVERIFY(App().CardWriter->members().isEmpty());
    UnpackCard(place.card(k), place.temp);
    QCOMPARE(treeOf(place.temp), Files());
}

void TestCardArchive::writerIsReplacedAndHoldsNoFile()
{
    Place place;
    const QString k = QStringLiteral("k");
    writeAll(WorkingTablePath(k), "a=1\r\n");
    writeAll(WorkingNotesPath(k), "n");
    PackCard(place.pairsFor(k), 2, place.card(k));
    // Holding a reference keeps the first writer alive. If it were freed, the next one could be
    // allocated at the same address and the comparison below would fail by chance.
    const std::shared_ptr<ArchiveWriter> first = App().CardWriter;
    QVERIFY(first);
    QCOMPARE(first->members().size(), 2);
    QCOMPARE(first->members()[1].memberName, QStringLiteral("k.txt"));

    PackCard(place.pairsFor(k), 2, place.card(k));
    QVERIFY(App().CardWriter != first);

#ifdef Q_OS_WIN
    // A file this process held open could not be renamed there.
    QVERIFY(QFile::rename(place.card(k), place.card(QStringLiteral("moved"))));
#else
    // No descriptor of this process still points at the card file.
    const QString card = QFileInfo(place.card(k)).canonicalFilePath();
    // Each entry here is a link to a file this process has open. The system gives the targets with
    // all links resolved, so the card path is made canonical before the comparison.
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files))
        QVERIFY(fd.symLinkTarget() != card);
#endif
}

void TestCardArchive::failedSaveKeepsOldCard()
{
    Place place;
    const QString k = QStringLiteral("k");
    writeAll(WorkingTablePath(k), "a=1\r\n");
    writeAll(WorkingPicturePath(k), "BM" + randomBytes(50000, 2));
    PackCard(place.pairsFor(k), 2, place.card(k));
    const QByteArray old = readAll(place.card(k));

    // The picture goes missing after it was recorded: the save fails after the table was written.
    writeAll(WorkingTablePath(k), "a=2\r\n");
    // Used directly instead of through PackCard, because the picture has to vanish between AddFile
    // and Save, and PackCard does both in one call. A picture missing before that would merely be
    // passed over.
    ArchiveWriter writer;
    writer.AddFile(WorkingTablePath(k), QStringLiteral("k.tbl"));
    writer.AddFile(WorkingPicturePath(k), QStringLiteral("k1.bmp"));
    QVERIFY(QFile::remove(WorkingPicturePath(k)));
    // The message names the working file that could not be read, not the card.
    QCOMPARE(failureOf([&] { writer.Save(place.card(k)); }),
             (QStringLiteral("Cannot open file \"%1\". ") + MissingFileReason()).arg(WorkingPicturePath(k)));

    QCOMPARE(readAll(place.card(k)), old);
    // Hidden entries are listed as well, so a half-written temporary file left beside the card
    // would be found.
    QCOMPARE(QDir(place.files).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("k.krt")});
}

// Each bad target is tried with and without a working file, because a card without members has to
// fail with the same message as a full one. The target "FILES" is the existing folder itself.
void TestCardArchive::targetCannotBeCreated_data()
{
    QTest::addColumn<bool>("withMembers");
    QTest::addColumn<QString>("target"); // relative to the program folder
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing folder") << true << QStringLiteral("NONE/k.krt") << MissingFolderReason();
    QTest::newRow("missing folder, no members") << false << QStringLiteral("NONE/k.krt") << MissingFolderReason();
    QTest::newRow("a folder in the way") << true << QStringLiteral("FILES") << QStringLiteral("Is a directory");
    QTest::newRow("a folder in the way, no members")
        << false << QStringLiteral("FILES") << QStringLiteral("Is a directory");
}

void TestCardArchive::targetCannotBeCreated()
{
    QFETCH(bool, withMembers);
    QFETCH(QString, target);
    QFETCH(QString, reason);
    Place place;
    if (withMembers)
        writeAll(WorkingTablePath(QStringLiteral("k")), "a=1\r\n");
    const QString path = place.root.filePath(target);
    QCOMPARE(failureOf([&] { PackCard(place.pairsFor(QStringLiteral("k")), 2, path); }),
             QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason));
    // A missing folder is reported and not created, so NONE must not appear here, nor any leftover
    // of the attempt.
    QCOMPARE(QDir(place.root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("FILES"), QStringLiteral("TEMP")}));
}

void TestCardArchive::targetLinkIsWrittenThrough_data()
{
    // "%1" is filled in when the test runs, since the program folder gets a new name for each row.
    // The relative text is resolved from FILES/, where the link lies, so "../elsewhere" is the
    // folder beside FILES.
    QTest::addColumn<QString>("linkText"); // what FILES/k.krt points at
    QTest::addColumn<bool>("chain");       // through a second link in the program folder
    QTest::newRow("absolute") << QStringLiteral("%1/elsewhere/real.krt") << false;
    QTest::newRow("relative") << QStringLiteral("../elsewhere/real.krt") << false;
    QTest::newRow("a chain of links") << QStringLiteral("%1/hop.krt") << true;
}

void TestCardArchive::targetLinkIsWrittenThrough()
{
#ifdef Q_OS_WIN
    QSKIP("needs a symbolic link, which QFile::link does not make on Windows (a shortcut)");
#endif
    QFETCH(QString, linkText);
    QFETCH(bool, chain);
    Place place;
    const QString real = place.root.filePath(QStringLiteral("elsewhere/real.krt"));
    writeAll(real, "old card");
    // A mode chosen on purpose, so that a save which put a new file with default permissions in
    // place of the old one is noticed below.
    QVERIFY(::chmod(QFile::encodeName(real).constData(), 0640) == 0);
    if (chain)
        QVERIFY(QFile::link(real, place.root.filePath(QStringLiteral("hop.krt"))));
    const QString card = place.card(QStringLiteral("k"));
    linkText.replace(QStringLiteral("%1"), place.root.path());
    QVERIFY(QFile::link(linkText, card));
    writeAll(WorkingTablePath(QStringLiteral("k")), "a=1\r\n");
    // Noted before the save, so the check afterwards proves that the link was neither replaced by
    // a file nor pointed elsewhere.
    const QString pointsAt = QFile::symLinkTarget(card);

    PackCard(place.pairsFor(QStringLiteral("k")), 2, card);

    QVERIFY(QFileInfo(card).isSymLink());
    QCOMPARE(QFile::symLinkTarget(card), pointsAt);
    QCOMPARE(QFileInfo(card).canonicalFilePath(), QFileInfo(real).canonicalFilePath());
    QCOMPARE(centralOf(readAll(real)).size(), 1);
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(real).constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 07777), 0640);
    // Only the card itself may lie in the folder the link leads to; a temporary file used for the
    // save has to be gone.
    QCOMPARE(QDir(place.root.filePath(QStringLiteral("elsewhere")))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("real.krt")});
}

// A card is refused exactly when its mode has no write bit for anyone. 0444 & 0222 is 0 and is
// refused, while 0460 & 0222 leaves 020 and is accepted, although the owner has no write bit
// there.
void TestCardArchive::targetPermissions_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("throughLink");
    QTest::addColumn<bool>("refused");
    QTest::newRow("no write bit") << 0444 << false << true;
    QTest::newRow("owner read only") << 0400 << false << true;
    QTest::newRow("no bits at all") << 0000 << false << true;
    QTest::newRow("read-only target of a link") << 0444 << true << true;
    QTest::newRow("group write only") << 0460 << false << false;
    QTest::newRow("private") << 0600 << false << false;
    QTest::newRow("shared") << 0664 << false << false;
}

void TestCardArchive::targetPermissions()
{
#ifdef Q_OS_WIN
    QSKIP("needs Unix modes and symbolic links");
#endif
    QFETCH(int, mode);
    QFETCH(bool, throughLink);
    QFETCH(bool, refused);
    Place place;
    const QString card = place.card(QStringLiteral("k"));
    const QString real = throughLink ? place.root.filePath(QStringLiteral("real.krt")) : card;
    writeAll(WorkingTablePath(QStringLiteral("k")), "a=1\r\n");
    writeAll(real, "old card");
    if (throughLink)
        QVERIFY(QFile::link(real, card));
    // The mode is set last, because the old content could not be written into a read-only file.
    QVERIFY(::chmod(QFile::encodeName(real).constData(), mode_t(mode)) == 0);

    const QString failure = failureOf([&] { PackCard(place.pairsFor(QStringLiteral("k")), 2, card); });

    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(real).constData(), &st) == 0);
    // Holds for both outcomes: a refused save leaves the mode alone, and a successful one has to
    // carry it over to the new content.
    QCOMPARE(int(st.st_mode & 07777), mode);
    if (refused) {
        // Even for root, which the system itself would let write.
        QCOMPARE(failure, QStringLiteral("Cannot create file \"%1\". Permission denied").arg(card));
        QCOMPARE(readAll(real), QByteArray("old card"));
    } else {
        QCOMPARE(failure, QString());
        QCOMPARE(centralOf(readAll(real)).size(), 1);
    }
    QCOMPARE(QDir(place.files).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("k.krt")});
}

void TestCardArchive::workingFileOver4GiBIsRefused()
{
    Place place;
    const QString k = QStringLiteral("k");
    writeAll(place.card(k), "old card");
    QFile big(WorkingPicturePath(k));
    QVERIFY(big.open(QIODevice::WriteOnly));
    // One byte more than 4294967295, the largest size a 32-bit field of a zip header can hold.
    QVERIFY(big.resize(0x100000000LL)); // sparse
    big.close();
    QCOMPARE(failureOf([&] { PackCard(place.pairsFor(k), 2, place.card(k)); }),
             QStringLiteral("Cannot create file \"%1\". File too large").arg(place.card(k)));
    QCOMPARE(readAll(place.card(k)), QByteArray("old card"));
}

// Each row gives the card's name, the members in archive order and the files expected in TEMP.
// Together they fix how a member is chosen: it must lie in no folder and match the card's name
// without regard to letter case, or else be the only name of its kind, and it is written under the
// card's current name. Members that do not qualify are passed over without an error.
void TestCardArchive::unpackNames_data()
{
    QTest::addColumn<QString>("card");
    QTest::addColumn<QList<RawMember>>("members");
    QTest::addColumn<Files>("expected");

    QTest::newRow("only the card's own members, under their working names")
        << QStringLiteral("k") << QList<RawMember>{{"k.tbl", "t"}, {"k.txt", "n"}, {"k1.bmp", "BMp"}, {"jin.dat", "x"}}
        << Files{{QStringLiteral("k.tbl"), "t"}, {QStringLiteral("k.txt"), "n"}, {QStringLiteral("k1.bmp"), "BMp"}};
    // The members still carry the card's former name. None matches "Nová", but there is just one
    // .tbl, one .txt and one 1.bmp, so each is taken and renamed. The .dat file is of no kind a
    // card has.
    QTest::newRow("renamed card takes the only member of each kind")
        << QStringLiteral("Nová")
        << QList<RawMember>{{"Star\xC3\xA1.tbl", "a=1\r\n"},
                            {"Star\xC3\xA1.txt", "n"},
                            {"Star\xC3\xA1"
                             "1.bmp",
                             "BMp"},
                            {"jin\xC3\xA1.dat", "other"}}
        << Files{{QStringLiteral("Nová.tbl"), "a=1\r\n"},
                 {QStringLiteral("Nová.txt"), "n"},
                 {QStringLiteral("Nová1.bmp"), "BMp"}};
    // Each kind is judged on its own: the two tables leave it open which one belongs to the card,
    // so neither is taken, while the single notes file is.
    QTest::newRow("two names of a kind: neither is the card's")
        << QStringLiteral("c") << QList<RawMember>{{"a.tbl", "1"}, {"b.tbl", "2"}, {"a.txt", "n"}}
        << Files{{QStringLiteral("c.txt"), "n"}};
    QTest::newRow("a member in a folder is no member of the card")
        << QStringLiteral("c") << QList<RawMember>{{"old/c.tbl", "1"}, {"c.txt/x", "2"}} << Files();
    QTest::newRow("another card's name as a folder makes nothing")
        << QStringLiteral("k") << QList<RawMember>{{"Jina.tbl/x", "1"}, {"Jina.txt/", "", 0, 040755u << 16}} << Files();
    // The files get the spelling of the card's name with suffixes in small letters, whatever the
    // members used.
    QTest::newRow("renamed only in letter case")
        << QStringLiteral("Karta") << QList<RawMember>{{"KARTA.TBL", "t"}, {"karta.txt", "n"}, {"Karta1.BMP", "BMx"}}
        << Files{{QStringLiteral("Karta.tbl"), "t"},
                 {QStringLiteral("Karta.txt"), "n"},
                 {QStringLiteral("Karta1.bmp"), "BMx"}};
    QTest::newRow("the same name twice: the later copy")
        << QStringLiteral("k") << QList<RawMember>{{"k.tbl", "first"}, {"k.txt", "n"}, {"k.tbl", "second"}}
        << Files{{QStringLiteral("k.tbl"), "second"}, {QStringLiteral("k.txt"), "n"}};
    // An exact match gets no preference over one that differs in case; the position in the archive
    // decides. In the next row the exact name wins because it comes last.
    QTest::newRow("case twins: the later copy")
        << QStringLiteral("k") << QList<RawMember>{{"k.tbl", "first"}, {"K.TBL", "second"}}
        << Files{{QStringLiteral("k.tbl"), "second"}};
    QTest::newRow("case twins, the exact name last")
        << QStringLiteral("k") << QList<RawMember>{{"K.tbl", "twin"}, {"k.tbl", "mine"}}
        << Files{{QStringLiteral("k.tbl"), "mine"}};
    // Two entries with one name count as one name, so this is not the undecided case of a.tbl and
    // b.tbl above.
    QTest::newRow("renamed card, its one name twice: the later copy")
        << QStringLiteral("Nová") << QList<RawMember>{{"Star.tbl", "first"}, {"Star.tbl", "second"}}
        << Files{{QStringLiteral("Nová.tbl"), "second"}};
    // In code page 852 the bytes FD, A1 and E7 are ř, í and š. They do not form valid UTF-8, so
    // the names have to be read in the old encoding to match the card.
    QTest::newRow("names from Czech Windows, code page 852")
        << QStringLiteral("Příliš") << QList<RawMember>{{"P\xFD\xA1li\xE7.tbl", "t"}, {"P\xFD\xA1li\xE7.txt", "n"}}
        << Files{{QStringLiteral("Příliš.tbl"), "t"}, {QStringLiteral("Příliš.txt"), "n"}};
    // The first member has flag 0x0800, which declares its name as UTF-8, and the second has not.
    // Both names are the same bytes apart from the suffix and have to be read alike.
    QTest::newRow("UTF-8 names, flagged or not")
        << QStringLiteral("Čaj")
        << QList<RawMember>{{"\xC4\x8C"
                             "aj.tbl",
                             "t", 0x0800},
                            {"\xC4\x8C"
                             "aj.txt",
                             "n", 0}}
        << Files{{QStringLiteral("Čaj.tbl"), "t"}, {QStringLiteral("Čaj.txt"), "n"}};
    // 040755 is the Unix mode of a folder, kept in the upper half of the attributes. Even with a
    // fitting name, such an entry must not put a folder where the working table belongs.
    QTest::newRow("a folder entry named like a member makes nothing")
        << QStringLiteral("k") << QList<RawMember>{{"k.tbl/", "", 0, 040755u << 16}, {"k.txt", "n"}}
        << Files{{QStringLiteral("k.txt"), "n"}};
    QTest::newRow("names that leave the folder are passed over")
        << QStringLiteral("k") << QList<RawMember>{{"../k.tbl", "x"}, {"/k.txt", "x"}, {"s/../../k.txt", "x"}}
        << Files();
#ifndef Q_OS_WIN
    // Here ":" and "\\" are characters of a name: a card named so has its own members, and a
    // member named so is still unpacked only under the card's own name.
    QTest::newRow("colon and backslash belong to a name")
        << QStringLiteral("C:a\\k") << QList<RawMember>{{"C:a\\k.tbl", "t"}, {"x:k.txt", "n"}}
        << Files{{QStringLiteral("C:a\\k.tbl"), "t"}, {QStringLiteral("C:a\\k.txt"), "n"}};
#endif
    // 0120777 is the mode of a symbolic link, whose data is the path it points at. The member is
    // the only notes file and has the right name, yet neither a link nor a file with that path as
    // its text is made.
    QTest::newRow("a link member is not created")
        << QStringLiteral("k") << QList<RawMember>{{"k.txt", "/etc/passwd", 0, 0120777u << 16}, {"k.tbl", "t"}}
        << Files{{QStringLiteral("k.tbl"), "t"}};
}

void TestCardArchive::unpackNames()
{
    QFETCH(QString, card);
    QFETCH(QList<RawMember>, members);
    QFETCH(Files, expected);
    Place place;
    writeAll(place.card(card), buildZip(members));
    UnpackCard(place.card(card), place.temp);
    QCOMPARE(treeOf(place.temp), withFolders(expected));
    // Looks beside TEMP as well, where a member such as "../k.tbl" would land if its path were
    // followed.
    QCOMPARE(QDir(place.root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("FILES"), QStringLiteral("TEMP")}));
    QCOMPARE(QDir(place.files).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{card + QStringLiteral(".krt")});
}

void TestCardArchive::unpackReplacesLinksAndFiles()
{
#ifdef Q_OS_WIN
    QSKIP("needs a symbolic link, which QFile::link does not make on Windows (a shortcut)");
#endif
    Place place;
    const QString outside = place.root.filePath(QStringLiteral("outside/"));
    writeAll(outside + QStringLiteral("secret.tbl"), "keep");
    // The link stands where the working table goes. Unpacking has to replace it and not write
    // through it, the opposite of saving a card, where a link at the target is followed.
    QVERIFY(QFile::link(outside + QStringLiteral("secret.tbl"), place.temp + QStringLiteral("k.tbl")));
    writeAll(place.temp + QStringLiteral("k.txt"), "old notes");

    writeAll(place.card(QStringLiteral("k")), buildZip({{"k.tbl", "a=1\r\n"}, {"k.txt", "new notes"}}));
    UnpackCard(place.card(QStringLiteral("k")), place.temp);

    QCOMPARE(treeOf(outside), (Files{{QStringLiteral("secret.tbl"), "keep"}}));
    QCOMPARE(treeOf(place.temp), (Files{{QStringLiteral("k.tbl"), "a=1\r\n"}, {QStringLiteral("k.txt"), "new notes"}}));
}

// A folder may stand where a working file belongs. It has to go even when the card has no member
// for that place, or a new file of that name could not be created there.
void TestCardArchive::folderAtWorkingFileIsRemoved_data()
{
    QTest::addColumn<QList<RawMember>>("members");
    QTest::addColumn<Files>("expected");
    QTest::newRow("the member takes its place")
        << QList<RawMember>{{"Jina.tbl", "a=1\r\n"}} << Files{{QStringLiteral("Jina.tbl"), "a=1\r\n"}};
    QTest::newRow("no member: the place is free for an empty table") << QList<RawMember>{} << Files();
}

void TestCardArchive::folderAtWorkingFileIsRemoved()
{
    QFETCH(QList<RawMember>, members);
    QFETCH(Files, expected);
    // Left by an older version that unpacked another card's member "Jina.tbl/x".
    Place place;
    writeAll(place.temp + QStringLiteral("Jina.tbl/x"), "foreign");
    QVERIFY(QDir().mkpath(place.temp + QStringLiteral("Jina1.bmp/deeper")));
    const QString outside = place.root.filePath(QStringLiteral("outside/"));
    writeAll(outside + QStringLiteral("keep.txt"), "keep");
#ifndef Q_OS_WIN
    // Removing the folder has to delete this link and leave alone what it leads to, which the last
    // comparison checks through keep.txt.
    QVERIFY(QFile::link(outside, place.temp + QStringLiteral("Jina.tbl/link")));
#endif
    // Does not carry a working name of the card, so it has to survive the unpacking.
    QVERIFY(QDir().mkpath(place.temp + QStringLiteral("other")));

    writeAll(place.card(QStringLiteral("Jina")), buildZip(members));
    UnpackCard(place.card(QStringLiteral("Jina")), place.temp);

    // Neither row expects "Jina1.bmp/", so that folder has to be removed although no picture
    // member replaces it.
    Files want = expected;
    want.insert(QStringLiteral("other/"), {});
    QCOMPARE(treeOf(place.temp), want);
    QCOMPARE(treeOf(outside), (Files{{QStringLiteral("keep.txt"), "keep"}}));
}

void TestCardArchive::damagedArchives_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("message"); // "%1" stands for the card file
    // What stays in TEMP after the failure. Damage to one member shows only when its turn comes,
    // so the members before it are already written.
    QTest::addColumn<Files>("left");

    const QByteArray good = buildZip({{"k.tbl", "a=1\r\n"}, {"k.txt", QByteArray(3000, 'n')}});
    QTest::newRow("not an archive") << QByteArray("plain text") << QStringLiteral("Not a zip archive") << Files();
    QTest::newRow("empty file") << QByteArray() << QStringLiteral("Not a zip archive") << Files();
    // The end record stands at the very back, so half of the file has lost it and no member can be
    // found.
    QTest::newRow("cut short") << good.left(good.size() / 2) << QStringLiteral("Not a zip archive") << Files();
    // After name, data, flags and attributes, a member may carry a false checksum, a false size
    // and a false stored size, in this order; rows give -1 for those they leave alone. Here the
    // second checksum is wrong: "first" stays, and the third member is not reached.
    QTest::newRow("checksum mismatch") << buildZip({{"k.tbl", "first"},
                                                    {"k.txt", "second", 0, 0100644u << 16, 12345},
                                                    {"k1.bmp", "third"}})
                                       << QStringLiteral("CRC error") << Files{{QStringLiteral("k.tbl"), "first"}};
    // The data has 6 bytes, but 9 are recorded here and 3 in the next row. Either way the second
    // member must not remain as a file, not even in part.
    QTest::newRow("recorded size larger than the data")
        << buildZip({{"k.tbl", "first"}, {"k.txt", "second", 0, 0100644u << 16, -1, 9}})
        << QStringLiteral("Zip archive inconsistent") << Files{{QStringLiteral("k.tbl"), "first"}};
    QTest::newRow("recorded size smaller than the data")
        << buildZip({{"k.tbl", "first"}, {"k.txt", "second", 0, 0100644u << 16, -1, 3}})
        << QStringLiteral("Zip archive inconsistent") << Files{{QStringLiteral("k.tbl"), "first"}};
    // 0xFFFFFFFF in a size field means that the real size stands in a zip64 extra field, which
    // this member lacks. No size can be checked against a limit then, so nothing is written at
    // all.
    QTest::newRow("size marked as zip64 without a zip64 field")
        << buildZip({{"k.tbl", "first", 0, 0100644u << 16, -1, 0xFFFFFFFFLL}})
        << QStringLiteral("Zip archive inconsistent: the sizes recorded for a member are damaged") << Files();
}

void TestCardArchive::damagedArchives()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, message);
    QFETCH(Files, left);
    Place place;
    writeAll(place.card(QStringLiteral("k")), archive);
    const QString failure = failureOf([&] { UnpackCard(place.card(QStringLiteral("k")), place.temp); });
    QCOMPARE(failure, message.contains(u"%1") ? message.arg(place.card(QStringLiteral("k"))) : message);
    QCOMPARE(treeOf(place.temp), left);
}

// The false sizes are only recorded in the headers, so most archives here stay tiny. Good members
// stand beside several of the bad ones: a check made member by member while writing would leave
// them in TEMP, and the test does not allow that.
void TestCardArchive::limitsRefuseBeforeWriting_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("reason");
    const quint64 mb = 1024 * 1024;
    QTest::newRow("table member") << buildZip({{"k.txt", "n"}, {"k.tbl", "t", 0, 0100644u << 16, -1, 64 * mb + 1}})
                                  << QStringLiteral("Member \"k.tbl\" is larger than 64 MB");
    QTest::newRow("notes member") << buildZip({{"k.txt", "n", 0, 0100644u << 16, -1, 16 * mb + 1}})
                                  << QStringLiteral("Member \"k.txt\" is larger than 16 MB");
    // As large as Qt's image reader decodes at all.
    const QString pictureMb = QString::number(PictureByteCapacity() >> 20);
    QTest::newRow("picture member") << buildZip({{"k1.bmp", "BM", 0, 0100644u << 16, -1, PictureByteCapacity() + 1}})
                                    << QStringLiteral("Member \"k1.bmp\" is larger than %1 MB").arg(pictureMb);
    // 0x140000000 is 5 GiB and does not fit into 32 bits. Cut to that width it would read as 1
    // GiB, so the size has to be handled as a 64-bit number.
    QTest::newRow("picture over 4 GiB") << buildZip({{"k1.bmp", "BM", 0, 0100644u << 16, -1, 0x140000000LL}})
                                        << QStringLiteral("Member \"k1.bmp\" is larger than %1 MB").arg(pictureMb);
    // The size of the unpacked data is left true and only the packed size is false. Cut to 32
    // bits, 0x100000000 would be 0 and pass the limit.
    QTest::newRow("stored size beyond the limit")
        << buildZip({{"k.tbl", "t", 0, 0100644u << 16, -1, -1, 0x100000000LL}})
        << QStringLiteral("Member \"k.tbl\" is larger than 64 MB");
    // The member is called Old.txt, but the message uses k.txt, the name it would get as a working
    // file.
    QTest::newRow("renamed card, under the working name")
        << buildZip({{"Old.txt", "n", 0, 0100644u << 16, -1, 17 * mb}})
        << QStringLiteral("Member \"k.txt\" is larger than 16 MB");
    QTest::newRow("table rows") << buildZip({{"k.tbl", QByteArray(1000001, '\n')}})
                                << QStringLiteral("Member \"k.tbl\" has more than 1000000 rows");
    // "a=" and 65535 letters make 65537 characters, one more than allowed even without the line
    // break.
    QTest::newRow("a table row too long") << buildZip({{"k.tbl", "a=" + QByteArray(65535, 'x') + "\r\n"}})
                                          << QStringLiteral("Member \"k.tbl\" has a row longer than 65536 characters");
    // 262144 line breaks make 262145 lines, because the empty rest after the last break counts as
    // a line too.
    QTest::newRow("notes lines") << buildZip({{"k.txt", QByteArray("\r\n").repeated(262144)}})
                                 << QStringLiteral("Member \"k.txt\" has more than 262144 lines");
    // The data has 16777216 - 200 + 150 = 16777166 bytes and passes the size limit. Each lone
    // carriage return becomes a full line break of two characters, which adds 150 and gives
    // 16777316, 100 over the limit. The length therefore has to be judged after that conversion.
    QTest::newRow("notes grown by their line breaks")
        << buildZip({{"k.txt", QByteArray(16 * mb - 200, 'a') + QByteArray(150, '\r')}})
        << QStringLiteral("Member \"k.txt\" has more than 16777216 characters");
    // 60, 15 and 120 MB are each within the limit of their own kind, but add up to 195 MB.
    QTest::newRow("members together") << buildZip({{"k.tbl", "t", 0, 0100644u << 16, -1, 60 * mb},
                                                   {"k.txt", "n", 0, 0100644u << 16, -1, 15 * mb},
                                                   {"k1.bmp", "BM", 0, 0100644u << 16, -1, 120 * mb}})
                                      << QStringLiteral("Its members are larger than 192 MB together");
    QTest::newRow("a list of a billion members")
        << endRecords(1000000000, 46) << QStringLiteral("It lists more members than a card may hold");
    QTest::newRow("an end record declaring a 256 MB list")
        << endRecords(3, 256 * mb) << QStringLiteral("It lists more members than a card may hold");
    // At 46 bytes for each header the list takes 3014656 bytes, which is under 4 MB, so it is the
    // count that gets refused here and not the size.
    QTest::newRow("a list of more members than a card may hold")
        << endRecords(65536, 46 * 65536) << QStringLiteral("It lists more members than a card may hold");
    // 20001 members are an allowed number, but with names of 200 characters each filler entry
    // takes 246 bytes. 20000 of them make 4920000 bytes, more than 4 MB, so here the size of the
    // list is what counts.
    QList<RawMember> longNames;
    for (int i = 0; i < 20000; ++i)
        longNames.append(RawMember{QByteArray::number(i).leftJustified(200, 'x'), QByteArray()});
    longNames.append(RawMember{"k.tbl", "t"});
    QTest::newRow("a list of members over 4 MB")
        << buildZip(longNames) << QStringLiteral("It lists more members than a card may hold");
    // A comment may hide a second end record; libzip tries every one, so each is checked.
    QByteArray hidden = buildZip({{"k.tbl", "t"}});
    const QByteArray fake = endRecords(1000000000, 46);
    // The last two bytes of an archive without a comment are the comment's length, low byte first.
    // Writing the size of the fake record there turns the appended bytes into a proper comment.
    // Only the low byte is set, so the fake has to be shorter than 256 bytes.
    hidden[hidden.size() - 2] = char(fake.size());
    hidden.append(fake);
    QTest::newRow("a huge list hidden in the comment")
        << hidden << QStringLiteral("It lists more members than a card may hold");
}

void TestCardArchive::limitsRefuseBeforeWriting()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, reason);
    Place place;
    const QString card = place.card(QStringLiteral("k"));
    writeAll(card, archive);
    // A working file from before the attempt. It has to keep its content, so the limits must be
    // checked before old files are cleared away as well as before new ones are written.
    writeAll(place.temp + QStringLiteral("k.tbl"), "before");
    QCOMPARE(failureOf([&] { UnpackCard(card, place.temp); }),
             QStringLiteral("Cannot open file \"%1\". %2").arg(card, reason));
    QCOMPARE(treeOf(place.temp), (Files{{QStringLiteral("k.tbl"), "before"}}));
    QCOMPARE(readAll(card), archive);
}

void TestCardArchive::overlappingMembersUnpackOnce()
{
    // 200 entries all pointing at the same data: only the card's own member is written.
    Place place;
    const QByteArray data = randomBytes(100000, 9);
    QByteArray zip = buildZip({{"k.txt", data}});
    const qsizetype end = zip.lastIndexOf(QByteArray("PK\x05\x06"));
    const qsizetype central = get32(zip, end + 16);
    // With one member, all that lies between the start of the central directory and the end record
    // is that member's header.
    const QByteArray entry = zip.mid(central, end - central);
    QByteArray list;
    for (int i = 0; i < 200; ++i) {
        QByteArray copy = entry;
        if (i > 0) {
            // The name starts at offset 46. "k.txt" is replaced by names from "101xx" to "299xx",
            // also five bytes long, so the recorded name length stays right. Copy 0 keeps the
            // card's own name.
            copy.replace(46, 5, QByteArray::number(100 + i) + "xx");
        }
        list.append(copy);
    }
    QByteArray bomb = zip.left(central) + list;
    // A new end record, field by field: signature, two disk numbers written as one 32-bit zero,
    // the member count twice, the size and the position of the list, and an empty comment. The
    // data before the list is unchanged, so the position found above still holds.
    put32(bomb, 0x06054b50u);
    put32(bomb, 0);
    put16(bomb, 200);
    put16(bomb, 200);
    put32(bomb, quint32(list.size()));
    put32(bomb, quint32(central));
    put16(bomb, 0);
    writeAll(place.card(QStringLiteral("k")), bomb);
    UnpackCard(place.card(QStringLiteral("k")), place.temp);
    QCOMPARE(treeOf(place.temp), (Files{{QStringLiteral("k.txt"), data}}));
}

void TestCardArchive::missingCardFile()
{
    Place place;
    const QString card = place.card(QStringLiteral("gone"));
    // A missing card is reported under its own path, with the same wording that a missing working
    // file gets.
    QCOMPARE(failureOf([&] { UnpackCard(card, place.temp); }),
             (QStringLiteral("Cannot open file \"%1\". ") + MissingFileReason()).arg(card));
}

void TestCardArchive::packedCardPassesUnzip()
{
#ifdef Q_OS_WIN
    QSKIP("needs Info-ZIP's unzip, a Linux program here");
#endif
    Place place;
    // The notes are empty but present, so they have to become a member of zero bytes; only a file
    // that does not exist is passed over.
    const Files working = {{Czech + QStringLiteral(".tbl"), QByteArray("k=v\r\n").repeated(500)},
                           {Czech + QStringLiteral(".txt"), QByteArray()},
                           {Czech + QStringLiteral("1.bmp"), "BM" + randomBytes(70000, 3)}};
    for (auto it = working.begin(); it != working.end(); ++it)
        writeAll(place.temp + it.key(), it.value());
    PackCard(place.pairsFor(Czech), 2, place.card(Czech));

    // With -t, unzip unpacks in memory and compares the checksums, and it returns 0 only when it
    // has nothing to complain about.
    QCOMPARE(run(QStringLiteral("unzip"), {QStringLiteral("-tq"), place.card(Czech)}, place.root.path()), 0);
    const QString out = place.root.filePath(QStringLiteral("out"));
    QCOMPARE(run(QStringLiteral("unzip"), {QStringLiteral("-q"), place.card(Czech), QStringLiteral("-d"), out},
                 place.root.path()),
             0);
    // File names are compared too, so unzip must have understood them as UTF-8.
    QCOMPARE(treeOf(out), working);
}

void TestCardArchive::zipMadeArchivesUnpack_data()
{
    // A shell command run in a folder holding k.tbl, k.txt, k1.bmp and sub/inner.bin; it writes
    // the card file named by $1.
    QTest::addColumn<QString>("script");
    // The names that have to arrive in TEMP; their content is looked up among the source files by
    // the test.
    QTest::addColumn<QStringList>("expected");
    const QStringList cardFiles = {QStringLiteral("k.tbl"), QStringLiteral("k.txt"), QStringLiteral("k1.bmp")};
    QTest::newRow("zip, deflated") << QStringLiteral("zip -q \"$1\" k.tbl k.txt k1.bmp") << cardFiles;
    QTest::newRow("zip, stored") << QStringLiteral("zip -q0 \"$1\" k.tbl k.txt k1.bmp") << cardFiles;
    // The output is a stream in which zip cannot go back to fill in a header, so checksum and
    // sizes follow the data of each member.
    QTest::newRow("zip, streamed out, data descriptors")
        << QStringLiteral("zip -q - k.tbl k.txt k1.bmp > \"$1\"") << cardFiles;
    // Read from standard input, the member is called "-", which would not belong to the card. The
    // line "@=k.tbl" makes zipnote rename it, and the zip64 field made for an input of unknown
    // length stays.
    QTest::newRow("zip, streamed in, a zip64 field on a small member")
        << QStringLiteral("zip -q - - < k.tbl > \"$1\" && printf '@ -\\n@=k.tbl\\n@ (comment above this line)\\n"
                          "@ (zip file comment below this line)\\n' | zipnote -w \"$1\"")
        << QStringList{QStringLiteral("k.tbl")};
    // The archive gets a folder entry, a file inside that folder, a comment on k.txt and one on
    // the whole archive. The comments move later headers and the end record, and sub/inner.bin
    // must not be unpacked.
    QTest::newRow("zip, folder entry, a member inside, comments")
        << QStringLiteral("zip -qr \"$1\" sub k.tbl k.txt k1.bmp && echo 'karta' | zip -qz \"$1\" && "
                          "printf '@ k.txt\\npoznamka\\n@ (comment above this line)\\n"
                          "@ (zip file comment below this line)\\nkarta\\n' | zipnote -w \"$1\"")
        << cardFiles;
    // "%1" is the place for code that runs before the archive is opened: the first row puts a
    // wrapper around the output there, the second leaves it empty.
    const QString python =
        QStringLiteral("python3 -c 'import sys, zipfile\n"
                       "out = open(sys.argv[1], \"wb\")\n"
                       "%1\n"
                       "with zipfile.ZipFile(out, \"w\", zipfile.ZIP_DEFLATED) as z:\n"
                       "    for n in (\"k.tbl\", \"k.txt\", \"k1.bmp\"):\n"
                       "        with z.open(n, \"w\", force_zip64=True) as m: m.write(open(n, \"rb\").read())\n"
                       "' \"$1\"");
    // Written to a pipe, zipfile cannot seek back: every member gets a data descriptor.
    QTest::newRow("Python, streamed, data descriptors and zip64 fields")
        << python.arg(QStringLiteral("class W:\n"
                                     "    def __init__(s, f): s.f = f; s.n = 0\n"
                                     "    def write(s, b): s.n += len(b); return s.f.write(b)\n"
                                     "    def tell(s): return s.n\n"
                                     "    def flush(s): s.f.flush()\n"
                                     "out = W(out)"))
        << cardFiles;
    QTest::newRow("Python, zip64 fields") << python.arg(QString()) << cardFiles;
}

void TestCardArchive::zipMadeArchivesUnpack()
{
    QFETCH(QString, script);
    QFETCH(QStringList, expected);
#ifdef Q_OS_WIN
    QSKIP("the archives are made by bash, Info-ZIP and Python, Linux programs here");
#endif
    // Only the Python rows are skipped without an interpreter; the rows made with zip still run.
    if (script.startsWith(u"python3") && QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        QSKIP("python3 is not installed");
    Place place;
    const QString source = place.root.filePath(QStringLiteral("source/"));
    const Files sources = {{QStringLiteral("k.tbl"), QByteArray("klíč=hodnota\r\n").repeated(300)},
                           {QStringLiteral("k.txt"), QByteArray("poznámky\r\n").repeated(100)},
                           {QStringLiteral("k1.bmp"), "BM" + randomBytes(40000, 4) + QByteArray(40000, 'z')},
                           {QStringLiteral("sub/inner.bin"), randomBytes(3000, 5)}};
    for (auto it = sources.begin(); it != sources.end(); ++it)
        writeAll(source + it.key(), it.value());

    const QString card = place.card(QStringLiteral("k"));
    // With -e, bash stops at the first failing command, so a broken step is not hidden by a later
    // one. The argument after the script becomes $0, and the card path is therefore $1.
    QCOMPARE(run(QStringLiteral("bash"), {QStringLiteral("-ec"), script, QStringLiteral("bash"), card}, source), 0);

    UnpackCard(card, place.temp);

    Files want;
    // Built from the names the row expects and not from all sources, so a file that was archived
    // but does not belong to the card would show up as an extra.
    for (const QString& name : expected)
        want.insert(name, sources.value(name));
    QCOMPARE(treeOf(place.temp), want);
}

// No window system is needed, since pictures are handled as plain bytes throughout these tests.
QTEST_GUILESS_MAIN(TestCardArchive)
#include "tst_cardarchive.moc"

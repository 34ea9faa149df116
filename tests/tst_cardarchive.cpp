#include "app/AppError.h"
#include "app/AppState.h"
#include "cards/CardArchive.h"
#include "cards/CardName.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <array>

namespace {

using Files = QMap<QString, QByteArray>; // relative path -> bytes

quint32 crc32Of(const QByteArray& data)
{
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (const char ch : data)
        crc = table[(crc ^ quint8(ch)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void put16(QByteArray& out, quint32 v)
{
    out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
}
void put32(QByteArray& out, quint32 v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void put64(QByteArray& out, quint64 v)
{
    put32(out, quint32(v));
    put32(out, quint32(v >> 32));
}
quint32 get16(const QByteArray& in, qsizetype at)
{
    return quint8(in[at]) | (quint32(quint8(in[at + 1])) << 8);
}
quint32 get32(const QByteArray& in, qsizetype at)
{
    return get16(in, at) | (get16(in, at + 2) << 16);
}

// One stored member of a hand-made archive, with whatever its header should claim.
struct RawMember {
    QByteArray name; // stored bytes
    QByteArray data;
    quint16 flags = 0;
    quint32 attributes = 0100644u << 16; // Unix regular file
    qint64 crc = -1;                     // -1: the right one
    qint64 size = -1;                    // recorded uncompressed size; -1: the data's
};

QByteArray buildZip(const QList<RawMember>& members)
{
    QByteArray out;
    QByteArray central;
    for (const RawMember& m : members) {
        const quint32 crc = m.crc < 0 ? crc32Of(m.data) : quint32(m.crc);
        const quint64 size = m.size < 0 ? quint64(m.data.size()) : quint64(m.size);
        const bool zip64 = size > 0xFFFFFFFFu;
        QByteArray extra;
        if (zip64) {
            put16(extra, 1);
            put16(extra, 16);
            put64(extra, size);
            put64(extra, quint64(m.data.size()));
        }
        const quint32 offset = quint32(out.size());
        auto header = [&](QByteArray& h, bool local) {
            put32(h, local ? 0x04034b50u : 0x02014b50u);
            if (!local)
                put16(h, (3u << 8) | 45u);
            put16(h, zip64 ? 45 : 20);
            put16(h, m.flags);
            put16(h, 0); // stored
            put16(h, 0);
            put16(h, (41u << 9) | (1u << 5) | 1u); // 2021-01-01
            put32(h, crc);
            put32(h, zip64 ? 0xFFFFFFFFu : quint32(m.data.size()));
            put32(h, zip64 ? 0xFFFFFFFFu : quint32(size));
            put16(h, quint32(m.name.size()));
            put16(h, quint32(extra.size()));
            if (!local) {
                put16(h, 0);
                put16(h, 0);
                put16(h, 0);
                put32(h, m.attributes);
                put32(h, offset);
            }
            h.append(m.name).append(extra);
        };
        header(out, true);
        out.append(m.data);
        header(central, false);
    }
    const quint32 centralOffset = quint32(out.size());
    out.append(central);
    put32(out, 0x06054b50u);
    put32(out, 0);
    put16(out, quint32(members.size()));
    put16(out, quint32(members.size()));
    put32(out, quint32(central.size()));
    put32(out, centralOffset);
    put16(out, 0);
    return out;
}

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

QList<CentralEntry> centralOf(const QByteArray& zip)
{
    QList<CentralEntry> entries;
    const qsizetype end = zip.lastIndexOf(QByteArray("PK\x05\x06"));
    if (end < 0)
        return entries;
    const quint32 count = get16(zip, end + 10);
    qsizetype at = get32(zip, end + 16);
    for (quint32 i = 0; i < count && get32(zip, at) == 0x02014b50u; ++i) {
        CentralEntry e;
        e.madeBy = get16(zip, at + 4);
        e.flags = get16(zip, at + 8);
        e.method = get16(zip, at + 10);
        e.dosTime = get16(zip, at + 12);
        e.dosDate = get16(zip, at + 14);
        e.attributes = get32(zip, at + 38);
        const quint32 nameLength = get16(zip, at + 28);
        e.name = zip.mid(at + 46, nameLength);
        entries.append(e);
        at += 46 + nameLength + get16(zip, at + 30) + get16(zip, at + 32);
    }
    return entries;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Every file under the folder by its relative path, and every folder as "path/" with no bytes.
Files treeOf(const QString& folder)
{
    Files files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString relative = QDir(folder).relativeFilePath(path);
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
        for (qsizetype slash = path.lastIndexOf(u'/'); slash > 0; slash = path.lastIndexOf(u'/')) {
            path.truncate(slash);
            all.insert(path + u'/', {});
        }
    }
    return all;
}

template <typename F> QString failureOf(F&& call)
{
    try {
        call();
    } catch (const AppError& e) {
        return e.text();
    }
    return {};
}

QByteArray randomBytes(qsizetype n, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray bytes(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        bytes[i] = char(gen.bounded(256));
    return bytes;
}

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
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// A program folder with FILES/ and TEMP/, the application state pointed at it.
struct Place {
    QTemporaryDir root;
    QString files;
    QString temp;
    Place()
    {
        ResetAppState(root.path());
        files = root.filePath(QStringLiteral("FILES/"));
        temp = root.filePath(QStringLiteral("TEMP/"));
        QDir().mkpath(files);
        QDir().mkpath(temp);
        App().TempDir = temp;
    }
    QString card(const QString& name) const { return files + name + QStringLiteral(".krt"); }
    QList<PackPair> pairsFor(const QString& name) const
    {
        return {{WorkingTablePath(name), name + QStringLiteral(".tbl")},
                {WorkingNotesPath(name), name + QStringLiteral(".txt")},
                {WorkingPicturePath(name), name + QStringLiteral("1.bmp")}};
    }
};

const QString Czech = QStringLiteral("Žluťoučký kůň");

} // namespace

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
    void targetLinkIsReplaced();
    void workingFileOver4GiBIsRefused();

    void unpackNames_data();
    void unpackNames();
    void unpackReplacesLinksAndFiles();
    void damagedArchives_data();
    void damagedArchives();
    void missingCardFile();

    void packedCardPassesUnzip();
    void zipMadeArchivesUnpack_data();
    void zipMadeArchivesUnpack();
};

void TestCardArchive::roundTripKeepsNamesAndBytes()
{
    Place place;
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

    const QString out = place.root.filePath(QStringLiteral("out/"));
    UnpackCard(place.card(Czech), out);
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
    QCOMPARE(central[0].flags & 6u, optionBits);
    QCOMPARE(App().CardWriter->level(), level);
}

void TestCardArchive::memberTimeAndAttributes()
{
    Place place;
    const QString table = WorkingTablePath(QStringLiteral("k"));
    writeAll(table, "a=1\r\n");
    const QDateTime when(QDate(2021, 3, 4), QTime(5, 6, 8));
    QFile f(table);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
    f.close();
    QVERIFY(QFile::setPermissions(table, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));

    PackCard(place.pairsFor(QStringLiteral("k")), 2, place.card(QStringLiteral("k")));

    const QList<CentralEntry> central = centralOf(readAll(place.card(QStringLiteral("k"))));
    QCOMPARE(central.size(), 1);
    const QDateTime stored(
        QDate(1980 + (central[0].dosDate >> 9), (central[0].dosDate >> 5) & 15, central[0].dosDate & 31),
        QTime(central[0].dosTime >> 11, (central[0].dosTime >> 5) & 63, (central[0].dosTime & 31) * 2));
    QCOMPARE(stored, when);
    QCOMPARE(central[0].madeBy >> 8, 3u); // Unix
    QCOMPARE(central[0].attributes >> 16, 0100640u);
}

void TestCardArchive::missingWorkingFilesArePassedOver()
{
    Place place;
    const QString k = QStringLiteral("k");
    writeAll(WorkingNotesPath(k), "only notes");
    PackCard(place.pairsFor(k), 2, place.card(k));
    QCOMPARE(App().CardWriter->members().size(), 1);
    QDir(place.temp).removeRecursively();
    UnpackCard(place.card(k), place.temp);
    QCOMPARE(treeOf(place.temp), (Files{{QStringLiteral("k.txt"), "only notes"}}));

    // None at all: still a card file, an archive without members, that opens empty.
    QDir(place.temp).removeRecursively();
    PackCard(place.pairsFor(k), 3, place.card(k));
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
    const std::shared_ptr<ArchiveWriter> first = App().CardWriter;
    QVERIFY(first);
    QCOMPARE(first->members().size(), 2);
    QCOMPARE(first->members()[1].memberName, QStringLiteral("k.txt"));

    PackCard(place.pairsFor(k), 2, place.card(k));
    QVERIFY(App().CardWriter != first);

    // No descriptor of this process still points at the card file.
    const QString card = QFileInfo(place.card(k)).canonicalFilePath();
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files))
        QVERIFY(fd.symLinkTarget() != card);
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
    ArchiveWriter writer;
    writer.AddFile(WorkingTablePath(k), QStringLiteral("k.tbl"));
    writer.AddFile(WorkingPicturePath(k), QStringLiteral("k1.bmp"));
    QVERIFY(QFile::remove(WorkingPicturePath(k)));
    QCOMPARE(failureOf([&] { writer.Save(place.card(k)); }),
             QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(WorkingPicturePath(k)));

    QCOMPARE(readAll(place.card(k)), old);
    QCOMPARE(QDir(place.files).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("k.krt")});
}

void TestCardArchive::targetCannotBeCreated_data()
{
    QTest::addColumn<bool>("withMembers");
    QTest::addColumn<QString>("target"); // relative to the program folder
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing folder") << true << QStringLiteral("NONE/k.krt")
                                    << QStringLiteral("No such file or directory");
    QTest::newRow("missing folder, no members")
        << false << QStringLiteral("NONE/k.krt") << QStringLiteral("No such file or directory");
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
    QCOMPARE(QDir(place.root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("FILES"), QStringLiteral("TEMP")}));
}

void TestCardArchive::targetLinkIsReplaced()
{
    Place place;
    const QString outside = place.root.filePath(QStringLiteral("outside.krt"));
    writeAll(outside, "not a card of ours");
    QVERIFY(QFile::link(outside, place.card(QStringLiteral("k"))));
    writeAll(WorkingTablePath(QStringLiteral("k")), "a=1\r\n");
    PackCard(place.pairsFor(QStringLiteral("k")), 2, place.card(QStringLiteral("k")));
    QCOMPARE(readAll(outside), QByteArray("not a card of ours"));
    QVERIFY(!QFileInfo(place.card(QStringLiteral("k"))).isSymLink());
    QCOMPARE(centralOf(readAll(place.card(QStringLiteral("k")))).size(), 1);
}

void TestCardArchive::workingFileOver4GiBIsRefused()
{
    Place place;
    const QString k = QStringLiteral("k");
    writeAll(place.card(k), "old card");
    QFile big(WorkingPicturePath(k));
    QVERIFY(big.open(QIODevice::WriteOnly));
    QVERIFY(big.resize(0x100000000LL)); // sparse
    big.close();
    QCOMPARE(failureOf([&] { PackCard(place.pairsFor(k), 2, place.card(k)); }),
             QStringLiteral("Cannot create file \"%1\". File too large").arg(place.card(k)));
    QCOMPARE(readAll(place.card(k)), QByteArray("old card"));
}

void TestCardArchive::unpackNames_data()
{
    QTest::addColumn<QString>("card");
    QTest::addColumn<QList<RawMember>>("members");
    QTest::addColumn<Files>("expected");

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
                 {QStringLiteral("Nová1.bmp"), "BMp"},
                 {QStringLiteral("jiná.dat"), "other"}};
    QTest::newRow("two tables under other names keep their names")
        << QStringLiteral("c") << QList<RawMember>{{"a.tbl", "1"}, {"b.tbl", "2"}, {"a.txt", "n"}}
        << Files{{QStringLiteral("a.tbl"), "1"}, {QStringLiteral("b.tbl"), "2"}, {QStringLiteral("c.txt"), "n"}};
    QTest::newRow("a member in a folder is no member of the card")
        << QStringLiteral("c") << QList<RawMember>{{"old/a.tbl", "1"}} << Files{{QStringLiteral("old/a.tbl"), "1"}};
    QTest::newRow("renamed only in letter case")
        << QStringLiteral("Karta") << QList<RawMember>{{"KARTA.TBL", "t"}, {"karta.txt", "n"}, {"Karta1.BMP", "BMx"}}
        << Files{{QStringLiteral("Karta.tbl"), "t"},
                 {QStringLiteral("Karta.txt"), "n"},
                 {QStringLiteral("Karta1.bmp"), "BMx"}};
    QTest::newRow("the exact name wins over its case twin")
        << QStringLiteral("k") << QList<RawMember>{{"K.tbl", "twin"}, {"k.tbl", "mine"}}
        << Files{{QStringLiteral("k.tbl"), "mine"}};
    QTest::newRow("names from Czech Windows, code page 852")
        << QStringLiteral("Příliš")
        << QList<RawMember>{{"P\xFD\xA1li\xE7.tbl", "t"}, {"P\xFD\xA1li\xE7.txt", "n"}, {"\x9F\xA0rka.dat", "x"}}
        << Files{{QStringLiteral("Příliš.tbl"), "t"},
                 {QStringLiteral("Příliš.txt"), "n"},
                 {QStringLiteral("čárka.dat"), "x"}};
    QTest::newRow("UTF-8 names, flagged or not")
        << QStringLiteral("Čaj")
        << QList<RawMember>{{"\xC4\x8C"
                             "aj.tbl",
                             "t", 0x0800},
                            {"\xC4\x8C"
                             "aj.txt",
                             "n", 0}}
        << Files{{QStringLiteral("Čaj.tbl"), "t"}, {QStringLiteral("Čaj.txt"), "n"}};
    QTest::newRow("folders: entries make nothing, members make their folders")
        << QStringLiteral("k")
        << QList<RawMember>{{"empty/", "", 0, 040755u << 16}, {"sub/", "", 0, 040755u << 16}, {"sub/in/x.txt", "x"}}
        << Files{{QStringLiteral("sub/in/x.txt"), "x"}};
    QTest::newRow("names that leave the folder are passed over")
        << QStringLiteral("k") << QList<RawMember>{{"../up.txt", "x"}, {"/abs.txt", "x"},        {"C:drive.txt", "x"},
                                                   {"a\\b.txt", "x"},  {"s/../../up2.txt", "x"}, {"ok.dat", "ok"}}
        << Files{{QStringLiteral("ok.dat"), "ok"}};
    QTest::newRow("a link member is not created")
        << QStringLiteral("k") << QList<RawMember>{{"link", "/etc/passwd", 0, 0120777u << 16}, {"k.tbl", "t"}}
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
    QCOMPARE(QDir(place.root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("FILES"), QStringLiteral("TEMP")}));
    QCOMPARE(QDir(place.files).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{card + QStringLiteral(".krt")});
}

void TestCardArchive::unpackReplacesLinksAndFiles()
{
    Place place;
    const QString outside = place.root.filePath(QStringLiteral("outside/"));
    writeAll(outside + QStringLiteral("secret.tbl"), "keep");
    QVERIFY(QFile::link(outside + QStringLiteral("secret.tbl"), place.temp + QStringLiteral("k.tbl")));
    QVERIFY(QFile::link(outside, place.temp + QStringLiteral("sub")));
    writeAll(place.temp + QStringLiteral("k.txt"), "old notes");

    writeAll(place.card(QStringLiteral("k")),
             buildZip({{"k.tbl", "a=1\r\n"}, {"k.txt", "new notes"}, {"sub/f.txt", "inside"}}));
    UnpackCard(place.card(QStringLiteral("k")), place.temp);

    QCOMPARE(treeOf(outside), (Files{{QStringLiteral("secret.tbl"), "keep"}}));
    QCOMPARE(treeOf(place.temp), withFolders({{QStringLiteral("k.tbl"), "a=1\r\n"},
                                              {QStringLiteral("k.txt"), "new notes"},
                                              {QStringLiteral("sub/f.txt"), "inside"}}));
}

void TestCardArchive::damagedArchives_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("message"); // "%1" stands for the working folder
    QTest::addColumn<Files>("left");

    const QByteArray good = buildZip({{"k.tbl", "a=1\r\n"}, {"k.txt", QByteArray(3000, 'n')}});
    QTest::newRow("not an archive") << QByteArray("plain text") << QStringLiteral("Not a zip archive") << Files();
    QTest::newRow("empty file") << QByteArray() << QStringLiteral("Not a zip archive") << Files();
    QTest::newRow("cut short") << good.left(good.size() / 2) << QStringLiteral("Not a zip archive") << Files();
    QTest::newRow("checksum mismatch") << buildZip({{"a.txt", "first"},
                                                    {"b.txt", "second", 0, 0100644u << 16, 12345},
                                                    {"c.txt", "third"}})
                                       << QStringLiteral("CRC error") << Files{{QStringLiteral("a.txt"), "first"}};
    QTest::newRow("recorded size larger than the data")
        << buildZip({{"a.txt", "first"}, {"b.txt", "second", 0, 0100644u << 16, -1, 9}})
        << QStringLiteral("Zip archive inconsistent") << Files{{QStringLiteral("a.txt"), "first"}};
    QTest::newRow("recorded size smaller than the data")
        << buildZip({{"a.txt", "first"}, {"b.txt", "second", 0, 0100644u << 16, -1, 3}})
        << QStringLiteral("Zip archive inconsistent") << Files{{QStringLiteral("a.txt"), "first"}};
    QTest::newRow("member over 4 GiB") << buildZip({{"big.bin", "tiny", 0, 0100644u << 16, -1, 0x140000000LL},
                                                    {"after.txt", "x"}})
                                       << QStringLiteral("Cannot create file \"%1big.bin\". File too large") << Files();
}

void TestCardArchive::damagedArchives()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, message);
    QFETCH(Files, left);
    Place place;
    writeAll(place.card(QStringLiteral("k")), archive);
    const QString failure = failureOf([&] { UnpackCard(place.card(QStringLiteral("k")), place.temp); });
    QCOMPARE(failure, message.contains(u"%1") ? message.arg(place.temp) : message);
    QCOMPARE(treeOf(place.temp), left);
}

void TestCardArchive::missingCardFile()
{
    Place place;
    const QString card = place.card(QStringLiteral("gone"));
    QCOMPARE(failureOf([&] { UnpackCard(card, place.temp); }),
             QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(card));
}

void TestCardArchive::packedCardPassesUnzip()
{
    Place place;
    const Files working = {{Czech + QStringLiteral(".tbl"), QByteArray("k=v\r\n").repeated(500)},
                           {Czech + QStringLiteral(".txt"), QByteArray()},
                           {Czech + QStringLiteral("1.bmp"), "BM" + randomBytes(70000, 3)}};
    for (auto it = working.begin(); it != working.end(); ++it)
        writeAll(place.temp + it.key(), it.value());
    PackCard(place.pairsFor(Czech), 2, place.card(Czech));

    QCOMPARE(run(QStringLiteral("unzip"), {QStringLiteral("-tq"), place.card(Czech)}, place.root.path()), 0);
    const QString out = place.root.filePath(QStringLiteral("out"));
    QCOMPARE(run(QStringLiteral("unzip"), {QStringLiteral("-q"), place.card(Czech), QStringLiteral("-d"), out},
                 place.root.path()),
             0);
    QCOMPARE(treeOf(out), working);
}

void TestCardArchive::zipMadeArchivesUnpack_data()
{
    QTest::addColumn<QStringList>("args"); // zip's arguments after the archive; "-" for the archive: to stdout
    QTest::addColumn<bool>("fromStdin");
    QTest::addColumn<QStringList>("expected");
    const QStringList cardFiles = {QStringLiteral("k.tbl"), QStringLiteral("k.txt"), QStringLiteral("k1.bmp")};
    QTest::newRow("deflated") << (QStringList{QStringLiteral("-q")} + cardFiles) << false << cardFiles;
    QTest::newRow("stored") << (QStringList{QStringLiteral("-q0")} + cardFiles) << false << cardFiles;
    QTest::newRow("streamed out, data descriptors")
        << (QStringList{QStringLiteral("-q"), QStringLiteral("-")} + cardFiles) << false << cardFiles;
    QTest::newRow("streamed in") << QStringList{QStringLiteral("-q"), QStringLiteral("-")} << true
                                 << QStringList{QStringLiteral("-")};
    QTest::newRow("folder entry and a member inside")
        << QStringList{QStringLiteral("-qr"), QStringLiteral("sub")} << false
        << QStringList{QStringLiteral("sub/"), QStringLiteral("sub/inner.bin")};
}

void TestCardArchive::zipMadeArchivesUnpack()
{
    QFETCH(QStringList, args);
    QFETCH(bool, fromStdin);
    QFETCH(QStringList, expected);
    Place place;
    const QString source = place.root.filePath(QStringLiteral("source/"));
    const Files sources = {{QStringLiteral("k.tbl"), QByteArray("klíč=hodnota\r\n").repeated(300)},
                           {QStringLiteral("k.txt"), QByteArray("poznámky\r\n").repeated(100)},
                           {QStringLiteral("k1.bmp"), "BM" + randomBytes(40000, 4) + QByteArray(40000, 'z')},
                           {QStringLiteral("sub/inner.bin"), randomBytes(3000, 5)}};
    for (auto it = sources.begin(); it != sources.end(); ++it)
        writeAll(source + it.key(), it.value());
    const QByteArray piped = QByteArray("streamed data ").repeated(1000);

    const QString card = place.card(QStringLiteral("k"));
    const bool toStdout = args.size() > 1 && args.at(1) == u"-" && !fromStdin;
    const QStringList zipArgs = toStdout ? args : QStringList{args.front(), card} + args.mid(1);
    QCOMPARE(run(QStringLiteral("zip"), zipArgs, source, fromStdin ? piped : QByteArray(), toStdout ? card : QString()),
             0);

    UnpackCard(card, place.temp);

    Files want;
    for (const QString& name : expected)
        if (!name.endsWith(u'/'))
            want.insert(name, fromStdin ? piped : sources.value(name));
    QCOMPARE(treeOf(place.temp), withFolders(want));
}

QTEST_GUILESS_MAIN(TestCardArchive)
#include "tst_cardarchive.moc"

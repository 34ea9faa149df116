/*
 * Checks that replaced and deleted cards are kept as versions, that they can be listed, described,
 * restored and pruned, and that the windows show this rightly. Each test gets a fresh program
 * folder from init(), with cards in FILES and versions in HISTORY; pack() stands in for a save.
 * Descriptions of versions are made in the background, so a test calls settle() before it looks at
 * them. The later tests drive the main window with dialog answers queued beforehand. The program
 * also serves as its own child process, which saves until it is killed.
 */
#include "app/AppState.h"
#include "cards/CardArchive.h"
#include "cards/CardHistory.h"
#include "cards/CardList.h"
#include "cards/CardName.h"
#include "cards/CardStamp.h"
#include "cards/CardWriter.h"
#include "cards/DeletedCardsWindow.h"
#include "cards/NotesText.h"
#include "cards/Picture.h"
#include "cards/PlatformFs.h"
#include "cards/TableText.h"
#include "cards/Unit3.h"
#include "cards/Unit4.h"
#include "editor/FileListBox.h"
#include "editor/HistoryWindow.h"
#include "editor/KeyValueGrid.h"
#include "editor/NotesEdit.h"
#include "editor/Unit1.h"
#include "tests/support/AppFixture.h"
#include "tests/support/MainWindow.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WindowControl.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

#include <sys/stat.h>

namespace {

// Version names begin with their time, so sorting by name sorts by age, and reversing puts the
// newest first. The filter leaves out the .info files beside the versions; hidden ones are asked
// for because a card name may begin with a dot.
QStringList versionFiles(const QString& folder)
{
    QStringList names = QDir(folder).entryList({"*.krt"}, QDir::Files | QDir::Hidden, QDir::Name);
    std::reverse(names.begin(), names.end()); // newest first
    return names;
}

// Gives 0 when the file cannot be examined. Two missing files would therefore compare as equal, so
// a caller needs to know that the file exists.
quint64 inodeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

QImage smallPicture(QRgb colour)
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The program's part in the kill test: saves the card again and again, keeping every version, and
// restores an earlier one now and then, until it is killed.
int runSavingChild(const QString& programDir)
{
    // Takes the folder from the parent instead of making one, since the files have to outlive this
    // process. The function never returns; the kill is its only end.
    ResetAppState(programDir);
    QTemporaryDir work;
    const QString card = programDir + "/FILES/K.krt";
    for (int round = 0;; ++round) {
        WriteTableFile(work.filePath("K.tbl"), {"round=" + QString::number(round)});
        // 4000 to 4096 characters, a different length each time for 97 rounds, so that the cards
        // differ in their notes as well as in the table.
        WriteNotesFile(work.filePath("K.txt"), QString(4000 + round % 97, QChar(u'x')));
        PackCard({{work.filePath("K.tbl"), "K.tbl"}, {work.filePath("K.txt"), "K.txt"}}, 2, card);
        // True in rounds 4, 9, 14 and so on. The versions are listed newest first, so the last one
        // is the oldest.
        if (round % 5 == 4) {
            const QList<VersionInfo> versions = ListVersions(CardHistoryFolder(card));
            if (!versions.isEmpty())
                RestoreVersion(versions.last().path, card);
        }
        // Round 0 creates the card and rounds 1 to 3 replace it, so both a card and a history
        // exist before the parent may kill.
        if (round == 3) {
            std::printf("READY\n");
            // Output to a pipe is buffered, and without the flush the parent could wait for the
            // word without end.
            std::fflush(stdout);
        }
    }
}

} // namespace

// Qt Test calls init() and cleanup() around each test and each of its data rows, so no card or
// version passes from one to the next. The helpers below read m_fx and can be used only between
// those two calls. The tests from editorSavePaths() on start the main window through the fixture,
// as two of the earlier ones do.
class TestCardHistory : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void folderPerCardFile_data();
    void folderPerCardFile();
    void versionNamesAreUniqueAndRead();
    void saveKeepsTheReplacedFile();
    void rules_data();
    void rules();
    void thinningByTheNewestVersion();
    void newCardNeedsNoVersion();
    void cardMadeByTheDialogNeedsNoVersion();
    void writerKeepsVersions();
    void summaries_data();
    void summaries();
    void summaryWords_data();
    void summaryWords();
    void linkedCardIsVersionedByItsTarget();
    void deleteRestoreAndRemoveForGood();
    void deletionInTheSameMillisecondIsTheNewest();
    void damagedVersionIsListedAndRefused();
    void restoreVersionByteForByte();
    void pruning_data();
    void pruning();
    void unwritableHistoryIsSaidOnce();
    void killedWhileSavingLeavesAllWhole();

    void editorSavePaths();
    void historyWindowShowsAndRestores();
    void historyWindowDamagedVersion();
    void deletedCardsWindow();

private:
    // A card file written as a save writes it, replacing any there (with the rule given).
    void pack(const QString& name, const QStringList& table, const QString& notes, const QImage& picture = {},
              VersionRule rule = VersionRule::Always);
    // The history folder of a card is named after the whole file name with its extension, so
    // "Alena" has HISTORY/Alena.krt/ beside FILES/Alena.krt.
    QString card(const QString& name) const { return m_fx->path("FILES/" + name + ".krt"); }
    QString historyOf(const QString& name) const { return m_fx->path("HISTORY/" + name + ".krt/"); }
    // Waits up to 30 seconds for the background work on versions. The QVERIFY inside leaves only
    // this function, so after a timeout the test goes on with the failure recorded.
    void settle() { QVERIFY(WaitForHistoryTasks(30000)); }

    // Holds the program folder and the scripted dialogs of the running test. It is built in
    // init(), when the application object already exists.
    std::unique_ptr<AppFixture> m_fx;
};

void TestCardHistory::init()
{
    m_fx = std::make_unique<AppFixture>();
    QVERIFY(QDir().mkpath(m_fx->path("FILES")));
}

// The order matters: the background work must end before its folder goes, and the list of dialogs
// must be copied before the fixture goes. The comparison comes last because a failed QCOMPARE
// returns at once and would leave the fixture standing.
void TestCardHistory::cleanup()
{
    settle();
    const QStringList unexpected = m_fx->dialogs.unexpected();
    m_fx.reset();
    QCOMPARE(unexpected, QStringList());
}

void TestCardHistory::pack(const QString& name, const QStringList& table, const QString& notes, const QImage& picture,
                           VersionRule rule)
{
    // The sources live only until this function returns, so the card has to be complete by then.
    QTemporaryDir work;
    const QString tbl = work.filePath(name + ".tbl");
    const QString txt = work.filePath(name + ".txt");
    const QString bmp = work.filePath(name + "1.bmp");
    WriteTableFile(tbl, table);
    WriteNotesFile(txt, notes);
    // Without a picture no file is written, yet the path is still handed to PackCard below. The
    // card then simply has no picture.
    if (!picture.isNull())
        WriteBitmapFile(bmp, picture);
    // The members carry the card's own name: Alena.tbl, Alena.txt and Alena1.bmp.
    PackCard({{tbl, name + ".tbl"}, {txt, name + ".txt"}, {bmp, name + "1.bmp"}}, 2, card(name), rule);
}

// Card names made of nothing or of dots, where a folder named after the card alone would be
// HISTORY itself or its parent. With the extension kept, ".." becomes "...krt", an ordinary name.
void TestCardHistory::folderPerCardFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow(".krt") << "";
    QTest::newRow("..krt") << ".";
    QTest::newRow("...krt") << "..";
    QTest::newRow("Alena") << "Alena";
}

void TestCardHistory::folderPerCardFile()
{
    QFETCH(QString, name);
    // Every name gets its own folder inside HISTORY/, none reaches outside it.
    for (const QString& other : {QString(), QString("."), QString(".."), QString("Alena")})
        pack(other, {"k=" + other}, "");
    // The loop above writes each card for the first time, which keeps nothing. This is the only
    // replacement, so exactly one history folder may appear.
    pack(name, {"k=changed"}, "");
    settle();
    QCOMPARE(CardHistoryFolder(card(name)), historyOf(name));
    const QStringList folders = QDir(m_fx->path("HISTORY")).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(folders, QStringList{name + ".krt"});
    const QStringList kept = versionFiles(historyOf(name));
    QCOMPARE(kept.size(), 1);
    QCOMPARE(ReadCardTexts(historyOf(name) + kept[0]).table.size(), 1);
    // The version holds the card as it was before the change, "k=" and the name, not "k=changed".
    QCOMPARE(ReadCardMemberBytes(historyOf(name) + kept[0], name).table, QByteArray("k=" + name.toUtf8() + "\r\n"));
    // Nothing else with HISTORY in its name may stand in the program folder, such as a folder made
    // beside it by a name with dots.
    QCOMPARE(entriesOf(m_fx->dir()).filter("HISTORY"), QStringList{"HISTORY"});
}

void TestCardHistory::versionNamesAreUniqueAndRead()
{
    // Local time in Prague has no 2:30 on that day, as the clock goes from 2 to 3. The name keeps
    // UTC with milliseconds and must give back this very moment.
    const QDateTime when(QDate(2026, 3, 29), QTime(2, 30, 5, 7), Qt::UTC); // a clock change in Prague
    const QString a = VersionFileName(when, false);
    const QString b = VersionFileName(when, false);
    // The same moment and the same kind still give two names, so two versions kept in one
    // millisecond do not overwrite each other.
    QVERIFY(a != b);
    VersionInfo info;
    QVERIFY(ParseVersionName(a, &info));
    QCOMPARE(info.when, when);
    QVERIFY(!info.deleted);
    QCOMPARE(info.host, HostTag());
    QVERIFY(ParseVersionName(VersionFileName(when, true), &info));
    QVERIFY(info.deleted);
    // Another computer's tag with the characters a tag may hold.
    QVERIFY(ParseVersionName("20260101-120000-000Z_77_0badcafe_pc_1.%C3%A1.krt", &info));
    QCOMPARE(info.host, QString("pc_1.%C3%A1"));
    // The tag holds percent-encoded UTF-8: %C3%A1 is "á". The info keeps the tag as written, and
    // only the text for the user is decoded.
    QCOMPARE(OtherComputerText(info.host), QString("pc_1.á"));
    // An ordinary card, a version name with an empty computer tag, one with month 13, and a
    // temporary file. None may be taken for a version, or it could be listed and pruned.
    for (const QString& stranger :
         {QString("Alena.krt"), QString("20260101-120000-000Z_77_0badcafe_.krt"),
          QString("20261301-120000-000Z_77_0badcafe_pc.krt"), QString(".kartoteka-tmp-pc-1-00000000")})
        QVERIFY2(!ParseVersionName(stranger, &info), qPrintable(stranger));
}

void TestCardHistory::saveKeepsTheReplacedFile()
{
    // The first card has a picture and the second has none, so the two files surely differ.
    pack("Alena", {"a=1"}, "old", smallPicture(qRgb(1, 2, 3)));
    const QByteArray before = readAll(card("Alena"));
    // Taken before the save, because afterwards another file stands under this name.
    const quint64 inode = inodeOf(card("Alena"));
    pack("Alena", {"a=2"}, "new");
    settle();
    const QStringList kept = versionFiles(historyOf("Alena"));
    QCOMPARE(kept.size(), 1);
    const QString version = historyOf("Alena") + kept[0];
    QCOMPARE(readAll(version), before);
    // No copy: the replaced file itself is the version.
    QCOMPARE(inodeOf(version), inode);
    // The digest is the one the outside-change check computes for that card.
    const QList<VersionInfo> versions = ListVersions(historyOf("Alena"));
    QCOMPARE(versions.size(), 1);
    QVERIFY(versions[0].described);
    // The stored digest must equal one computed afresh from the version file.
    QCOMPARE(versions[0].digest, CardContentDigest(version));
    QCOMPARE(versions[0].host, HostTag());
    QVERIFY(versions[0].when.secsTo(QDateTime::currentDateTimeUtc()) < 60);
    // No temporary file is left anywhere.
    QCOMPARE(entriesOf(m_fx->path("FILES")), QStringList{"Alena.krt"});
    // Removing the four characters of ".krt" and adding ".info" gives the description's name. The
    // rest of the name is shared, which keeps the pair together.
    QCOMPARE(entriesOf(historyOf("Alena")), (QStringList{kept[0].chopped(4) + ".info", kept[0]}));
}

// The first write of the card creates it and keeps nothing, so the number of versions can be at
// most the number of rules in the row.
void TestCardHistory::rules_data()
{
    QTest::addColumn<QList<int>>("rules"); // VersionRule of each save after the first write
    QTest::addColumn<int>("versions");
    QTest::newRow("every save always") << QList<int>{int(VersionRule::Always), int(VersionRule::Always)} << 2;
    // The first of the three saves finds no earlier version and keeps one. The other two find that
    // one only moments old and keep nothing.
    QTest::newRow("thinned within ten minutes")
        << QList<int>{int(VersionRule::Thinned), int(VersionRule::Thinned), int(VersionRule::Thinned)} << 1;
    // The first save keeps a version, the second is thinned away, and the third keeps one whatever
    // the age of the last: two in all.
    QTest::newRow("always after thinned")
        << QList<int>{int(VersionRule::Thinned), int(VersionRule::Thinned), int(VersionRule::Always)} << 2;
    QTest::newRow("none") << QList<int>{int(VersionRule::None)} << 0;
}

// Asks the planning directly, with made-up times, so that no test has to wait ten minutes. An
// empty answer means that no version is to be kept.
void TestCardHistory::thinningByTheNewestVersion()
{
    pack("T", {"a=1"}, "");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QVERIFY(QDir().mkpath(historyOf("T")));
    const QString recent = historyOf("T") + VersionFileName(now.addSecs(-60), false);
    // The content is of no account here: the time is read from the file's name.
    writeAll(recent, "x");
    QCOMPARE(PlanVersion(card("T"), VersionRule::Thinned, now, nullptr), QString());
    // The version is then 60 seconds older than the interval, so a new one is due.
    QVERIFY(!PlanVersion(card("T"), VersionRule::Thinned, now.addSecs(VersionIntervalSecs), nullptr).isEmpty());
    QVERIFY(!PlanVersion(card("T"), VersionRule::Always, now, nullptr).isEmpty());
    // Another computer whose clock runs a day ahead does not stop this one's versions.
    QVERIFY(QFile::remove(recent));
    // A version dated in the future would look recent for a whole day. Thinning must pass over it.
    writeAll(historyOf("T") + VersionFileName(now.addDays(1), false), "x");
    QVERIFY(!PlanVersion(card("T"), VersionRule::Thinned, now, nullptr).isEmpty());
}

void TestCardHistory::newCardNeedsNoVersion()
{
    // As a new card is created: no member at all. Its first save keeps nothing of it.
    PackCard({}, 3, card("N"));
    // This replaces the card without members. There was nothing in it worth keeping, so no version
    // may appear.
    pack("N", {"a=1"}, "");
    settle();
    QCOMPARE(versionFiles(historyOf("N")), QStringList());
}

void TestCardHistory::cardMadeByTheDialogNeedsNoVersion()
{
    // "Nový soubor" claims the name with an empty file, then writes the empty card over it; the
    // first save of the card then keeps nothing either, and no version is listed as damaged.
    QVERIFY(m_fx->start());
    // Shown without blocking, so that the test can fill in the name and press on by itself.
    Add->ShowModeless();
    Control<QLineEdit>(Add, "Edit1")->setText("Nova");
    Add->CreateCard();
    QVERIFY(QFileInfo::exists(card("Nova")));
    MainControl<KeyValueGrid>("ListB")->setLines({"a=1"});
    // The first save of the new card, through the same handler as the user's button.
    Form1->SpeedButton3Click();
    settle();
    QCOMPARE(versionFiles(historyOf("Nova")), QStringList());
}

void TestCardHistory::rules()
{
    QFETCH(QList<int>, rules);
    QFETCH(int, versions);
    pack("c", {"v=0"}, "");
    // The first write holds v=0 and the saves v=1, v=2 and so on, so each one changes the card.
    for (qsizetype i = 0; i < rules.size(); ++i) {
        pack("c", {"v=" + QString::number(i + 1)}, "", {}, VersionRule(rules[i]));
        settle(); // each version described before the next save, as a user's pace gives it
    }
    QCOMPARE(versionFiles(historyOf("c")).size(), versions);
}

void TestCardHistory::writerKeepsVersions()
{
    // The writer of the import and the restore: a replace keeps a version unless told not to.
    const QString folder = m_fx->path("FILES/");
    // Creating replaces nothing, so no version comes of it, although the last option asks for one.
    WriteCard(folder, "W", {{"a=1"}, "", {}}, {3, CardWriteMode::CreateNew, true});
    const QByteArray first = readAll(card("W"));
    WriteCard(folder, "W", {{"a=2"}, "", {}});
    // The option false drops "a=2" without a trace. The one version left must therefore be the
    // first card, byte for byte.
    WriteCard(folder, "W", {{"a=3"}, "", {}}, {2, CardWriteMode::Replace, false});
    settle();
    const QStringList kept = versionFiles(historyOf("W"));
    QCOMPARE(kept.size(), 1);
    QCOMPARE(readAll(historyOf("W") + kept[0]), first);
    QCOMPARE(ReadCard(card("W")).table, QStringList{"a=3"});
}

// The numbers stand in the order added, removed, changed. Rows are matched by their content and
// not by their position, as the cases with shifted rows show.
void TestCardHistory::summaries_data()
{
    QTest::addColumn<QStringList>("older");
    QTest::addColumn<QStringList>("newer");
    QTest::addColumn<QString>("olderNotes");
    QTest::addColumn<QString>("newerNotes");
    QTest::addColumn<bool>("newPicture");
    QTest::addColumn<QList<int>>("rows"); // added, removed, changed
    QTest::addColumn<bool>("notes");
    QTest::newRow("row added at the end") << QStringList{"a=1"} << QStringList{"a=1", "b=2"} << "n"
                                          << "n" << false << QList<int>{1, 0, 0} << false;
    // "c=3" moves from the third place to the second and still counts as unchanged. Compared place
    // by place, this would be one row changed and one removed.
    QTest::newRow("row removed in the middle") << QStringList{"a=1", "b=2", "c=3"} << QStringList{"a=1", "c=3"} << ""
                                               << "" << false << QList<int>{0, 1, 0} << false;
    QTest::newRow("row changed") << QStringList{"a=1", "b=2"} << QStringList{"a=1", "b=3"} << ""
                                 << "" << false << QList<int>{0, 0, 1} << false;
    // "b=2" is kept and divides the table: before it "a=1" became "a=9", one row changed, and
    // after it "c=3" is one row added.
    QTest::newRow("first row changed, one added at the end")
        << QStringList{"a=1", "b=2"} << QStringList{"a=9", "b=2", "c=3"} << "" << "" << false << QList<int>{1, 0, 1}
        << false;
    QTest::newRow("first row changed, last removed")
        << QStringList{"a=1", "b=2", "c=3"} << QStringList{"a=9", "b=2"} << "" << "" << false << QList<int>{0, 1, 1}
        << false;
    // Three kept rows with a new one in each gap: two added and none changed, although "b=2" and
    // "c=3" have moved.
    QTest::newRow("rows inserted between kept ones")
        << QStringList{"a=1", "b=2", "c=3"} << QStringList{"a=1", "x=1", "b=2", "y=2", "c=3"} << "" << "" << false
        << QList<int>{2, 0, 0} << false;
    QTest::newRow("notes only") << QStringList{"a=1"} << QStringList{"a=1"} << "x"
                                << "y" << false << QList<int>{0, 0, 0} << true;
    QTest::newRow("picture only") << QStringList{"a=1"} << QStringList{"a=1"} << ""
                                  << "" << true << QList<int>{0, 0, 0} << false;
}

void TestCardHistory::summaries()
{
    QFETCH(QStringList, older);
    QFETCH(QStringList, newer);
    QFETCH(QString, olderNotes);
    QFETCH(QString, newerNotes);
    QFETCH(bool, newPicture);
    QFETCH(QList<int>, rows);
    QFETCH(bool, notes);
    pack("s", older, olderNotes);
    // The older card becomes the version, and its description tells what this save changed in it.
    // The older card never has a picture, so a new one counts as a change.
    pack("s", newer, newerNotes, newPicture ? smallPicture(qRgb(9, 9, 9)) : QImage());
    settle();
    const QList<VersionInfo> versions = ListVersions(historyOf("s"));
    QCOMPARE(versions.size(), 1);
    QCOMPARE((QList<int>{versions[0].rowsAdded, versions[0].rowsRemoved, versions[0].rowsChanged}), rows);
    QCOMPARE(versions[0].notesChanged, notes);
    QCOMPARE(versions[0].pictureChanged, newPicture);
}

// Czech has three forms here, for 1, for 2 to 4, and for 5 or more, and the verb changes along
// with the noun.
void TestCardHistory::summaryWords_data()
{
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("changed");
    QTest::addColumn<QString>("words");
    QTest::newRow("one") << 1 << 1 << "přidán 1 řádek, změněn 1 řádek";
    QTest::newRow("few") << 3 << 2 << "přidány 3 řádky, změněny 2 řádky";
    QTest::newRow("many") << 5 << 12 << "přidáno 5 řádků, změněno 12 řádků";
}

void TestCardHistory::summaryWords()
{
    QFETCH(int, added);
    QFETCH(int, changed);
    QFETCH(QString, words);
    VersionInfo info;
    // Only these two counts are set. The others keep their defaults and must add no words, or the
    // text would not end as expected.
    info.rowsAdded = added;
    info.rowsChanged = changed;
    QVERIFY2(HistoryWindow::RowText(info).endsWith(" – " + words), qPrintable(HistoryWindow::RowText(info)));
}

void TestCardHistory::linkedCardIsVersionedByItsTarget()
{
#ifdef Q_OS_WIN
    QSKIP("needs a symbolic link, which QFile::link does not make on Windows (a shortcut)");
#endif
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath("real.krt");
    pack("real", {"a=1"}, "");
    // Moves the card out of FILES and leaves a link under another name, so "L" and "real" cannot
    // be confused below.
    QVERIFY(QFile::rename(card("real"), target));
    QVERIFY(QFile::link(target, card("L")));
    const QByteArray before = readAll(target);
    pack("L", {"a=2"}, "");
    settle();
    // The save must write through the link. Replacing the link with a plain file would leave the
    // card outside with its old content.
    QCOMPARE(entryKindOf(card("L")), EntryKind::Link);
    QCOMPARE(ReadCardTexts(target).table, QStringList{"a=2"});
    // The version is filed under the name in FILES, the link's, and holds the bytes of the file
    // the link points to.
    const QStringList kept = versionFiles(historyOf("L"));
    QCOMPARE(kept.size(), 1);
    QCOMPARE(readAll(historyOf("L") + kept[0]), before);
    // Nothing may be left beside the target, neither a temporary file nor a version.
    QCOMPARE(entriesOf(elsewhere.path()), QStringList{"real.krt"});
}

void TestCardHistory::deleteRestoreAndRemoveForGood()
{
#ifdef Q_OS_WIN
    QSKIP("\"D.krt\" and \"d.krt\" are one file on Windows");
#endif
    // The second save keeps the first card as a version. The deletion then adds the second card as
    // another, marked as deleted.
    pack("D", {"a=1"}, "first");
    pack("D", {"a=2"}, "second");
    const QByteArray deleted = readAll(card("D"));
    QCOMPARE(RemoveCardFile(card("D")), CardRemoval::IntoHistory);
    QVERIFY(!QFileInfo::exists(card("D")));
    settle();

    const QString history = m_fx->path("HISTORY/");
    const QString cards = m_fx->path("FILES/");
    QList<DeletedCard> listed = ListDeletedCards(history, cards);
    QCOMPARE(listed.size(), 1);
    // The name comes from the history folder, since no card of that name is left in FILES.
    QCOMPARE(listed[0].fileName, QString("D.krt"));
    QVERIFY(listed[0].version.deleted);
    QVERIFY(!listed[0].recreated);
    QCOMPARE(readAll(listed[0].version.path), deleted);

    // Another copy wrote a card of that name (in other letter case) meanwhile: the restore takes "D (2)".
    pack("d", {"other=1"}, "");
    listed = ListDeletedCards(history, cards);
    // The listing is made anew because the earlier one does not know about the card "d". Letter
    // case is ignored here, so "d" occupies the name "D".
    QVERIFY(listed[0].recreated);
    const QString restored = RestoreDeletedCard(listed[0], cards);
    QCOMPARE(restored, card("D (2)"));
    QCOMPARE(readAll(restored), deleted);
    // Its members are still named after "D": a card opens them by their only name.
    QCOMPARE(ReadCardTexts(restored).notes, QString("second"));
    QCOMPARE(ReadCardTexts(card("d")).table, QStringList{"other=1"});
    // Back in the card folder, it is no longer a deleted card; its versions stay.
    QCOMPARE(ListDeletedCards(history, cards).size(), 0);
    // The one from the save and the one from the deletion. A restore does not use up the version
    // it came from.
    QCOMPARE(versionFiles(historyOf("D")).size(), 2);

    // Deleted again, then removed for good: nothing of it stays.
    QCOMPARE(RemoveCardFile(card("d")), CardRemoval::IntoHistory);
    settle();
    listed = ListDeletedCards(history, cards);
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed[0].fileName, QString("d.krt"));
    // An empty text means success, any other is the reason for a failure.
    QCOMPARE(RemoveCardHistory(history, listed[0].fileName), QString());
    QVERIFY(!QFileInfo::exists(history + "d.krt"));
    QVERIFY(QFileInfo::exists(historyOf("D")));
    // Taken as a folder name, ".." would be the parent of HISTORY, the program folder itself. The
    // call must refuse it and leave everything in place.
    QVERIFY(!RemoveCardHistory(history, "..").isEmpty());
    QVERIFY(QFileInfo::exists(history));
}

// A save and the deletion right after it may share their millisecond: the deletion is still the
// card's newest state, and the card is listed as deleted.
void TestCardHistory::deletionInTheSameMillisecondIsTheNewest()
{
    pack("E", {"a=1"}, "");
    const QByteArray bytes = readAll(card("E"));
    // Removed directly and not through RemoveCardFile, so that the history holds only the two
    // files made by hand below.
    QVERIFY(QFile::remove(card("E")));
    QVERIFY(QDir().mkpath(historyOf("E")));
    const QDateTime when = QDateTime::currentDateTimeUtc();
    const QString saved = historyOf("E") + VersionFileName(when, false);
    // The same moment as the saved version, differing in the mark of a deletion. If the saved one
    // came first in the list, the card would not count as deleted.
    const QString deleted = historyOf("E") + VersionFileName(when, true);
    writeAll(saved, bytes);
    writeAll(deleted, bytes);
    const QList<VersionInfo> versions = ListVersions(historyOf("E"));
    QCOMPARE(versions.size(), 2);
    QCOMPARE(versions.first().path, deleted);
    const QList<DeletedCard> listed = ListDeletedCards(m_fx->path("HISTORY/"), m_fx->path("FILES/"));
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.first().version.path, deleted);
}

void TestCardHistory::damagedVersionIsListedAndRefused()
{
    pack("X", {"a=1"}, "");
    QVERIFY(QDir().mkpath(historyOf("X")));
    // Marked as a deletion so that the card, once its file is gone, is offered among the deleted
    // ones as well.
    const QString bad = historyOf("X") + VersionFileName(QDateTime::currentDateTimeUtc(), true);
    writeAll(bad, "PK\x03\x04 not really a card");
    QVERIFY(QFile::remove(card("X")));
    // A description cut short (the program ended): the pruning describes it, as damaged.
    PruneHistory(m_fx->path("HISTORY/"), m_fx->path("FILES/"), QDateTime::currentDateTimeUtc());
    const QList<VersionInfo> versions = ListVersions(historyOf("X"));
    QCOMPARE(versions.size(), 1);
    QVERIFY(versions[0].damaged);
    const QList<DeletedCard> listed = ListDeletedCards(m_fx->path("HISTORY/"), m_fx->path("FILES/"));
    QCOMPARE(listed.size(), 1);
    QVERIFY(listed[0].version.damaged);
    QVERIFY(!failureOf([&] { RestoreDeletedCard(listed[0], m_fx->path("FILES/")); }).isEmpty());
    // Both ways back must fail on the damaged version, and neither may leave a card file behind.
    QVERIFY(!failureOf([&] { RestoreVersion(bad, card("X")); }).isEmpty());
    QVERIFY(!QFileInfo::exists(card("X")));
}

void TestCardHistory::restoreVersionByteForByte()
{
    pack("R", {"a=1"}, "one");
    const QByteArray first = readAll(card("R"));
    pack("R", {"a=2"}, "two");
    const QByteArray second = readAll(card("R"));
    settle();
    // Only one version exists so far, the card from before the second save.
    const QString version = ListVersions(historyOf("R")).first().path;
    RestoreVersion(version, card("R"));
    settle();
    QCOMPARE(readAll(card("R")), first);
    // The card as it was becomes a version, so that the restore can itself be undone.
    const QList<VersionInfo> versions = ListVersions(historyOf("R"));
    QCOMPARE(versions.size(), 2);
    QCOMPARE(readAll(versions[0].path), second);
    // The restored version is still there as the older of the two, unchanged. The restore copies
    // it instead of moving it.
    QCOMPARE(readAll(versions[1].path), first);
}

void TestCardHistory::pruning_data()
{
    // Each version: card, age in days, deleted, size in KB. Kept: which survive.
    QTest::addColumn<QStringList>("versions"); // "card:days:d|-:kb"
    QTest::addColumn<qint64>("extraKb");
    QTest::addColumn<QStringList>("kept");
    // The limit of 1000 KB is never reached, so age alone decides. "b:300" is far older than 90
    // days but is the newest version of its card.
    QTest::newRow("older than 90 days go, the newest stays")
        << QStringList{"a:200:-:1", "a:100:-:1", "a:91:-:1", "a:10:-:1", "b:300:-:1"} << qint64(1000)
        << QStringList{"a:10", "b:300"};
    // 200 KB stand against 100. The oldest go one by one, a:5, b:4 and a:3, leaving 160, 120 and
    // then 80 KB. The newest version of each card is spared but counts in the sum.
    QTest::newRow("over the size the oldest go first")
        << QStringList{"a:5:-:40", "a:3:-:40", "a:1:-:40", "b:4:-:40", "b:2:-:40"} << qint64(100)
        << QStringList{"a:1", "b:2"};
    // 160 KB against 50. The deletion 40 days old goes first, although it is the only version of
    // its card, then c:2. The remaining 80 KB are still too much, but both versions are protected.
    QTest::newRow("deletions of the last 30 days stay, older ones go")
        << QStringList{"a:40:d:40", "b:20:d:40", "c:1:-:40", "c:2:-:40"} << qint64(50) << QStringList{"b:20", "c:1"};
    // Only b:2 may go. 160 KB stay against a limit of 10, as a:1 is the newest of its card and b:1
    // a recent deletion.
    QTest::newRow("the exceptions win over the size")
        << QStringList{"a:1:-:80", "b:1:d:80", "b:2:-:80"} << qint64(10) << QStringList{"a:1", "b:1"};
}

void TestCardHistory::pruning()
{
    QFETCH(QStringList, versions);
    QFETCH(qint64, extraKb);
    QFETCH(QStringList, kept);
    // One moment serves both for the ages of the versions and for the pruning, so that the ages
    // come out as whole days.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QMap<QString, QString> byPath;
    for (const QString& entry : versions) {
        const QStringList f = entry.split(':');
        const QString folder = historyOf(f[0]);
        QVERIFY(QDir().mkpath(folder));
        // The age exists only in the name. The real time of the file, which is now, must play no
        // part.
        const QString path = folder + VersionFileName(now.addDays(-f[1].toInt()), f[2] == "d");
        // The size counts, not the content: an info file says it was described.
        writeAll(path, QByteArray(f[3].toInt() * 1024, 'x'));
        // Without a description the pruning would first try to read these files as cards.
        writeAll(path.chopped(4) + ".info", "digest damaged\n");
        byPath[path] = f[0] + ':' + f[1];
    }
    HistoryLimits limits;
    limits.extraBytes = extraKb * 1024;
    PruneHistory(m_fx->path("HISTORY/"), m_fx->path("FILES/"), now, limits);
    QStringList left;
    // A description must go and stay together with its version, so both are looked at for each
    // path.
    for (auto it = byPath.cbegin(); it != byPath.cend(); ++it)
        if (QFileInfo::exists(it.key())) {
            left << it.value();
            QVERIFY(QFileInfo::exists(it.key().chopped(4) + ".info"));
        } else {
            QVERIFY(!QFileInfo::exists(it.key().chopped(4) + ".info"));
        }
    // The paths are in the order of their names, not in the order of the table, so both lists are
    // sorted before the comparison.
    left.sort();
    kept.sort();
    QCOMPARE(left, kept);
}

void TestCardHistory::unwritableHistoryIsSaidOnce()
{
#ifdef Q_OS_WIN
    QSKIP("the desktop's trash there is the Recycle Bin, which this test cannot look into");
#endif
    // The desktop's trash of this test alone.
    QTemporaryDir data;
    // Puts the variable back in its destructor, so also when a failed check returns early. A
    // variable that was not set is removed again, not left empty.
    struct DataHome {
        bool was = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        QByteArray value = qgetenv("XDG_DATA_HOME");
        ~DataHome() { was ? qputenv("XDG_DATA_HOME", value) : qunsetenv("XDG_DATA_HOME"); }
    } restore;
    // Has to happen before the deletion below, which would otherwise use the trash of whoever runs
    // the test.
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    QVERIFY(m_fx->start());
    pack("U", {"a=1"}, "");
    Form1->ReadList();
    auto* list = MainControl<FileListBox>("List");
    list->setCurrentRow(list->findItem("U.krt"));
    Form1->ListDblClick();
    // A file under the folder's name makes it impossible to create the folder, even for a user
    // with all rights.
    writeAll(m_fx->path("HISTORY"), "a file where the folder belongs");

    // The save goes on without a version, and says why once in the run.
    MainControl<KeyValueGrid>("ListB")->setLines({"a=2"});
    m_fx->dialogs.expectMessage();
    Form1->SpeedButton3Click();
    const QStringList said = m_fx->dialogs.take();
    QCOMPARE(said.size(), 1);
    // The fixed beginning is 38 characters long, so more than 40 means that a reason follows it.
    QVERIFY2(said[0].startsWith("message: Historii karet nelze zapsat: ") && said[0].size() > 40, qPrintable(said[0]));
    QCOMPARE(ReadCardTexts(card("U")).table, QStringList{"a=2"});
    MainControl<KeyValueGrid>("ListB")->setLines({"a=3"});
    Form1->SpeedButton3Click();
    // The second save meets the same obstacle and must keep quiet about it.
    QCOMPARE(m_fx->dialogs.take(), QStringList());

    // A delete moves the card into the trash instead, and says so.
    const QByteArray bytes = readAll(card("U"));
    Vymazat->show();
    m_fx->dialogs.expectMessage();
    Vymazat->DeleteCard();
    QCOMPARE(m_fx->dialogs.take(),
             QStringList{"message: Kartu \"U\" nelze uložit do historie; byla přesunuta do koše."});
    // The desktop trash keeps its files in Trash/files below XDG_DATA_HOME. The card must arrive
    // there whole.
    QCOMPARE(readAll(data.path() + "/Trash/files/U.krt"), bytes);
}

// The folder stays the same for the three rounds, so each child goes on from whatever the kill
// before it has left.
void TestCardHistory::killedWhileSavingLeavesAllWhole()
{
    // Killed at three moments of its saves and restores, each one later than the one before.
    for (int kill = 0; kill < 3; ++kill) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // main() looks for this variable and then runs the saving loop in place of the tests.
        env.insert("KT_HISTORY_CHILD", m_fx->dir());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForStarted());
        QByteArray output;
        // Windows ends the child's lines with CR LF.
        while (!output.contains("READY") && child.state() == QProcess::Running) {
            child.waitForReadyRead(200);
            output += child.readAllStandardOutput();
        }
        QVERIFY(output.contains("READY"));
        const qsizetype before = versionFiles(historyOf("K")).size();
        // Waits for 5, 10 and then 15 further versions, so the kill falls into a different stretch
        // of the child's work each time.
        QTRY_VERIFY_WITH_TIMEOUT(versionFiles(historyOf("K")).size() >= before + 5 * (kill + 1), 60000);
        // SIGKILL, or TerminateProcess on Windows.
        child.kill();
        QVERIFY(child.waitForFinished(30000));

        // The card and every version are whole cards; nothing half-written carries a version's name.
        CardMemberBytes kept;
        // The members are read through and not only listed, so a card cut short would fail here.
        const QString failure = failureOf([&] { kept = ReadCardMemberBytes(card("K"), "K"); });
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(!kept.table.isEmpty());
        for (const QString& name : versionFiles(historyOf("K")))
            QVERIFY2(failureOf([&] { ReadCardMemberBytes(historyOf("K") + name, "K"); }).isEmpty(), qPrintable(name));
        // A half-written card must not carry the .krt extension, or it would show up in the list
        // as a card.
        QCOMPARE(QDir(m_fx->path("FILES")).entryList({"*.krt"}, QDir::Files | QDir::Hidden), QStringList{"K.krt"});
    }
}

// ---- Through the main window ----

void TestCardHistory::editorSavePaths()
{
    QVERIFY(m_fx->start());
    pack("E", {"a=0"}, "");
    const QByteArray original = readAll(card("E"));
    // The card was written after the window started, so the list has to be read again before the
    // card can be found in it.
    Form1->ReadList();
    auto* list = MainControl<FileListBox>("List");
    list->setCurrentRow(list->findItem("E.krt"));
    Form1->ListDblClick();
    auto* grid = MainControl<KeyValueGrid>("ListB");

    // The first save after opening keeps the card as it was; the next ones within ten minutes do not.
    grid->setLines({"a=1"});
    // This save keeps a version because it is the first since the card was opened.
    Form1->SpeedButton3Click();
    const QByteArray afterFirst = readAll(card("E"));
    grid->setLines({"a=2"});
    Form1->SpeedButton3Click();
    settle();
    QStringList kept = versionFiles(historyOf("E"));
    QCOMPARE(kept.size(), 1);
    QCOMPARE(readAll(historyOf("E") + kept[0]), original);

    // Another copy wrote the card; "Přepsat" keeps that other side as a version.
    const QByteArray mine = readAll(card("E"));
    QVERIFY(afterFirst != mine);
    QTemporaryDir work;
    WriteTableFile(work.filePath("E.tbl"), {"theirs=1"});
    WriteNotesFile(work.filePath("E.txt"), "");
    // Written with the rule None, so the other copy's save adds no version of its own. The second
    // version counted below can then come only from overwriting.
    PackCard({{work.filePath("E.tbl"), "E.tbl"}, {work.filePath("E.txt"), "E.txt"}}, 2, card("E"), VersionRule::None);
    const QByteArray theirs = readAll(card("E"));
    QVERIFY(theirs != mine);
    grid->setLines({"a=3"});
    // Queued before the save, since the question comes up inside the call.
    m_fx->dialogs.queueConflict(ConflictAnswer::Overwrite);
    Form1->SpeedButton3Click();
    QCOMPARE(m_fx->dialogs.take().size(), 1);
    QCOMPARE(ReadCardTexts(card("E")).table, QStringList{"a=3"});
    settle();
    kept = versionFiles(historyOf("E"));
    QCOMPARE(kept.size(), 2);
    // The newest version is the other copy's card, although the version before it is only moments
    // old: overwriting someone's work is not thinned.
    QCOMPARE(readAll(historyOf("E") + kept[0]), theirs);

    // Opening the card again: its first save keeps a version again.
    list->setCurrentRow(list->findItem("E.krt"));
    Form1->ListDblClick();
    grid->setLines({"a=4"});
    Form1->SpeedButton3Click();
    settle();
    // The previous version is far less than ten minutes old. Opening the card is what makes its
    // next save keep one again.
    QCOMPARE(versionFiles(historyOf("E")).size(), 3);
}

void TestCardHistory::historyWindowShowsAndRestores()
{
    QVERIFY(m_fx->start());
    pack("H", {"k=old"}, "old notes", smallPicture(qRgb(200, 0, 0)));
    const QByteArray old = readAll(card("H"));
    // Changes one row, adds one, replaces the notes and drops the picture, so the one version has
    // something of each to show.
    pack("H", {"k=new", "k2=x"}, "new notes");
    settle();
    Form1->ReadList();
    auto* list = MainControl<FileListBox>("List");
    list->setCurrentRow(list->findItem("H.krt"));
    Form1->ListDblClick();
    QVERIFY(MainControl<QAction>("CardHistory1")->isEnabled() && MainControl<QMenu>("Edit1")->isEnabled());

    Form1->CardHistory1Click();
    auto* window = Form1->findChild<HistoryWindow*>("CardHistory");
    QVERIFY(window);
    auto* versions = window->findChild<QListWidget*>("VersionList");
    // The list and the contents arrive from another thread, so the test keeps trying and then
    // waits until the window has stopped reading.
    QTRY_COMPARE(versions->count(), 1);
    QTRY_VERIFY(!window->reading());
    const QString row = versions->item(0)->text();
    QVERIFY2(row.contains("přidán 1 řádek") && row.contains("změněn 1 řádek") && row.contains("změněny poznámky") &&
                 row.contains("změněn obrázek"),
             qPrintable(row));
    auto* table = window->findChild<QTableWidget*>("VersionTable");
    QCOMPARE(table->rowCount(), 1);
    // The second column holds the value, the part after "=".
    QCOMPARE(table->item(0, 1)->text(), QString("old"));
    QCOMPARE(window->findChild<NotesEdit*>("VersionNotes")->toPlainText(), QString("old notes"));
    QVERIFY(!window->findChild<QLabel*>("VersionPicture")->pixmap().isNull());
    QCOMPARE(window->findChild<QLabel*>("RulesLabel")->text(), QString::fromUtf16(HistoryRulesLine));

    // Unsaved edits are asked about first, as leaving the card does; saved, they become a version too.
    MainControl<KeyValueGrid>("ListB")->setLines({"k=edited"});
    m_fx->dialogs.queueQuestion(true);
    // The click first asks whether to save the edits, then saves them and restores. The answer
    // therefore has to be queued before it.
    window->findChild<QPushButton*>("RestoreButton")->click();
    QCOMPARE(m_fx->dialogs.take(), QStringList{"question: Uložit změny v \"H\" ?"});
    QCOMPARE(readAll(card("H")), old);
    // The main window must show the restored card at once. Otherwise the next save would write the
    // edited rows back over it.
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->lines(), QStringList{"k=old"});
    QVERIFY(!App().Modified);
    settle();
    window->Reload();
    // Three versions: the old card, "k=new" replaced by the save of the edits, and "k=edited"
    // replaced by the restore.
    QTRY_COMPARE(versions->count(), 3);
    QTRY_VERIFY(!window->reading());
    QCOMPARE(ListVersions(historyOf("H"))[0].path.isEmpty(), false);
    QCOMPARE(ReadCardTexts(ListVersions(historyOf("H"))[0].path).table, QStringList{"k=edited"});
}

void TestCardHistory::historyWindowDamagedVersion()
{
    QVERIFY(m_fx->start());
    pack("Z", {"z=1"}, "");
    QVERIFY(QDir().mkpath(historyOf("Z")));
    // Written by hand and without a description, so the window has to read the file itself to
    // learn that it is damaged.
    writeAll(historyOf("Z") + VersionFileName(QDateTime::currentDateTimeUtc(), false), "not a card");
    Form1->ReadList();
    auto* list = MainControl<FileListBox>("List");
    list->setCurrentRow(list->findItem("Z.krt"));
    Form1->ListDblClick();
    Form1->CardHistory1Click();
    auto* window = Form1->findChild<HistoryWindow*>("CardHistory");
    auto* versions = window->findChild<QListWidget*>("VersionList");
    // Listed, marked once it could not be read, and not restorable; the window goes on.
    QTRY_COMPARE(versions->count(), 1);
    // Marked once its reading, on another thread, has found it damaged.
    QTRY_VERIFY2(versions->item(0)->text().endsWith(" (poškozená)"), qPrintable(versions->item(0)->text()));
    QTRY_VERIFY(!window->reading());
    QVERIFY(!window->findChild<QPushButton*>("RestoreButton")->isEnabled());
    QCOMPARE(ReadCardTexts(card("Z")).table, QStringList{"z=1"});
}

void TestCardHistory::deletedCardsWindow()
{
    QVERIFY(m_fx->start());
    pack("G", {"g=1"}, "");
    const QByteArray bytes = readAll(card("G"));
    // A second card, so that the list is not empty once "G" is deleted.
    pack("keep", {"k=1"}, "");
    Form1->ReadList();
    auto* list = MainControl<FileListBox>("List");
    list->setCurrentRow(list->findItem("G.krt"));
    Form1->ListDblClick();
    Vymazat->show();
    Vymazat->DeleteCard();
    // With a working history the deletion goes through without a message. Only the way into the
    // trash is announced.
    QCOMPARE(m_fx->dialogs.take(), QStringList());
    settle();

    Form1->DeletedCards1Click();
    auto* window = Form1->findChild<DeletedCardsWindow*>("DeletedCards");
    QVERIFY(window);
    auto* deleted = window->findChild<QListWidget*>("DeletedList");
    QTRY_COMPARE(deleted->count(), 1);
    QVERIFY2(deleted->item(0)->text().startsWith("G – smazána "), qPrintable(deleted->item(0)->text()));

    // Removing for good asks first; "Ne" keeps it.
    m_fx->dialogs.queueQuestion(false);
    window->findChild<QPushButton*>("RemoveButton")->click();
    QCOMPARE(m_fx->dialogs.take(),
             QStringList{"question: Opravdu chcete natrvalo odstranit kartu \"G\" a všechny její verze?"});
    // After the answer "no" the history must still be there, or the restore below would have
    // nothing to work with.
    QVERIFY(QFileInfo::exists(historyOf("G")));

    // Set up before the click, as the signal is sent during it.
    QSignalSpy written(Form1, &TForm1::cardFilesChanged);
    window->findChild<QPushButton*>("RestoreButton")->click();
    QCOMPARE(readAll(card("G")), bytes);
    // The search index is told of it as of any card the program writes.
    QCOMPARE(written.size(), 1);
    // The first argument of the signal is the list of the files written, with their full paths.
    QCOMPARE(written[0][0].toStringList(), QStringList{card("G")});
    QCOMPARE(list->text(list->selectedRow()), QString("G.krt"));
    QTRY_COMPARE(deleted->count(), 0);
}

// A main of its own, because the same program runs either the tests or the child of the kill test.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet("KT_HISTORY_CHILD")) {
        // The child needs no windows, so it takes the plain application object and starts without
        // a display.
        QCoreApplication app(argc, argv);
        return runSavingChild(qEnvironmentVariable("KT_HISTORY_CHILD"));
    }
    QApplication app(argc, argv);
    TestCardHistory test;
    // Tells Qt Test where the sources are, as its ready-made main macros do.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_cardhistory.moc"

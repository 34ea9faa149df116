/*
 * Drives the program's dialogs for creating, deleting and finding cards, together with the main
 * window's list and editor, and compares what they show with what lies on disk. Each test, and
 * each row of its data, runs against a new AppFixture. A test queues answers and announces
 * expected messages first, then runs the action, then reads with dialogs.take() what was shown.
 * Card files are put in FILES by makeCard or writeFile, appear in the list after ReadList and are
 * opened by openCard, in that order. The locale and environment belong to the whole process, so
 * cleanup sets them back after every run.
 */
#include "app/AppState.h"
#include "app/KForm.h"
#include "cards/CardArchive.h"
#include "cards/CardDocument.h"
#include "cards/CardList.h"
#include "cards/CardName.h"
#include "cards/NotesText.h"
#include "cards/Picture.h"
#include "cards/PlatformFs.h"
#include "cards/TableText.h"
#include "cards/Unit3.h"
#include "cards/Unit4.h"
#include "cards/Unit6.h"
#include "editor/KeyValueGrid.h"
#include "editor/NotesEdit.h"
#include "editor/Unit1.h"
#include "tests/support/AppFixture.h"
#include "tests/support/MainWindow.h"
#include "tests/support/WindowControl.h"

#include <QCollator>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <zip.h>

#include <algorithm>
#include <map>

namespace {

using Members = std::map<QString, QByteArray>;

// Every member of a ZIP file with its bytes, read back with libzip.
Members readMembers(const QString& path)
{
    // A file that cannot be opened as an archive gives one marker entry instead of an empty map.
    // Without it, a comparison with Members() would pass for a damaged file just as it does for a
    // card that has no members yet.
    Members members;
    int error = 0;
    zip_t* archive = zip_open(libraryPath(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return {{QStringLiteral("<not a ZIP archive>"), QByteArray()}};
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_index(archive, i, 0, &st);
        // The buffer has the uncompressed size of the member, so a single read can take it whole.
        QByteArray data(qsizetype(st.size), '\0');
        zip_file_t* file = zip_fopen_index(archive, i, 0);
        zip_fread(file, data.data(), st.size);
        zip_fclose(file);
        // The map sorts by member name, so comparisons do not depend on the order in which the
        // archive stores its members.
        members[QString::fromUtf8(st.name)] = data;
    }
    zip_close(archive);
    return members;
}

QStringList listItems()
{
    return MainControl<FileListBox>("List")->items();
}

QStringList filesIn(const QString& folder)
{
    // Hidden entries are needed: on Unix the card ".krt" and the like start with a dot and would
    // be left out. A folder that does not exist gives an empty list. The order is by name with
    // case counting, so "PORADA.krt" and "Porada.krt" both come before "old.krt"; the expected
    // lists in the tests are written that way.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QString selectedItem()
{
    // With no row selected the tests expect an empty string here. That cannot be mistaken for a
    // card, since even the card with an empty name is listed as ".krt".
    return MainControl<FileListBox>("List")->text(MainControl<FileListBox>("List")->selectedRow());
}

// The permission bits of owner, group and others, as the octal mode shows them.
int modeOf(const QString& path)
{
    // A folder open to its owner alone gives 0400 + 0200 + 0100 = 0700, the value deleteCard
    // compares with.
    const QFile::Permissions p = QFileInfo(path).permissions();
    int mode = 0;
    for (auto [flag, bit] : {std::pair{QFile::ReadUser, 0400},
                             {QFile::WriteUser, 0200},
                             {QFile::ExeUser, 0100},
                             {QFile::ReadGroup, 040},
                             {QFile::WriteGroup, 020},
                             {QFile::ExeGroup, 010},
                             {QFile::ReadOther, 04},
                             {QFile::WriteOther, 02},
                             {QFile::ExeOther, 01}})
        if (p & flag)
            mode |= bit;
    return mode;
}

QString caption(const QString& name)
{
    return QString::fromUtf16(AppTitle) + " - " + name;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and calls init and cleanup around
// each data row, not just around each test. A slot ending in _data fills the rows for the test of
// the same name.
class TestCardDialogs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void cardListContentsAndOrder();
    void czechOrderUnderAnyLocale_data();
    void czechOrderUnderAnyLocale();
    void orderAsTheCollatorGivesIt();
    void createCard_data();
    void createCard();
    void createRefused_data();
    void createRefused();
    void createLeavesModifiedCardFirst_data();
    void createLeavesModifiedCardFirst();
    void createdNameIsTakenWhenTheCardIsWritten_data();
    void createdNameIsTakenWhenTheCardIsWritten();
    void newCardUnderNameOfCardDeletedWhileOpen();
    void createFailureKeepsDialogOpen();
    void deleteCard_data();
    void deleteCard();
    void deleteFailureIsReported();
    void deleteCommandNeedsAFileName_data();
    void deleteCommandNeedsAFileName();
    void findCard_data();
    void findCard();
    void enterAndEsc_data();
    void enterAndEsc();
    void showingClearsOnlyFromHidden();
    void dialogsLook();
    void openCardByNameAsADoubleClick();
    void programsOwnCardChangesAreReported();

private:
    // A card file written as a save would write it.
    void makeCard(const QString& name, const QStringList& table, const QString& notes, const QImage& picture = {});
    // The checks inside return from this helper only. After a failure the test is recorded as
    // failed, but the calling slot goes on with its next line.
    void openCard(const QString& fileName);

    QTemporaryDir m_home;
    // Empty between tests: init makes the fixture and cleanup destroys it. The _data slots run
    // before init, so they must not use it.
    std::unique_ptr<AppFixture> m_fx;
};

void TestCardDialogs::initTestCase()
{
    // The desktop's trash of this test run, never the real user's.
    QVERIFY(m_home.isValid());
    // Both variables are set because the trash is looked up through either: below XDG_DATA_HOME
    // where that is set, otherwise below .local/share in HOME. deleteCard relies on this fallback.
    qputenv("HOME", QFile::encodeName(m_home.path()));
    QVERIFY(QDir().mkpath(m_home.path() + "/data"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path() + "/data"));
    // Whatever lands in the current folder shows here.
    QVERIFY(QDir().mkpath(m_home.path() + "/cwd"));
    // deleteCard checks at its end that this folder is still empty, which shows that no relative
    // path slipped through to the disk.
    QVERIFY(QDir::setCurrent(m_home.path() + "/cwd"));
}

void TestCardDialogs::init()
{
    // If the start fails here, Qt Test skips the test itself but still calls cleanup, which
    // therefore finds the fixture object in place.
    m_fx = std::make_unique<AppFixture>();
    QVERIFY(m_fx->start());
}

void TestCardDialogs::cleanup()
{
    // The results are copied out first because the dialog recorder goes away with the fixture.
    const QStringList unexpected = m_fx->dialogs.unexpected();
    const bool answersUsed = m_fx->dialogs.allAnswersUsed();
    m_fx.reset();
    QLocale::setDefault(QLocale::c());
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path() + "/data"));
    // The checks come last on purpose. A failing QCOMPARE returns at once, and if it stood higher
    // up, the locale and environment of this test would leak into the next one. Together the two
    // checks make a test fail both for a dialog nobody announced and for a queued answer that was
    // never asked for.
    QCOMPARE(unexpected, QStringList());
    QVERIFY(answersUsed);
}

void TestCardDialogs::makeCard(const QString& name, const QStringList& table, const QString& notes,
                               const QImage& picture)
{
    // The parts are written to a folder of their own, which is removed on return, so nothing is
    // left in the program's TEMP folder that a test could take for the program's own work.
    QTemporaryDir work;
    const QString tbl = work.filePath(name + ".tbl");
    const QString txt = work.filePath(name + ".txt");
    const QString bmp = work.filePath(name + "1.bmp");
    WriteTableFile(tbl, table);
    WriteNotesFile(txt, notes);
    // A null picture leaves no bitmap on disk, though its path is still in the list handed to
    // PackCard below. Tests that want a card without a picture rely on this.
    if (!picture.isNull())
        WriteBitmapFile(bmp, picture);
    PackCard({{tbl, name + ".tbl"}, {txt, name + ".txt"}, {bmp, name + "1.bmp"}}, 2, CardFilePath(name));
}

void TestCardDialogs::openCard(const QString& fileName)
{
    // The name must already be in the list, so call ReadList after making the file. The row is
    // made current first because the double-click handler takes no argument and works on the
    // current row.
    const int row = MainControl<FileListBox>("List")->findItem(fileName);
    QVERIFY(row >= 0);
    MainControl<FileListBox>("List")->setCurrentRow(row);
    Form1->ListDblClick();
    // Both checks are needed: the path shows that the right card was opened, the visible grid that
    // the editor was brought up for it. An unanswered save question for the card being left must
    // be queued before this helper is called.
    QCOMPARE(App().CardPath, CardFilePath(CardNameOf(fileName)));
    QVERIFY(MainControl<KeyValueGrid>("ListB")->isVisibleTo(Form1));
}

void TestCardDialogs::cardListContentsAndOrder()
{
    // The list takes in a name by its extension in any letter case, hidden or not, so "c.Krt" and
    // ".skrytá.krt" stay while "notes.txt" and "x.krtx" drop out.
    QLocale::setDefault(QLocale(QLocale::Czech, QLocale::Czechia));
    QStringList files{"b.krt",  "A.KRT",   ".skrytá.krt", "c.Krt",     "notes.txt", "a.krt",
                      "x.krtx", "Čáp.krt", "hrad.krt",    "chata.krt", "D.krt",     ".krt"};
    QStringList expected{".krt",  ".skrytá.krt", "A.KRT", "a.krt",    "b.krt",
                         "c.Krt", "Čáp.krt",     "D.krt", "hrad.krt", "chata.krt"};
#ifdef Q_OS_WIN
    // One name there, in either case.
    files.removeOne("a.krt");
    expected.removeOne("a.krt");
#endif
    for (const QString& name : files)
        m_fx->writeFile("FILES/" + name, "x");
    // A folder whose name ends in the extension is no card, and a card in a subfolder is not
    // looked for; neither is in the expected list.
    QDir().mkpath(m_fx->path("FILES/složka.krt"));
    m_fx->writeFile("FILES/sub/inner.krt", "x");
    Form1->ReadList();
    // A row is selected so that the second reading has something to clear. Reading twice also
    // shows that the items are replaced and not added to the earlier ones.
    MainControl<FileListBox>("List")->setCurrentRow(2);

    Form1->ReadList();
    // Czech order, letter case aside: "č" follows "c", "ch" follows "h", and a dot comes before letters.
    QCOMPARE(listItems(), expected);
    QCOMPARE(MainControl<FileListBox>("List")->selectedRow(), -1);
    QVERIFY(App().CardPath.isEmpty());
}

void TestCardDialogs::czechOrderUnderAnyLocale_data()
{
    // The expected order is the same for every row. Only the process default locale changes, which
    // must have no influence on the list.
    QTest::addColumn<QLocale>("locale");
    QTest::newRow("C") << QLocale::c();
    QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates);
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany);
    QTest::newRow("Czech") << QLocale(QLocale::Czech, QLocale::Czechia);
}

void TestCardDialogs::czechOrderUnderAnyLocale()
{
    QFETCH(QLocale, locale);
    // Set before ReadList, since that is where the names are sorted. As an example of the order
    // below, "Ďábel" comes before "Dana": with the accents set aside, "dab" precedes "dan", so the
    // accent is never reached.
    QLocale::setDefault(locale);
    // In Czech order: "č", "ř", "š", "ž" and "ch" are letters of their own; the other accents, "ď",
    // "ť" and "ň" among them, weigh only where the letters are the same; case only where all else is.
    QStringList expected{"cyril", "Čáp",  "čep",   "Ďábel", "Dana", "ďas",    "hrad", "Chata",
                         "chata", "Ivan", "Ňadro", "nos",   "Rum",  "řeka",   "Svět", "Šimon",
                         "Ťava",  "tma",  "Uhel",  "Úl",    "ůl",   "Zuzana", "Žofie"};
#ifdef Q_OS_WIN
    // One name there, in either case.
    expected.removeOne("chata");
#endif
    // Reversing and then rotating by seven makes the files appear in an order that is neither the
    // expected one nor its mirror image. The steps are fixed, so a failure repeats in the same way
    // on the next run.
    QStringList shuffled = expected;
    std::reverse(shuffled.begin(), shuffled.end());
    std::rotate(shuffled.begin(), shuffled.begin() + 7, shuffled.end());
    for (const QString& name : shuffled)
        m_fx->writeFile("FILES/" + name + ".krt", "x");
    Form1->ReadList();
    QStringList shown = listItems();
    // Takes off ".krt", four characters, so that the result compares with the bare names above.
    for (QString& item : shown)
        item.chop(4);
    QCOMPARE(shown, expected);
}

// The list's order is the Czech collator's, whichever characters the names hold.
void TestCardDialogs::orderAsTheCollatorGivesIt()
{
#ifdef Q_OS_WIN
    QSKIP("the order is checked against ICU's Czech collation, which Qt uses on Linux only");
#endif
    // The reference is built for Czech explicitly and not from the default locale, so the result
    // does not depend on the machine that runs the test.
    QCollator czech(QLocale(QLocale::Czech, QLocale::Czechia));
    czech.setCaseSensitivity(Qt::CaseInsensitive);
    // The position of the characters matters: even rounds leave out the last eight, from "ö" to
    // "€", and odd rounds use them all. A character added at the end would shift that border.
    const QString alphabet = "aAáÁbcCčČdDďeéěfghHiíjklmnňoópqrřsštťuúůvwxyýzžŽ .-_0123456789'()+äöüßłæжΩ€";
    // A fixed seed gives the same names in every run, so a failing round can be repeated.
    QRandomGenerator random(20);
    for (int round = 0; round < 20; ++round) {
        // Half the rounds with characters the collator alone knows.
        const int letters = round % 2 ? int(alphabet.size()) : int(alphabet.size()) - 8;
        QStringList names;
        for (int i = 0; i < 300; ++i) {
            QString name;
            // bounded(8) gives 0 to 7, so names have one to eight characters. Such short names
            // often share their first letters or differ only in case or accent, which is where the
            // order is decided late.
            for (int n = 1 + random.bounded(8); n > 0; --n)
                name += alphabet.at(random.bounded(letters));
            names << name + ".krt";
        }
        QStringList expected = names;
        std::sort(expected.begin(), expected.end(), [&czech](const QString& a, const QString& b) {
            const int c = czech.compare(a, b);
            // The collator ignores case and so calls "A.krt" and "a.krt" equal. Comparing the code
            // units settles such ties, capital first because 65 is less than 97, and makes the
            // order complete, so the unstable std::sort has a single possible result. Names that
            // are fully equal may change places unnoticed.
            return c != 0 ? c < 0 : a < b;
        });
        // The sorting function is called directly, without files, so the random names need not be
        // valid or distinct on the file system.
        QCOMPARE(SortCardNames(names), expected);
    }
}

void TestCardDialogs::createCard_data()
{
    // The file name is always the typed text plus ".krt", even where the extension was typed:
    // "a.krt" becomes "a.krt.krt". The find dialog differs here, as it keeps an extension already
    // typed; see findCard_data.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("cardName");
    QTest::newRow("plain") << "Nová karta"
                           << "Nová karta.krt"
                           << "Nová karta";
    QTest::newRow("empty name") << ""
                                << ".krt"
                                << "";
    QTest::newRow("extension typed") << "a.krt"
                                     << "a.krt.krt"
                                     << "a.krt";
    QTest::newRow("blanks kept") << " x "
                                 << " x .krt"
                                 << " x ";
    // ".." must be treated as an ordinary name, giving "...krt" inside FILES, and not as a step to
    // the parent folder.
    QTest::newRow("dots only") << ".."
                               << "...krt"
                               << "..";
    QTest::newRow("punctuation a file name may hold") << "#%&'+,;=@[]^`{}~!$()"
                                                      << "#%&'+,;=@[]^`{}~!$().krt"
                                                      << "#%&'+,;=@[]^`{}~!$()";
}

void TestCardDialogs::createCard()
{
    QFETCH(QString, typed);
    QFETCH(QString, fileName);
    QFETCH(QString, cardName);
    // The other card gives the list a selected row, so that the empty selection checked after the
    // creation is a change and not the starting state.
    m_fx->writeFile("FILES/m.krt", "x");
    Form1->ReadList();
    MainControl<FileListBox>("List")->setCurrentRow(0);
    Add->ShowModeless();
    Control<QLineEdit>(Add, "Edit1")->setText(typed);

    Add->CreateCard();

    QCOMPARE(m_fx->dialogs.take(), QStringList());
    const QString target = m_fx->path("FILES/" + fileName);
    QVERIFY(QFileInfo(target).isFile());
    // Creating writes an archive with no members; the table and notes get into it with the first
    // save.
    QCOMPARE(readMembers(target), Members());
    QVERIFY(filesIn(m_fx->path("FILES")).contains(fileName));
    QVERIFY(listItems().contains(fileName));
    QCOMPARE(selectedItem(), QString());
    QCOMPARE(App().CardPath, target);
    QCOMPARE(App().CardName, cardName);
    QCOMPARE(Form1->windowTitle(), caption(cardName));
    // A new card starts with the single line "=", a row with nothing on either side. It is not the
    // same as an empty grid: saving it would write "=\r\n", while the file just created holds no
    // table at all.
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->lines(), QStringList{"="});
    QCOMPARE(MainControl<NotesEdit>("Memo1")->text(), QString());
    QVERIFY(App().Modified);
    QVERIFY(!Add->isVisible());
    // No card was open: the views stay hidden.
    QVERIFY(!MainControl<KeyValueGrid>("ListB")->isVisibleTo(Form1));

    // The emptied editor counts as a change of the new card.
    m_fx->dialogs.queueQuestion(false);
    // Opening the same card again counts as leaving it. The answer no drops the "=" line, and the
    // grid then shows the file's own content, which is no lines. As a card is now open in the full
    // sense, the views appear too.
    openCard(fileName);
    QCOMPARE(m_fx->dialogs.take(), QStringList{"question: Uložit změny v \"" + cardName + "\" ?"});
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->lines(), QStringList());
    QCOMPARE(MainControl<NotesEdit>("Memo1")->text(), QString());
    QVERIFY(MainControl<KeyValueGrid>("ListB")->isVisibleTo(Form1));
    QVERIFY(!App().Modified);
}

void TestCardDialogs::createRefused_data()
{
    // The rows are filled before the fixture exists, so its folder is not known yet. "<FILES>"
    // stands in the text for it and the test puts the real path in.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("exists") << "abc"
                            << "message: Soubor: \"<FILES>abc.krt\" již existuje!";
    // The check ignores letter case even where the file system would allow both names, and the
    // message shows the name as typed, not as it is on disk.
    QTest::newRow("exists in another case") << "ABC"
                                            << "message: Soubor: \"<FILES>ABC.krt\" již existuje!";
    // A character that a file name on Windows may not hold; the first one is named.
    const auto refused = [](const QString& name, const QString& character) {
        return "message: Chyba: jméno \"" + name + "\" obsahuje nepovolený znak \"" + character + "\".";
    };
    // Characters that can be seen are quoted as they are in the message; the control characters
    // further down are given as a code point, such as U+0009 for a tab.
    QTest::newRow("colon") << "a:b" << refused("a:b", ":");
    QTest::newRow("slash") << "../x" << refused("../x", "/");
    QTest::newRow("backslash") << "a\\b" << refused("a\\b", "\\");
    for (const char* c : {"<", ">", "\"", "|", "?", "*"}) {
        const QString character = QString::fromUtf8(c);
        QTest::newRow(c) << "x" + character << refused("x" + character, character);
    }
    // "?" stands at index 1 and ":" at index 3, so the message names "?". The position in the name
    // decides, not the order in which the forbidden characters are listed.
    QTest::newRow("first of several") << "a?b:c" << refused("a?b:c", "?");
    // Built from pieces because a string literal would end at the null character and leave just
    // "a", a name that is allowed.
    QTest::newRow("nul") << QString("a") + QChar(0) + "b" << refused(QString("a") + QChar(0) + "b", "U+0000");
    QTest::newRow("tab") << "a\tb" << refused("a\tb", "U+0009");
    QTest::newRow("line break") << "a\nb" << refused("a\nb", "U+000A");
    QTest::newRow("escape") << "a\x1b" << refused("a\x1b", "U+001B");
    QTest::newRow("delete") << "a\x7f" << refused("a\x7f", "U+007F");
    // QChar is used because the lone byte 0x85 in a literal is not valid UTF-8 and would not
    // become this character.
    QTest::newRow("C1 control") << QString("a") + QChar(0x85) << refused(QString("a") + QChar(0x85), "U+0085");
}

void TestCardDialogs::createRefused()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    // The content is a plain marker, not a card archive. Finding it unchanged at the end shows
    // that the refused creation did not write to the existing file.
    m_fx->writeFile("FILES/abc.krt", "mine");
    Form1->ReadList();
    // The open card is set directly on the document, since a file holding "mine" could not be
    // opened through the list. It serves to show that a refusal leaves the current card as it was.
    Form1->Document().setPath(CardFilePath("abc"));
    Form1->Document().setName("abc");
    // This covers the fixture's top folder as well as FILES, because the name "../x" would put its
    // file one level above FILES.
    const QStringList before = filesIn(m_fx->dir());
    Add->ShowModeless();
    Control<QLineEdit>(Add, "Edit1")->setText(typed);

    // The message has to be announced before the call, as the dialog is met while CreateCard is
    // still running.
    m_fx->dialogs.expectMessage();
    Add->CreateCard();

    QCOMPARE(m_fx->dialogs.take(), QStringList{shown.replace("<FILES>", m_fx->path("FILES/"))});
    QVERIFY(Add->isVisible());
    QCOMPARE(Control<QLineEdit>(Add, "Edit1")->text(), typed);
    QCOMPARE(filesIn(m_fx->path("FILES")), QStringList{"abc.krt"});
    QCOMPARE(filesIn(m_fx->dir()), before);
    QCOMPARE(m_fx->readFile("FILES/abc.krt"), QByteArray("mine"));
    QCOMPARE(App().CardPath, CardFilePath("abc"));
    QVERIFY(!App().Modified);
}

void TestCardDialogs::createLeavesModifiedCardFirst_data()
{
    // With auto-save on, no question is asked, so the answer in that row is not used.
    QTest::addColumn<bool>("autoSave");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("saved");
    QTest::newRow("question, yes") << false << true << true;
    QTest::newRow("question, no") << false << false << false;
    QTest::newRow("auto-save") << true << false << true;
}

void TestCardDialogs::createdNameIsTakenWhenTheCardIsWritten_data()
{
    QTest::addColumn<QString>("madeMeanwhile"); // by another copy while the save question is open
    QTest::newRow("same name") << "Porada";
    QTest::newRow("other letter case") << "PORADA";
}

void TestCardDialogs::createdNameIsTakenWhenTheCardIsWritten()
{
    QFETCH(QString, madeMeanwhile);
    makeCard("old", {"k=v"}, "n", QImage());
    Form1->ReadList();
    openCard("old.krt");
    MainControl<KeyValueGrid>("ListB")->setLines({"k=changed"});
    // The name is free when the user asks for the new card, and taken by the time the save
    // question is answered. A single check made before the question would miss this and overwrite
    // the other card.
    const QString theirs = CardFilePath(madeMeanwhile);
    m_fx->dialogs.whileNextQuestion(
        [this, madeMeanwhile] { makeCard(madeMeanwhile, {"jejich=1"}, "jejich", QImage()); });
    // The answers follow the order of the dialogs: first yes to saving the old card, then the
    // message about the taken name.
    m_fx->dialogs.queueQuestion(true);
    m_fx->dialogs.expectMessage();

    Add->ShowModeless();
    Control<QLineEdit>(Add, "Edit1")->setText("Porada");
    Add->CreateCard();

    QCOMPARE(m_fx->dialogs.take(), (QStringList{QStringLiteral("question: Uložit změny v \"old\" ?"),
                                                "message: Soubor: \"" + CardFilePath("Porada") + "\" již existuje!"}));
    // Their card is as they made it, the dialog stays open with the name, and the old card was saved.
    QCOMPARE(readMembers(theirs)[madeMeanwhile + ".txt"], QByteArray("jejich"));
    QVERIFY(Add->isVisible());
    QCOMPARE(Control<QLineEdit>(Add, "Edit1")->text(), QString("Porada"));
    // The old card was left in the proper way before the name turned out to be taken, so its
    // changes are on disk although no new card came of it.
    QCOMPARE(readMembers(CardFilePath("old"))["old.tbl"], QByteArray("k=changed\r\n"));
    QCOMPARE(filesIn(m_fx->path("FILES")), (QStringList{madeMeanwhile + ".krt", "old.krt"}));
    Add->hide();
}

void TestCardDialogs::createLeavesModifiedCardFirst()
{
    QFETCH(bool, autoSave);
    QFETCH(bool, answer);
    QFETCH(bool, saved);
    App().AutoSave = autoSave;
    // The size of 3 by 2 tells the card's own picture from nselect.bmp, which the window shows for
    // a card without one. The picture checks compare sizes only.
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(Qt::red);
    makeCard("old", {"k=v"}, "n", picture);
    Form1->ReadList();
    openCard("old.krt");
    QCOMPARE(MainControl<QLabel>("Image1")->pixmap().size(), QSize(3, 2));
    // Setting the lines from code counts as an edit, as the next check confirms; no key presses
    // are needed to make the card modified.
    MainControl<KeyValueGrid>("ListB")->setLines({"k=changed"});
    QVERIFY(App().Modified);
    // An answer queued for the auto-save row would never be asked for, and cleanup would fail the
    // test for it.
    if (!autoSave)
        m_fx->dialogs.queueQuestion(answer);

    Add->ShowModeless();
    Control<QLineEdit>(Add, "Edit1")->setText("new");
    Add->CreateCard();

    const QStringList question{QStringLiteral("question: Uložit změny v \"old\" ?")};
    QCOMPARE(m_fx->dialogs.take(), autoSave ? QStringList() : question);
    // Read from the file and not from the editor, because the editor already shows the new card.
    // For the answer no, the file must still hold the "k=v" it was made with.
    const QByteArray oldTable = readMembers(CardFilePath("old"))["old.tbl"];
    QCOMPARE(oldTable, saved ? QByteArray("k=changed\r\n") : QByteArray("k=v\r\n"));
    QCOMPARE(App().CardPath, CardFilePath("new"));
    QCOMPARE(App().CardName, QString("new"));
    QCOMPARE(Form1->windowTitle(), caption("new"));
    QCOMPARE(MainControl<QLabel>("Image1")->pixmap().size(), ReadBitmapFile(m_fx->path("nselect.bmp")).size());
    // An old card was open, so the views stay visible for the new one. In createCard no card was
    // open and they stay hidden.
    QVERIFY(MainControl<KeyValueGrid>("ListB")->isVisibleTo(Form1));
    QVERIFY(MainControl<NotesEdit>("Memo1")->isVisibleTo(Form1));
    QVERIFY(MainControl<QFrame>("Panel4")->isVisibleTo(Form1));
    QCOMPARE(listItems(), (QStringList{"new.krt", "old.krt"}));
    QCOMPARE(selectedItem(), QString());
    QVERIFY(App().Modified);
    // Creating a card leaves the working folder as it was.
    QCOMPARE(filesIn(m_fx->path("TEMP")), (QStringList{"old.tbl", "old.txt", "old1.bmp"}));

    // The next save writes the new card, with its own members only, and leaves the old one.
    const QByteArray oldBytes = m_fx->readFile("FILES/old.krt");
    // TEMP still holds old.tbl, old.txt and old1.bmp at this point. The save must write only what
    // belongs to "new", so a picture among the members below would mean that the old bitmap was
    // taken along.
    MainControl<KeyValueGrid>("ListB")->setLines({"a=1"});
    Form1->SpeedButton3Click();
    QCOMPARE(m_fx->dialogs.take(), QStringList());
    QCOMPARE(readMembers(CardFilePath("new")), (Members{{"new.tbl", "a=1\r\n"}, {"new.txt", ""}}));
    QCOMPARE(m_fx->readFile("FILES/old.krt"), oldBytes);
}

void TestCardDialogs::newCardUnderNameOfCardDeletedWhileOpen()
{
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    // The name is used twice in this test, so the working files of the deleted card are named just
    // like those of the new one. Only their content can tell the two apart.
    makeCard("x", {"secret=1"}, "secret notes", picture);
    Form1->ReadList();
    openCard("x.krt");
    Vymazat->show();
    Vymazat->DeleteCard();
    QCOMPARE(m_fx->dialogs.take(), QStringList());

    Add->ShowModeless();
    Control<QLineEdit>(Add, "Edit1")->setText("x");
    Add->CreateCard();
    QCOMPARE(m_fx->dialogs.take(), QStringList());
    // An archive with no members shows that the new file was started afresh and that nothing of
    // the deleted card came back with its name.
    QCOMPARE(readMembers(CardFilePath("x")), Members());

    // Saving it now must not pick up the deleted card's working picture.
    Form1->SpeedButton3Click();
    QCOMPARE(readMembers(CardFilePath("x")), (Members{{"x.tbl", "=\r\n"}, {"x.txt", ""}}));
    // Opening it again reads the file back, which checks that the notes and the picture are gone
    // from the window as well as from the archive.
    openCard("x.krt");
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->lines(), QStringList{"="});
    QCOMPARE(MainControl<NotesEdit>("Memo1")->text(), QString());
    QCOMPARE(MainControl<QLabel>("Image1")->pixmap().size(), ReadBitmapFile(m_fx->path("nselect.bmp")).size());
}

void TestCardDialogs::createFailureKeepsDialogOpen()
{
    m_fx->writeFile("FILES/m.krt", "x");
    Form1->ReadList();
    MainControl<FileListBox>("List")->setCurrentRow(0);
    // Longer than a file name may be.
    const QString name(300, 'n');
    Add->ShowModeless();
    Control<QLineEdit>(Add, "Edit1")->setText(name);

    m_fx->dialogs.expectError();
    // The button is clicked here, where other tests call CreateCard directly, so the failure
    // travels the same way as after a user's click. The name has no forbidden character, so it
    // passes that check and fails at the writing.
    Control<QToolButton>(Add, "SpeedButton2")->click();

    const QStringList shown = m_fx->dialogs.take();
    QCOMPARE(shown.size(), 1);
    // The system's reason follows the path and differs between platforms, so only the beginning
    // and the closing full stop are checked.
    QVERIFY2(shown.first().startsWith("error: Cannot create file \"" + CardFilePath(name) + "\". "),
             qPrintable(shown.first()));
    QVERIFY(shown.first().endsWith('.'));
    QCOMPARE(filesIn(m_fx->path("FILES")), QStringList{"m.krt"});
    // The steps before the writing stay done; the list is not read again and the window stays.
    QCOMPARE(App().CardPath, CardFilePath(name));
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->lines(), QStringList{"="});
    QVERIFY(App().Modified);
    // The row selected at the start is still selected. Since a new reading clears the selection,
    // this shows that the list was not read again.
    QCOMPARE(selectedItem(), QString("m.krt"));
    QVERIFY(Add->isVisible());
    QCOMPARE(Control<QLineEdit>(Add, "Edit1")->text(), name);
}

void TestCardDialogs::deleteCard_data()
{
    QTest::addColumn<QString>("dataHome"); // XDG_DATA_HOME below the test's home; empty: not set
    QTest::addColumn<QString>("madeFrom"); // the first folder the delete has to make; empty: none
    QTest::addColumn<QString>("trash");    // where the card lands; empty: deleted for good
    QTest::addColumn<bool>("history");     // the card's history can be written (then the card goes there)
    QTest::newRow("into the history") << "data"
                                      << ""
                                      << "" << true;
    QTest::newRow("into the trash") << "data"
                                    << ""
                                    << "data/Trash" << false;
    // Nothing below the test's home exists on this path, so the delete has to make "missing",
    // "share" and "Trash" with its subfolders.
    QTest::newRow("data folder missing") << "missing/share"
                                         << "missing"
                                         << "missing/share/Trash" << false;
    QTest::newRow("no XDG_DATA_HOME, no ~/.local/share") << ""
                                                         << "home2/.local"
                                                         << "home2/.local/share/Trash" << false;
    // A trash cannot be made below a regular file.
    QTest::newRow("no trash can be made") << "file/data"
                                          << ""
                                          << "" << false;
}

void TestCardDialogs::deleteCard()
{
    QFETCH(QString, dataHome);
    QFETCH(QString, madeFrom);
    QFETCH(QString, trash);
    QFETCH(bool, history);
#ifdef Q_OS_WIN
    QSKIP("the desktop's trash there is the Recycle Bin, which this test cannot look into");
#endif
    // Ends in a slash so that the folder names of the data rows can be appended directly.
    const QString home = m_home.path() + '/';
    // A regular file where the history folder belongs keeps it from being written.
    if (!history)
        QVERIFY(QFile(m_fx->path("HISTORY")).open(QIODevice::WriteOnly));
    // The trash of the "data" rows is there beforehand, so the delete has no folder to make and
    // madeFrom is empty for them. All these folders lie in the home shared by the whole run and
    // stay for the later rows.
    QVERIFY(QDir().mkpath(home + "data/Trash/files"));
    QVERIFY(QDir().mkpath(home + "data/Trash/info"));
    QVERIFY(QDir().mkpath(home + "home2"));
    QFile(home + "file").open(QIODevice::WriteOnly);
    // The empty value stands for the variable not being set, which differs from setting it to an
    // empty string. HOME moves along to "home2", which has no .local yet. cleanup restores both.
    if (dataHome.isEmpty()) {
        qunsetenv("XDG_DATA_HOME");
        qputenv("HOME", QFile::encodeName(home + "home2"));
    } else {
        qputenv("XDG_DATA_HOME", QFile::encodeName(home + dataHome));
    }
    makeCard("a", {"a=1"}, "");
    makeCard("b", {"b=1"}, "");
    makeCard("c", {"c=1"}, "");
    // Taken before the edit below. The copy that is kept must equal the file as last saved, with
    // "b=1", and not the unsaved "b=2" in the editor.
    const QByteArray bytes = m_fx->readFile("FILES/b.krt");
    Form1->ReadList();
    openCard("b.krt");
    MainControl<KeyValueGrid>("ListB")->setLines({"b=2"});
    // The delete acts on the open card, not on the list's selection.
    MainControl<FileListBox>("List")->setCurrentRow(0);

    Vymazat->show();
    QCOMPARE(Control<QLabel>(Vymazat, "Label1")->text(), QString("b.krt"));
    if (!trash.isEmpty())
        m_fx->dialogs.expectMessage();
    Vymazat->DeleteCard();

    QCOMPARE(m_fx->dialogs.take(),
             trash.isEmpty() ? QStringList()
                             : QStringList{"message: Kartu \"b\" nelze uložit do historie; byla přesunuta do koše."});
    QCOMPARE(filesIn(m_fx->path("FILES")), (QStringList{"a.krt", "c.krt"}));
    QCOMPARE(listItems(), (QStringList{"a.krt", "c.krt"}));
    QCOMPARE(selectedItem(), QString());
    QVERIFY(!Vymazat->isVisible());
    QVERIFY(!MainControl<KeyValueGrid>("ListB")->isVisibleTo(Form1));
    QVERIFY(!MainControl<NotesEdit>("Memo1")->isVisibleTo(Form1));
    QVERIFY(!MainControl<QFrame>("Panel4")->isVisibleTo(Form1));
    QVERIFY(!MainControl<QAction>("Selecteditem1")->isEnabled());
    QVERIFY(!MainControl<QMenu>("Edit1")->isEnabled());
    QVERIFY(MainControl<QFrame>("Panel3")->isEnabled());
    // The path and name still point to the deleted card, though the editor is closed. The second
    // delete at the end of this test depends on that to name the missing file.
    QCOMPARE(App().CardPath, CardFilePath("b"));
    QCOMPARE(App().CardName, QString("b"));
    // The deleted card is no longer open: its unsaved changes are not offered for saving.
    QVERIFY(!App().Modified);
    // A card deleted by mistake is kept whole in its history, marked deleted; where the history
    // cannot be written, in the trash, where one is or can be made.
    // The version's info file beside it comes from the history's thread, in its own time.
    QStringList kept;
    // Where HISTORY is a regular file, this folder cannot exist; the listing is empty and the
    // count of 0 holds without a special case.
    for (const QString& name : filesIn(m_fx->path("HISTORY/b.krt")))
        if (name.endsWith(".krt"))
            kept << name;
    QCOMPARE(kept.size(), history ? 1 : 0);
    if (history) {
        QVERIFY2(kept[0].contains("-smazana_"), qPrintable(kept[0]));
        QCOMPARE(m_fx->readFile("HISTORY/b.krt/" + kept[0]), bytes);
    }
    // For the rows without a trash this path leads to a "files" folder directly below the home,
    // which nobody makes, so the opening fails as the comparison expects.
    QFile trashed(home + trash + "/files/b.krt");
    QCOMPARE(trashed.open(QIODevice::ReadOnly), !trash.isEmpty());
    if (!trash.isEmpty()) {
        QCOMPARE(trashed.readAll(), bytes);
        QVERIFY(QFileInfo(home + trash + "/info/b.krt.trashinfo").isFile());
    }
    // What the delete made is its owner's only.
    if (!madeFrom.isEmpty()) {
        // Walks up from the innermost folder to the first one the delete made. For
        // "missing/share/Trash" it checks files, Trash, share and missing, then ends, because the
        // home itself does not begin with the longer prefix. Folders made by the test, such as
        // "home2", are thus not checked.
        for (QString folder = home + trash + "/files"; folder.startsWith(home + madeFrom);
             folder = QFileInfo(folder).path())
            QCOMPARE(modeOf(folder), 0700);
        // "info" lies beside "files" and not above it, so the walk does not pass it.
        QCOMPARE(modeOf(home + trash + "/info"), 0700);
    }
    QCOMPARE(filesIn(QDir::currentPath()), QStringList());

    // Asked again for the same card: it is gone, and the window stays open.
    Vymazat->show();
    m_fx->dialogs.expectMessage();
    Vymazat->DeleteCard();
    QCOMPARE(m_fx->dialogs.take(), QStringList{"message: Chyba: soubor \"" + CardFilePath("b") + "\" neexistuje."});
    QVERIFY(Vymazat->isVisible());
    QCOMPARE(listItems(), (QStringList{"a.krt", "c.krt"}));
}

void TestCardDialogs::deleteFailureIsReported()
{
    makeCard("a", {"a=1"}, "");
    Form1->ReadList();
    openCard("a.krt");
    const QString files = m_fx->path("FILES");
    // Removing a file needs write permission on its folder, not on the file. Reading and entering
    // stay allowed, so the list can still be read.
    QFile::setPermissions(files, QFile::ReadOwner | QFile::ExeOwner);
    {
        // Permission bits do not stop every user, root for one. The probe finds out by trying, and
        // the test is skipped where the delete could not be made to fail.
        QFile probe(files + "/probe");
        if (probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            QFile::setPermissions(files, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QSKIP("this user may delete from a read-only folder");
        }
    }
    Vymazat->show();
    m_fx->dialogs.expectMessage();
    Vymazat->DeleteCard();
    // Restored before the checks, because a failing check returns at once and would leave the
    // folder read-only.
    QFile::setPermissions(files, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QCOMPARE(m_fx->dialogs.take(), QStringList{"message: Chyba: soubor \"" + CardFilePath("a") + "\" stále existuje."});
    QCOMPARE(listItems(), QStringList{"a.krt"});
    // The window closes and the editor is hidden although the file is still there, and the card
    // stays in the list. Compare the missing file in deleteCard, where the window stays open.
    QVERIFY(!Vymazat->isVisible());
    QVERIFY(!MainControl<KeyValueGrid>("ListB")->isVisibleTo(Form1));
    QVERIFY(!MainControl<QMenu>("Edit1")->isEnabled());
}

void TestCardDialogs::deleteCommandNeedsAFileName_data()
{
    QTest::addColumn<QString>("cardPath");
    QTest::addColumn<bool>("shown");
    // What decides is whether anything follows the last slash. "/x/FILES/" has no file name and
    // the command does nothing, while "C:" is a name like any other. The files need not exist,
    // since only the window's appearance is checked.
    QTest::newRow("no card yet") << "" << false;
    QTest::newRow("folder only") << "/x/FILES/" << false;
    QTest::newRow("a name with a colon") << "/x/FILES/C:" << true;
    QTest::newRow("a card") << "/x/FILES/a.krt" << true;
}

void TestCardDialogs::deleteCommandNeedsAFileName()
{
    QFETCH(QString, cardPath);
    QFETCH(bool, shown);
    Form1->Document().setPath(cardPath);
    Form1->show();
    // The key goes through the main window as a user's would, so the window has to be on screen
    // before it is sent.
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    QTest::keyClick(MainControl<FileListBox>("List"), Qt::Key_F8);
    // Comparing the whole list also shows that the window came up once and that no other modal
    // window did.
    QCOMPARE(m_fx->modalShown, shown ? QList<KForm*>{Vymazat} : QList<KForm*>{});
}

void TestCardDialogs::findCard_data()
{
    // "searched" is the text left in the edit after the search, "selected" the list item found,
    // empty where none is. ".krt" is added unless the text already ends in it, in any letter case.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("searched");
    QTest::addColumn<QString>("selected");
    QTest::newRow("case ignored") << "abc"
                                  << "abc.krt"
                                  << "ABC.krt";
    QTest::newRow("extension typed in any case") << "abc.KrT"
                                                 << "abc.KrT"
                                                 << "ABC.krt";
    QTest::newRow("other extension kept") << "abc.txt"
                                          << "abc.txt.krt"
                                          << "abc.txt.krt";
    QTest::newRow("accented name") << "čÁP"
                                   << "čÁP.krt"
                                   << "Čáp.krt";
    QTest::newRow("empty") << ""
                           << ".krt"
                           << ".krt";
    // Only a whole name matches: "ab" is not taken as the beginning of "ABC.krt".
    QTest::newRow("part of a name") << "ab"
                                    << "ab.krt"
                                    << "";
    // The blank after the extension makes it a different ending, so ".krt" is added once more and
    // the result matches nothing.
    QTest::newRow("trailing blank") << "abc.krt "
                                    << "abc.krt .krt"
                                    << "";
    QTest::newRow("dot before backslash") << "a.krt\\b"
                                          << "a.krt\\b.krt"
                                          << "";
    QTest::newRow("dot before colon") << "a.krt:b"
                                      << "a.krt:b.krt"
                                      << "";
    QTest::newRow("name with a colon") << "A:B"
                                       << "A:B.krt"
                                       << "a:b.krt";
}

void TestCardDialogs::findCard()
{
    QFETCH(QString, typed);
    QFETCH(QString, searched);
    QFETCH(QString, selected);
    for (const char* name : {"ABC.krt", "abc.txt.krt", "Čáp.krt", ".krt", "a:b.krt", "zzz.krt"})
        m_fx->writeFile("FILES/" + QString::fromUtf8(name), "x");
    Form1->ReadList();
    // Selects the last row, "zzz.krt", which no data row searches for. A hit therefore has to move
    // the selection, and a miss has to clear it.
    MainControl<FileListBox>("List")->setCurrentRow(MainControl<FileListBox>("List")->count() - 1);
    // The window must be shown before the text is set, because showing it from hidden empties the
    // edit.
    hledat->show();
    Control<QLineEdit>(hledat, "Edit1")->setText(typed);

    if (selected.isEmpty())
        m_fx->dialogs.expectMessage();
    hledat->FindCard();

    QCOMPARE(Control<QLineEdit>(hledat, "Edit1")->text(), searched);
    QCOMPARE(selectedItem(), selected);
    QCOMPARE(m_fx->dialogs.take(),
             selected.isEmpty() ? QStringList{"message: Soubor nenalezen - " + searched} : QStringList());
    QVERIFY(!hledat->isVisible());
    // Finding only selects: nothing is opened.
    QVERIFY(App().CardPath.isEmpty());
    QVERIFY(!MainControl<KeyValueGrid>("ListB")->isVisibleTo(Form1));
}

void TestCardDialogs::enterAndEsc_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<bool>("toEdit");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("openAfter");
    // The text "a/b" is chosen so that Enter has a visible effect without touching a card: the new
    // dialog refuses the slash, and the find dialog has no such item.
    const QString refused = QStringLiteral("message: Chyba: jméno \"a/b\" obsahuje nepovolený znak \"/\".");
    const QString notFound = QStringLiteral("message: Soubor nenalezen - a/b.krt");
    const QString missing = QStringLiteral("message: Chyba: soubor \"/nowhere/a.krt\" neexistuje.");
    // Each key is sent once to the edit and once to the window, as either may have the focus. The
    // new dialog is tested with the main Enter key and the find dialog with the one on the keypad.
    for (bool toEdit : {true, false}) {
        const char* where = toEdit ? "edit" : "window";
        QTest::addRow("new, Enter in %s", where) << "new" << toEdit << int(Qt::Key_Return) << refused << true;
        QTest::addRow("new, Esc in %s", where) << "new" << toEdit << int(Qt::Key_Escape) << "" << false;
        QTest::addRow("find, Enter in %s", where) << "find" << toEdit << int(Qt::Key_Enter) << notFound << false;
        QTest::addRow("find, Esc in %s", where) << "find" << toEdit << int(Qt::Key_Escape) << "" << false;
    }
    // The delete window has no edit, so there is only the window to send the key to.
    QTest::newRow("delete, Enter") << "delete" << false << int(Qt::Key_Return) << missing << true;
    QTest::newRow("delete, Esc") << "delete" << false << int(Qt::Key_Escape) << "" << false;
}

void TestCardDialogs::enterAndEsc()
{
    QFETCH(QString, dialog);
    QFETCH(bool, toEdit);
    QFETCH(int, key);
    QFETCH(QString, shown);
    QFETCH(bool, openAfter);
    // No such file exists, so Enter in the delete window ends in a message and nothing is removed.
    Form1->Document().setPath("/nowhere/a.krt");
    KForm* form = dialog == "new" ? static_cast<KForm*>(Add) : dialog == "find" ? static_cast<KForm*>(hledat) : Vymazat;
    QLineEdit* edit = dialog == "new"    ? Control<QLineEdit>(Add, "Edit1")
                      : dialog == "find" ? Control<QLineEdit>(hledat, "Edit1")
                                         : nullptr;
    form->show();
    if (edit)
        QTest::keyClicks(edit, "a/b");
    if (!shown.isEmpty())
        m_fx->dialogs.expectShown({shown});

    QTest::keyClick(toEdit ? static_cast<QWidget*>(edit) : form, Qt::Key(key));

    // The action runs once: the edit's handler and the window's never both take one key.
    QCOMPARE(m_fx->dialogs.take(), shown.isEmpty() ? QStringList() : QStringList{shown});
    QCOMPARE(form->isVisible(), openAfter);
    // Esc closes the window but leaves the text alone; it is emptied when the window is next
    // shown.
    if (edit && key == Qt::Key_Escape)
        QCOMPARE(edit->text(), QString("a/b"));
}

void TestCardDialogs::showingClearsOnlyFromHidden()
{
    Add->ShowModeless();
    Control<QLineEdit>(Add, "Edit1")->setText("abc");
    // The main window's button is pressed while the dialog is already open. The typed text must
    // survive this; only the second press, after the dialog was closed, starts with an empty edit.
    Form1->SpeedButton4Click();
    QCOMPARE(Control<QLineEdit>(Add, "Edit1")->text(), QString("abc"));
    Add->SpeedButton3Click();
    QVERIFY(!Add->isVisible());
    Form1->SpeedButton4Click();
    QCOMPARE(Control<QLineEdit>(Add, "Edit1")->text(), QString());

    Control<QLineEdit>(hledat, "Edit1")->setText("abc");
    hledat->show();
    QCOMPARE(Control<QLineEdit>(hledat, "Edit1")->text(), QString());

    // Only the path is set, without a file, since the window takes the name to show from the open
    // document when it appears.
    Form1->Document().setPath("/x/FILES/Dlouhé jméno.krt");
    Vymazat->show();
    QCOMPARE(Control<QLabel>(Vymazat, "Label1")->text(), QString("Dlouhé jméno.krt"));
    QVERIFY(Control<QLabel>(Vymazat, "Label1")->width() > 21);
    Vymazat->SpeedButton1Click();
    QVERIFY(!Vymazat->isVisible());

    // A name that looks like markup is shown as it is, not formatted.
    Form1->Document().setPath("/x/FILES/<b>tučně<i>.krt");
    Vymazat->show();
    QCOMPARE(Control<QLabel>(Vymazat, "Label1")->textFormat(), Qt::PlainText);
    QCOMPARE(Control<QLabel>(Vymazat, "Label1")->text(), QString("<b>tučně<i>.krt"));
    Vymazat->SpeedButton1Click();
}

void TestCardDialogs::dialogsLook()
{
    const struct {
        KForm* form;
        QString caption;
        QSize size;
    } windows[] = {
        {Add, "Nový soubor", {253, 79}}, {Vymazat, "Odsttranit ?", {189, 123}}, {hledat, "Najít soubor", {255, 76}}};
    for (const auto& w : windows) {
        QCOMPARE(w.form->windowTitle(), w.caption);
        QCOMPARE(w.form->size(), w.size);
        // With this policy neither a click nor the Tab key moves the focus to a button, so the
        // focus stays in the edit while the buttons are used.
        for (QToolButton* button : w.form->findChildren<QToolButton*>())
            QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        QCOMPARE(w.form->palette().color(QPalette::Window), QColor(192, 220, 192));
    }
}

// The main function made here needs only the class declaration, so the slots defined after it are
// run like the others, in their declared order.
QTEST_MAIN(TestCardDialogs)
void TestCardDialogs::openCardByNameAsADoubleClick()
{
    makeCard("a", {"a=1"}, "");
    makeCard("b", {"b=1"}, "bee");
    // This card is removed from disk further down while the list still shows it.
    makeCard("gone", {"g=1"}, "");
    Form1->ReadList();
    openCard("a.krt");
    MainControl<KeyValueGrid>("ListB")->setLines({"a=2"});

    // The card being left is asked about, and the named card opens and is the one selected.
    m_fx->dialogs.queueQuestion(false);
    openCard("b.krt");
    QCOMPARE(m_fx->dialogs.take(), QStringList{"question: Uložit změny v \"a\" ?"});
    QCOMPARE(App().CardPath, CardFilePath("b"));
    QCOMPARE(Form1->Document().path(), CardFilePath("b"));
    QCOMPARE(selectedItem(), QString("b.krt"));
    QCOMPARE(Form1->OpenCardRows(), QStringList{"b=1"});
    QCOMPARE(Form1->OpenCardNotes(), QString("bee"));
    QVERIFY(!App().Modified);

    // A card that went before the list caught up is the double-click's own message.
    QVERIFY(QFile::remove(CardFilePath("gone")));
    m_fx->dialogs.expectMessage();
    // The list has not been read since the file was removed, so the item is still found and
    // selected. The missing file is noticed only by the double-click, which reports it and leaves
    // no row selected.
    QVERIFY(Form1->SelectCard("gone.krt"));
    Form1->ListDblClick();
    QCOMPARE(m_fx->dialogs.take(), QStringList{"message: Soubor nenalezen - " + CardFilePath("gone")});
    QCOMPARE(selectedItem(), QString());
}

void TestCardDialogs::programsOwnCardChangesAreReported()
{
    makeCard("m", {"m=1"}, "");
    Form1->ReadList();
    // The spy records only what is sent after it was made, so it has to stand before the first
    // action.
    QSignalSpy changed(Form1, &TForm1::cardFilesChanged);
    const QString card = CardFilePath("n");

    // A refused name writes nothing and reports nothing.
    m_fx->dialogs.expectMessage();
    // The dialog is never shown in this test. CreateCard takes the name straight from the edit,
    // and a text set on a hidden dialog stays as long as it is not shown.
    Control<QLineEdit>(Add, "Edit1")->setText("m");
    Add->CreateCard();
    QCOMPARE(m_fx->dialogs.take(), QStringList{"message: Soubor: \"" + CardFilePath("m") + "\" již existuje!"});
    QCOMPARE(changed.count(), 0);

    Control<QLineEdit>(Add, "Edit1")->setText("n");
    Add->CreateCard();
    // The emptied editor counts as a change of the new card; it is not saved on leaving.
    m_fx->dialogs.queueQuestion(false);
    openCard("n.krt");
    Form1->SpeedButton3Click();
    Vymazat->DeleteCard();

    QCOMPARE(m_fx->dialogs.take(), QStringList{"question: Uložit změny v \"n\" ?"});
    // One signal each for creating, saving and deleting. Opening the card and dropping its changes
    // in between writes nothing to its file and adds no signal.
    QCOMPARE(changed.count(), 3);
    // Each signal carries a list with just the path of "n", so the card "m", which was only
    // refused as a name, is never reported.
    for (const QList<QVariant>& arguments : std::as_const(changed))
        QCOMPARE(arguments.at(0).toStringList(), QStringList{card});
}

#include "tst_carddialogs.moc"

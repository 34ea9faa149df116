/*
 * Exercises the program's start-up against throwaway program folders, together with the parsing
 * and message helpers it relies on. The start-up tests build an AppFixture, put files such as
 * config.txt or cards into its folder, announce the error or message boxes they expect, and then
 * call start(). After that they read the outcome from the App() state, from the controls of Form1
 * and about, and from the list of dialogs shown. The order matters, because files written after
 * start() would come too late for the settings to be read from them. The remaining tests call the
 * settings, integer and error text functions directly, without starting the program.
 */
#include "app/AppError.h"
#include "app/AppState.h"
#include "app/Colors.h"
#include "app/Convert.h"
#include "editor/KeyValueGrid.h"
#include "editor/Unit1.h"
#include "editor/Unit2.h"
#include "settings/SettingsFile.h"
#include "tests/support/AppFixture.h"
#include "tests/support/MainWindow.h"
#include "tests/support/WindowControl.h"

#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

// Qt Test runs the private slots in order of declaration and takes the rows for a test from the
// slot of the same name ending in _data, so the two names must be changed together. The class has
// no fields: each test builds what it needs, so none depends on an earlier one.
class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void firstStartCreatesFoldersAndReadsSettings();
    void missingConfigShowsMessageAndEnds();
    void cardListAtStart();
    void versionShownAsTheProjectsOwn();
    void cardListFilledAfterTheWindowShows();
    void folderThatCannotBeMade_data();
    void folderThatCannotBeMade();
    void settingsLinesParse_data();
    void settingsLinesParse();
    void settingsFileRoundTrip();
    void writerExampleBytes();
    void autoSaveAndScratchLines_data();
    void autoSaveAndScratchLines();
    void colourLine_data();
    void colourLine();
    void badColourLineStopsReading();
    void strToInt_data();
    void strToInt();
    void errorBoxFullStop_data();
    void errorBoxFullStop();
};

void TestStartup::firstStartCreatesFoldersAndReadsSettings()
{
    AppFixture fx;
    QVERIFY(fx.start());
    QVERIFY(QFileInfo(fx.path(QStringLiteral("FILES"))).isDir());
    QVERIFY(QFileInfo(fx.path(QStringLiteral("TEMP"))).isDir());
    QCOMPARE(App().TempDir, fx.dir() + QStringLiteral("TEMP/"));
    QCOMPARE(App().Caption1, QStringLiteral("Předmět"));
    QCOMPARE(App().Caption2, QStringLiteral("Hodnota"));
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->titles(),
             QStringList({QStringLiteral("Předmět"), QStringLiteral("Hodnota")}));
    // The colour is kept as the text of its line. 12639424 is 0xC0DCC0 with red in the lowest
    // byte: 192 + 220 * 256 + 192 * 65536, hence QColor(192, 220, 192) in the checks that follow.
    QCOMPARE(App().ColorText, QStringLiteral("12639424"));
    QCOMPARE(Form1->palette().color(QPalette::Window), QColor(192, 220, 192));
    QCOMPARE(MainControl<QFrame>("Panel3")->palette().color(QPalette::Window), QColor(192, 220, 192));
    QCOMPARE(about->palette().color(QPalette::Window), QColor(192, 220, 192));
    QVERIFY(!App().AutoSave);
    QCOMPARE(App().ScratchPath, fx.dir() + QStringLiteral("$KartTemp.file"));
    QVERIFY(!MainControl<QMenu>("Edit1")->isEnabled());
    QVERIFY(!MainControl<QAction>("Selecteditem1")->isEnabled());
    QVERIFY(!MainControl<QFrame>("Panel3")->isEnabled());
    // The main window is not shown here, so isVisible() would be false for every control.
    // isVisibleTo(Form1) tells whether the grid itself has been hidden.
    QVERIFY(!MainControl<KeyValueGrid>("ListB")->isVisibleTo(Form1));
    QVERIFY(!App().Modified);
    // Start-up only settles the scratch path; it does not create the file.
    QVERIFY(!QFileInfo::exists(fx.path(QStringLiteral("$KartTemp.file"))));
    QCOMPARE(fx.dialogs.take(), QStringList());
}

void TestStartup::missingConfigShowsMessageAndEnds()
{
    // With false the folder has no config.txt, which the last check of this test confirms is still
    // so afterwards.
    AppFixture fx(false);
    fx.dialogs.expectMessage();
    QVERIFY(!fx.start());
    QCOMPARE(fx.processEnds, 1);
    QCOMPARE(fx.dialogs.take(),
             QStringList(QStringLiteral("message: Chyba - soubor s nastavením: ") + fx.dir() +
                         QStringLiteral("config.txt nebyl nalezen! Prosím stáhněte si Pernivak Kartotéku znovu ze "
                                        "stránek ") +
                         QString::fromUtf16(WebAddress)));
    // Both folders exist although the start was given up, so they are made before the settings
    // file is looked for.
    QVERIFY(QFileInfo(fx.path(QStringLiteral("FILES"))).isDir());
    QVERIFY(QFileInfo(fx.path(QStringLiteral("TEMP"))).isDir());
    QVERIFY(!QFileInfo::exists(fx.path(QStringLiteral("$KartTemp.file"))));
    QVERIFY(!QFileInfo::exists(fx.path(QStringLiteral("config.txt"))));
}

void TestStartup::cardListAtStart()
{
    AppFixture fx;
    // The names are written out of order on purpose. notes.txt must be left out, while .krt, with
    // nothing before the extension, counts as a card. A.KRT and a.krt are equal when case is
    // ignored, and the capital one is expected first.
    QStringList names = {"b.krt", "A.KRT", ".krt", "Zlom.krt", "c.Krt", "notes.txt", "a.krt", "gama.krt"};
    QStringList expected = {".krt", "A.KRT", "a.krt", "b.krt", "c.Krt", "gama.krt", "Zlom.krt"};
#ifdef Q_OS_WIN
    // One name there, in either case.
    names.removeOne("a.krt");
    expected.removeOne("a.krt");
#endif
    for (const QString& name : std::as_const(names))
        fx.writeFile(QStringLiteral("FILES/") + name, "x");
    // A folder must not be listed, even when its name ends like a card's.
    QDir().mkpath(fx.path(QStringLiteral("FILES/folder.krt")));
    // Neither a link that leads nowhere nor a pipe is a card (opening a pipe would block).
#ifdef Q_OS_UNIX
    QVERIFY(QFile::link(fx.path(QStringLiteral("FILES/missing")), fx.path(QStringLiteral("FILES/broken.krt"))));
    QCOMPARE(::mkfifo(QFile::encodeName(fx.path(QStringLiteral("FILES/pipe.krt"))).constData(), 0600), 0);
#endif
    QVERIFY(fx.start());
    const QStringList shown = MainControl<FileListBox>("List")->items();
    // Letter case does not count, whatever the locale.
    QCOMPARE(shown, expected);
    // Filling the list selects nothing; -1 stands for no row.
    QCOMPARE(MainControl<FileListBox>("List")->selectedRow(), -1);
}

// The welcome text and the About window show the version the build was made with, each in its
// own form.
void TestStartup::versionShownAsTheProjectsOwn()
{
    AppFixture fx;
    QVERIFY(fx.start());
    // KT_PROJECT_VERSION has to be a string literal, since it is joined to its neighbour at
    // compile time. Here a blank follows the v; in the About window there is none.
    QCOMPARE(MainControl<QLabel>("Label2")->text(), QStringLiteral("v " KT_PROJECT_VERSION));
    QCOMPARE(Control<QLabel>(about, "Label1")->text(), QStringLiteral("Pernivak Kartotéka  v" KT_PROJECT_VERSION));
}

// The list is read once the window has first been painted, or before that as soon as anything,
// the user included, reaches for it: it is never seen or used half read.
void TestStartup::cardListFilledAfterTheWindowShows()
{
    const QStringList cards{QStringLiteral("a.krt"), QStringLiteral("b.krt"), QStringLiteral("c.krt")};
    // Each way of reaching the list gets its own fixture, because a list that has been read once
    // could no longer show the unread state.
    for (const QString& how : {QStringLiteral("painted"), QStringLiteral("key"), QStringLiteral("click")}) {
        AppFixture fx;
        for (const QString& name : cards)
            fx.writeFile(QStringLiteral("FILES/") + name, "x");
        QVERIFY(fx.start());
        // Not read yet: the list's model holds no rows.
        QCOMPARE(MainControl<FileListBox>("List")->model()->rowCount(), 0);
        if (how == u"painted") {
            Form1->show();
            // Exposure only means that the window is on screen; painting and the reading after it
            // may still be pending. The count is therefore polled instead of compared once.
            QVERIFY(QTest::qWaitForWindowExposed(Form1));
            // Read without anything asking for it, and painted.
            QTRY_COMPARE(MainControl<FileListBox>("List")->model()->rowCount(), int(cards.size()));
        } else if (how == u"key") {
            // A key press reaches for the list: the first card is selected, as in a list read at once.
            MainControl<FileListBox>("List")->setFocus();
            // Nothing was current before the key, so Down has to land on row 0 and not on row 1.
            QTest::keyClick(MainControl<FileListBox>("List"), Qt::Key_Down);
            QCOMPARE(MainControl<FileListBox>("List")->model()->rowCount(), int(cards.size()));
            QCOMPARE(MainControl<FileListBox>("List")->currentRow(), 0);
        } else {
            // A click on the first row selects its card, though the row was not there before it.
            QTest::mouseClick(MainControl<FileListBox>("List")->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
            QCOMPARE(MainControl<FileListBox>("List")->model()->rowCount(), int(cards.size()));
            QCOMPARE(MainControl<FileListBox>("List")->selectedRow(), 0);
        }
        QCOMPARE(MainControl<FileListBox>("List")->items(), cards);
        fx.stop();
    }
}

// A plain file under the folder's name makes creation fail with one system reason, a parent folder
// without write permission with another.
void TestStartup::folderThatCannotBeMade_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("blocker"); // what stands in the folder's way
    QTest::newRow("FILES is a file") << "FILES"
                                     << "file";
    QTest::newRow("TEMP is a file") << "TEMP"
                                    << "file";
    QTest::newRow("program folder not writable") << "FILES"
                                                 << "read-only";
}

void TestStartup::folderThatCannotBeMade()
{
    QFETCH(QString, folder);
    QFETCH(QString, blocker);
    AppFixture fx;
    QString reason = QStringLiteral("File exists");
    if (blocker == u"file") {
        fx.writeFile(folder, "x");
    } else {
        // Without the owner's write permission no entry can be added to the folder, while read and
        // execute still let its files be opened.
        QFile::setPermissions(fx.dir(), QFile::ReadOwner | QFile::ExeOwner);
        // Permission bits do not hold back a user such as root. If the probe folder can be made,
        // the failure cannot be provoked and the row is skipped.
        if (QDir().mkdir(fx.path(QStringLiteral("probe")))) {
            QDir().rmdir(fx.path(QStringLiteral("probe")));
            // QSKIP leaves the function at once, so write permission has to be given back first,
            // or the folder's contents could not be removed.
            QFile::setPermissions(fx.dir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QSKIP("this user may write into a read-only folder");
        }
        reason = QStringLiteral("Permission denied");
    }
    // The later windows' own failures that follow are left open.
    fx.dialogs.expectError(ScriptedDialogs::AnyNumber);
    // The result is kept instead of being checked on the spot: a failing QVERIFY returns
    // immediately and would leave the folder read-only.
    const bool started = fx.start();
    QFile::setPermissions(fx.dir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(started);
    // The system's reason follows the path, as in the other file messages.
    const QStringList shown = fx.dialogs.take();
    // value(0) gives an empty string when no dialog was shown, so the comparison fails cleanly
    // where an index would run past the end.
    QCOMPARE(shown.value(0),
             QStringLiteral("error: Cannot create directory \"%1%2/\". %3.").arg(fx.dir(), folder, reason));
    // The steps after the failing one did not run.
    QVERIFY(App().TempDir.isEmpty());
    // After a normal start the menu is disabled and the grid hidden. Finding both untouched shows
    // that those steps come after the folders are made.
    QVERIFY(MainControl<QMenu>("Edit1")->isEnabled());
    QVERIFY(MainControl<KeyValueGrid>("ListB")->isVisibleTo(Form1));
    // FILES is made before TEMP. When TEMP is blocked, FILES already exists as a folder; in the
    // other two rows FILES is the one that failed.
    QCOMPARE(QFileInfo(fx.path(QStringLiteral("FILES"))).isDir(), folder == u"TEMP");
}

// The parser returns five entries whatever the input holds: missing lines become empty strings,
// and a sixth line is dropped.
void TestStartup::settingsLinesParse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    const QString e;
    QTest::newRow("crlf") << QByteArray("a\r\nb\r\nc\r\nd\r\n1\r\n") << QStringList{"a", "b", "c", "d", "1"};
    QTest::newRow("lf") << QByteArray("a\nb\nc\nd\n1\n") << QStringList{"a", "b", "c", "d", "1"};
    QTest::newRow("lone cr dropped") << QByteArray("a\rx\nb\r\n") << QStringList{"ax", "b", e, e, e};
    // The text in front of the 0x1a byte still counts, so the second line is b; everything after
    // the byte is ignored.
    QTest::newRow("ctrl-z ends the data") << QByteArray("a\nb\x1a\nc\nd\n") << QStringList{"a", "b", e, e, e};
    QTest::newRow("last line without break") << QByteArray("a\nb\nc") << QStringList{"a", "b", "c", e, e};
    QTest::newRow("extra lines ignored") << QByteArray("1\n2\n3\n4\n5\n6\n") << QStringList{"1", "2", "3", "4", "5"};
    QTest::newRow("empty file") << QByteArray() << QStringList{e, e, e, e, e};
    // In Windows-1250, 0xF8 is ř and 0xEC is ě. The literal is split because a hex escape takes in
    // every hex digit that follows: "\xf8" joined to "edm" would swallow the e and the d.
    QTest::newRow("windows-1250") << QByteArray("P\xf8"
                                                "edm\xec"
                                                "t\r\n")
                                  << QStringList{"Předmět", e, e, e, e};
}

void TestStartup::settingsLinesParse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QCOMPARE(ParseSettingsLines(bytes), lines);
}

void TestStartup::settingsFileRoundTrip()
{
    AppFixture fx;
    // The file is written before start(), so it is the one start-up reads. The colour 255 fills
    // only the lowest byte, which is red, and true must come back as AutoSave.
    WriteSettingsFile(fx.path(QStringLiteral("config.txt")), QStringLiteral("Věc"), QStringLiteral("Číslo"), 255,
                      fx.dir() + QStringLiteral("$KartTemp.file"), true);
    QVERIFY(fx.start());
    QCOMPARE(App().Caption1, QStringLiteral("Věc"));
    QCOMPARE(App().Caption2, QStringLiteral("Číslo"));
    QCOMPARE(App().ColorText, QStringLiteral("255"));
    QCOMPARE(Form1->palette().color(QPalette::Window), QColor(255, 0, 0));
    QVERIFY(App().AutoSave);
    QCOMPARE(App().ScratchPath, fx.dir() + QStringLiteral("$KartTemp.file"));
    QCOMPARE(fx.dialogs.take(), QStringList());
}

void TestStartup::writerExampleBytes()
{
    const QByteArray bytes = SettingsBytes(QStringLiteral("Předmět"), QStringLiteral("Hodnota"), MoneyGreen,
                                           QStringLiteral("C:\\Kartoteka\\$KartTemp.file"), false);
    QCOMPARE(bytes, QByteArray("P\xf8"
                               "edm\xec"
                               "t\r\nHodnota\r\n12639424\r\nC:\\Kartoteka\\$KartTemp.file\r\n0\r\n"));
    // With their line breaks the five lines take 9 + 9 + 10 + 29 + 3 bytes. The total also shows
    // that ř and ě take one byte each; in UTF-8 it would be 62.
    QCOMPARE(bytes.size(), 60);
    // Empty titles still write their line breaks, since the reader tells the settings apart by
    // line position alone. A negative colour is written in signed decimal.
    QCOMPARE(SettingsBytes(QString(), QString(), -16777201, QStringLiteral("x"), true),
             QByteArray("\r\n\r\n-16777201\r\nx\r\n1\r\n"));
}

// Only the exact text 1 turns automatic saving on; a blank on either side or a leading zero leaves
// it off, without an error. The scratch path is taken from the file only if it names an existing
// file, otherwise the default applies.
void TestStartup::autoSaveAndScratchLines_data()
{
    QTest::addColumn<QByteArray>("line4");
    QTest::addColumn<QByteArray>("line5");
    QTest::addColumn<bool>("autoSave");
    QTest::addColumn<bool>("scratchFromFile");
    QTest::newRow("1") << QByteArray("existing") << QByteArray("1") << true << true;
    QTest::newRow("0") << QByteArray("existing") << QByteArray("0") << false << true;
    QTest::newRow("blank before") << QByteArray("existing") << QByteArray(" 1") << false << true;
    QTest::newRow("blank after") << QByteArray("existing") << QByteArray("1 ") << false << true;
    QTest::newRow("01") << QByteArray("existing") << QByteArray("01") << false << true;
    QTest::newRow("word") << QByteArray("existing") << QByteArray("ano") << false << true;
    QTest::newRow("missing scratch file") << QByteArray("missing") << QByteArray("1") << true << false;
    QTest::newRow("scratch path is a folder") << QByteArray("folder") << QByteArray("1") << true << false;
}

void TestStartup::autoSaveAndScratchLines()
{
    QFETCH(QByteArray, line4);
    QFETCH(QByteArray, line5);
    QFETCH(bool, autoSave);
    QFETCH(bool, scratchFromFile);
    AppFixture fx;
    fx.writeFile(QStringLiteral("existing"), "free\r\n");
    QDir().mkpath(fx.path(QStringLiteral("folder")));
    const QString scratch = fx.dir() + QString::fromUtf8(line4);
    // Lines one to three are fixed valid values, so that reading gets as far as the two lines
    // under test.
    fx.writeFile(QStringLiteral("config.txt"), "a\r\nb\r\n0\r\n" + scratch.toUtf8() + "\r\n" + line5 + "\r\n");
    QVERIFY(fx.start());
    QCOMPARE(App().AutoSave, autoSave);
    QCOMPARE(App().ScratchPath, scratchFromFile ? scratch : fx.dir() + QStringLiteral("$KartTemp.file"));
}

void TestStartup::colourLine_data()
{
    QTest::addColumn<QByteArray>("line3");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("red after a blank") << QByteArray(" 255") << QColor(255, 0, 0);
    // 65280 is 255 * 256, the middle byte, so pure green; 16711680 in the next row is 255 * 65536,
    // pure blue.
    QTest::newRow("plus sign") << QByteArray("+65280") << QColor(0, 255, 0);
    QTest::newRow("blue") << QByteArray("16711680") << QColor(0, 0, 255);
    // As 32 bits this is 0xFF00000F, which is not a mix of red, green and blue. The expected
    // colour is read from the palette at run time because it varies with the system and style.
    QTest::newRow("button face") << QByteArray("-16777201")
                                 << QGuiApplication::palette().color(QPalette::Active, QPalette::Button);
}

void TestStartup::colourLine()
{
    QFETCH(QByteArray, line3);
    QFETCH(QColor, colour);
    AppFixture fx;
    fx.writeFile(QStringLiteral("config.txt"), "a\r\nb\r\n" + line3 + "\r\n");
    QVERIFY(fx.start());
    QCOMPARE(Form1->palette().color(QPalette::Window), colour);
    QCOMPARE(MainControl<QFrame>("Panel1")->palette().color(QPalette::Window), colour);
    QCOMPARE(about->palette().color(QPalette::Window), colour);
    QCOMPARE(fx.dialogs.take(), QStringList());
    // A file of three lines: automatic saving off, the default scratch path.
    QVERIFY(!App().AutoSave);
    QCOMPARE(App().ScratchPath, fx.dir() + QStringLiteral("$KartTemp.file"));
}

void TestStartup::badColourLineStopsReading()
{
    AppFixture fx;
    // The blank after 255 makes the third line invalid, although a blank before the number is
    // accepted. The last two lines are valid and must have no effect, as reading stops ahead of
    // them.
    fx.writeFile(QStringLiteral("config.txt"), "a\r\nb\r\n255 \r\nscratch\r\n1\r\n");
    fx.dialogs.expectError(7);
    // A bad colour is reported but does not end the program, unlike a missing settings file.
    QVERIFY(fx.start());
    const QString error = QStringLiteral("error: '255 ' is not a valid integer value.");
    // The main window's start-up step, then each of the six other windows' creation steps.
    QCOMPARE(fx.dialogs.take(), QStringList(7, error));
    QCOMPARE(App().Caption2, QStringLiteral("b"));
    // The lines read before the bad one stay in effect, in the grid's titles too.
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->titles(), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    // The text is stored before it is converted, so the bad value remains here and each later
    // window that converts it fails in the same way.
    QCOMPARE(App().ColorText, QStringLiteral("255 "));
    QVERIFY(!App().AutoSave);
    // The path is empty and not the default one: the default is also set only after the colour has
    // been converted.
    QVERIFY(App().ScratchPath.isEmpty());
    // The grid is still visible while the menu is already disabled, which places the bad colour
    // line between those two steps.
    QVERIFY(MainControl<KeyValueGrid>("ListB")->isVisibleTo(Form1));
    QVERIFY(!MainControl<QMenu>("Edit1")->isEnabled());
    QCOMPARE(Form1->palette().color(QPalette::Window), QColor(192, 220, 192));
    QCOMPARE(about->palette().color(QPalette::Window), QColor(192, 220, 192));
}

void TestStartup::strToInt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "12639424" << true << 12639424;
    QTest::newRow("leading blanks") << "  7" << true << 7;
    QTest::newRow("minus") << "-16777216" << true << -16777216;
    // Written as a subtraction because 2147483648 does not fit an int, and the minus sign would be
    // applied only after the literal.
    QTest::newRow("min int") << "-2147483648" << true << int(-2147483647 - 1);
    QTest::newRow("too large") << "2147483648" << false << 0;
    QTest::newRow("trailing blank") << "7 " << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("sign only") << "-" << false << 0;
    QTest::newRow("word") << "green" << false << 0;
}

void TestStartup::strToInt()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    // For a bad text StrToInt throws before the comparison, so the 0 in such rows is never
    // compared. If it returned anyway, QVERIFY(ok) would fail the row.
    try {
        QCOMPARE(StrToInt(text), value);
        QVERIFY(ok);
    } catch (const AppError& e) {
        QVERIFY(!ok);
        // The exception's text has no full stop; the one seen in the error box is added for
        // display.
        QCOMPARE(e.text(), QStringLiteral("'%1' is not a valid integer value").arg(text));
    }
}

// A full stop is added after a letter and even after a question mark, but not after another full
// stop or a closing quote. An empty text stays empty.
void TestStartup::errorBoxFullStop_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "Chyba"
                            << "Chyba.";
    QTest::newRow("full stop") << "Chyba."
                               << "Chyba.";
    QTest::newRow("quote") << "\"x\""
                           << "\"x\"";
    QTest::newRow("question mark") << "Chyba?"
                                   << "Chyba?.";
    QTest::newRow("empty") << ""
                           << "";
}

void TestStartup::errorBoxFullStop()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(errorBoxText(text), shown);
}

// Creates the application object before any slot runs, which the colour rows need for the palette.
// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"

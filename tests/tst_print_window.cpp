/*
 * Works the print window as a user would and checks the result at a real CUPS scheduler. A menu
 * command puts the texts into App() and shows PrintForm; a click or key then sends a job, which is
 * counted with lpstat and read back from the PDFs that the virtual printers write. Queues, jobs
 * and the default printer outlive a single test, so tests compare counts before and after an
 * action instead of absolute numbers. cleanup() restores the default printer and waits until the
 * queues are empty. The queue named by m_vanishing is made once in initTestCase and removed for
 * good in jobFailureShowsOnlyItsMessage, so tests that run after that one can't print to it.
 */
#include "app/AppState.h"
#include "cards/CardDocument.h"
#include "editor/KeyValueGrid.h"
#include "editor/NotesEdit.h"
#include "editor/Unit1.h"
#include "print/PrintCommands.h"
#include "print/PrintJob.h"
#include "print/PrintText.h"
#include "print/SharedPrinter.h"
#include "print/Unit7.h"
#include "tests/support/AppFixture.h"
#include "tests/support/MainWindow.h"
#include "tests/support/WindowControl.h"
#include "tests/tst_print_support.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QToolButton>
#include <QtTest>

// The print window and its commands, printing real jobs through the test scheduler that test.sh
// starts (tests/cups/run.sh starts it for a single test program).
class TestPrintWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void windowAtCreation();
    void defaultPrinterPreselected_data();
    void defaultPrinterPreselected();
    void printCommands_data();
    void printCommands();
    void boxesRecomposePreview();
    void showingAgainOnlyRaisesUntilHidden();
    void tiskPrintsOneJob_data();
    void tiskPrintsOneJob();
    void keys_data();
    void keys();
    void printerSetUp();
    void jobFailureShowsOnlyItsMessage();
    void noDefaultPrinter();

private:
    // Queue names taken from the environment in initTestCase. Most tests expect this one to be the
    // scheduler's default when they start.
    QString m_default;
    QString m_second;
    const QString m_vanishing = u"KtVanishing"_qs;
};

namespace {

QString cupsDir()
{
    return qEnvironmentVariable("KT_CUPS_DIR");
}

// True only if the tool ended normally with code 0 within a minute. Forwarding just the standard
// output leaves the error output captured in the process object, where it is dropped unread.
bool lpadmin(const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedOutputChannel); // its warning about drivers is noise
    p.start(QStringLiteral("lpadmin"), args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The jobs of a queue, completed or not.
int jobCount(const QString& queue)
{
    // "-W all" adds the completed jobs to the waiting ones, so the count does not fall when a job
    // finishes and a test needn't wait before counting. lpstat writes one line for each job.
    const QString out =
        runTool(QStringLiteral("lpstat"), {QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o"), queue});
    return int(out.split(u'\n', Qt::SkipEmptyParts).size());
}

// Without -W, lpstat lists only unfinished jobs, so empty output means that the queues are done.
// 600 rounds with a pause of 100 ms give the jobs at least a minute before this returns false.
bool waitForJobs()
{
    for (int i = 0; i < 600; ++i) {
        if (runTool(QStringLiteral("lpstat"), {QStringLiteral("-o")}).trimmed().isEmpty())
            return true;
        QThread::msleep(100);
    }
    return false;
}

// The PDFs a queue's virtual printer has written, oldest first.
QStringList pdfsOf(const QString& queue)
{
    // QDir::Time sorts the newest first and Reversed turns that round, so new PDFs join at the end
    // and a caller can skip the ones it counted earlier.
    const QDir dir(cupsDir() + QStringLiteral("/pdf/") + queue);
    QStringList out;
    for (const QFileInfo& f : dir.entryInfoList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Time | QDir::Reversed))
        out.append(f.absoluteFilePath());
    return out;
}

void sendKey(QWidget* target, int key)
{
    // Sent straight to the widget, so neither keyboard focus nor an active window is needed and
    // the handlers have finished when this returns. The event carries the character a real key
    // would give: escape, or a carriage return for both Enter keys.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Escape ? u"\x1b"_qs : u"\r"_qs);
    QCoreApplication::sendEvent(target, &press);
}

// Cards in the main window's list, as the list shows them.
void setCardList(const QStringList& names)
{
    MainControl<FileListBox>("List")->setItems(names);
}

} // namespace

void TestPrintWindow::initTestCase()
{
#ifdef Q_OS_WIN
    QSKIP("the jobs go to a CUPS scheduler of the test's own, which Windows does not have");
#endif
    // Stops the whole run when the variables are missing, before any lpadmin call could change the
    // computer's own printers.
    if (cupsDir().isEmpty() || qEnvironmentVariableIsEmpty("CUPS_SERVER"))
        QFAIL("These tests need the test scheduler: run ./test.sh, or tests/cups/run.sh around the test program.");
    m_default = qEnvironmentVariable("KT_PRINTER_DEFAULT");
    m_second = qEnvironmentVariable("KT_PRINTER_SECOND");
    // A queue that is listed at start-up and removed later.
    QVERIFY(lpadmin({u"-p"_qs, m_vanishing, u"-v"_qs, u"file:///dev/null"_qs, u"-E"_qs}));
    // The scheduler lists its queues by name: the second one comes first.
    QCOMPARE(InstalledPrinters(), (QStringList{m_second, m_default, m_vanishing}));
}

// Runs after every test and every data row, including failed ones. It undoes changes of the
// default printer and lets running jobs finish, so the next test starts from steady counts.
void TestPrintWindow::cleanup()
{
    lpadmin({QStringLiteral("-d"), m_default});
    QVERIFY(waitForJobs());
}

void TestPrintWindow::windowAtCreation()
{
    AppFixture fx;
    // Set before the application starts, to show that the window fills its preview from the shared
    // text when it is created.
    App().PrintBody = QStringLiteral("left over");
    QVERIFY(fx.start());
    QVERIFY(fx.dialogs.take().isEmpty());
    QVERIFY(!PrintForm->isVisible());
    QCOMPARE(PrintForm->windowTitle(), QStringLiteral("Tisk"));
    QCOMPARE(PrintForm->size(), QSize(416, 254));
    QCOMPARE(Control<QPlainTextEdit>(PrintForm, "Memo1")->geometry(), QRect(224, 8, 185, 241));
    QCOMPARE(Control<QListWidget>(PrintForm, "ListBox1")->geometry(), QRect(8, 48, 201, 81));
    QCOMPARE(Control<QToolButton>(PrintForm, "SpeedButton1")->geometry(), QRect(136, 218, 73, 30));
    QCOMPARE(Control<QToolButton>(PrintForm, "SpeedButton1")->text(), QStringLiteral("Tisk"));
    QCOMPARE(Control<QToolButton>(PrintForm, "SpeedButton2")->text(), QStringLiteral("Zrušit"));
    QCOMPARE(Control<QCheckBox>(PrintForm, "CheckBox1")->text(), QStringLiteral("Tisknout hlavičku"));
    QCOMPARE(Control<QCheckBox>(PrintForm, "CheckBox2")->text(), QStringLiteral("Tisknout Pernivak na konci"));
    QVERIFY(Control<QPlainTextEdit>(PrintForm, "Memo1")->isReadOnly());
    QCOMPARE(Control<QPlainTextEdit>(PrintForm, "Memo1")->toPlainText(), QStringLiteral("left over"));
    QStringList names;
    for (int i = 0; i < Control<QListWidget>(PrintForm, "ListBox1")->count(); ++i)
        names.append(Control<QListWidget>(PrintForm, "ListBox1")->item(i)->text());
    // The rows must match InstalledPrinters in order as well, because other tests turn a printer's
    // index there into a row of this list.
    QCOMPARE(names, InstalledPrinters());
}

void TestPrintWindow::defaultPrinterPreselected_data()
{
    QTest::addColumn<bool>("defaultFirst");
    QTest::newRow("default printer second in the list: selected") << false;
    QTest::newRow("default printer first in the list: nothing selected") << true;
}

void TestPrintWindow::defaultPrinterPreselected()
{
    QFETCH(bool, defaultFirst);
    // Must come before the start, since the window chooses its row when it is created. Making the
    // second printer the default puts the default in row 0, where nothing gets selected; with the
    // usual default in row 1, that row is selected.
    QVERIFY(lpadmin({QStringLiteral("-d"), defaultFirst ? m_second : m_default}));
    AppFixture fx;
    QVERIFY(fx.start());
    QVERIFY(fx.dialogs.take().isEmpty());
    const QList<QListWidgetItem*> selected = Control<QListWidget>(PrintForm, "ListBox1")->selectedItems();
    if (defaultFirst) {
        QVERIFY(selected.isEmpty());
    } else {
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first()->text(), m_default);
    }
}

void TestPrintWindow::printCommands_data()
{
    QTest::addColumn<bool>("openCard");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("title");
    QTest::newRow("list of all cards") << false << u"A.krt\r\nB.krt\r\n"_qs << u"Seznam všech souborů"_qs
                                       << u"Tisk: Seznam všech"_qs;
    // The table lines each end with CR LF, then comes a lone CR and then the notes as they are,
    // with no line end added after "y".
    QTest::newRow("open card") << true << u"a=1\r\nb=2\r\n\rx\r\ny"_qs << u"Karta"_qs << u"Tisk: Karta"_qs;
}

void TestPrintWindow::printCommands()
{
    QFETCH(bool, openCard);
    QFETCH(QString, body);
    QFETCH(QString, heading);
    QFETCH(QString, title);

    AppFixture fx;
    QVERIFY(fx.start());
    setCardList({QStringLiteral("A.krt"), QStringLiteral("B.krt")});
    // The card is filled in for both rows, as is the list above, so a command that read the wrong
    // source would produce the wrong body.
    MainControl<KeyValueGrid>("ListB")->setLines({QStringLiteral("a=1"), QStringLiteral("b=2")});
    MainControl<NotesEdit>("Memo1")->setText(QStringLiteral("x\r\ny"));
    Form1->Document().setName(QStringLiteral("Karta"));

    if (openCard)
        Selecteditem1Click(*Form1);
    else
        Listofitems1Click(*Form1);
    QVERIFY(fx.dialogs.take().isEmpty());
    QCOMPARE(App().PrintBody, body);
    QCOMPARE(App().PrintHeading, heading);
    QCOMPARE(Control<QLabel>(PrintForm, "Label1")->text(), title);
    QVERIFY(PrintForm->isVisible());
    QVERIFY(!PrintForm->isModal());
    QVERIFY(!Control<QCheckBox>(PrintForm, "CheckBox1")->isChecked());
    QVERIFY(!Control<QCheckBox>(PrintForm, "CheckBox2")->isChecked());
    // Both boxes are off, so the preview is the body alone, without heading or footer.
    QCOMPARE(Control<QPlainTextEdit>(PrintForm, "Memo1")->toPlainText(), PreviewText(body));
}

void TestPrintWindow::boxesRecomposePreview()
{
    AppFixture fx;
    QVERIFY(fx.start());
    MainControl<KeyValueGrid>("ListB")->setLines({QStringLiteral("a=1")});
    MainControl<NotesEdit>("Memo1")->setText(QStringLiteral("x"));
    Form1->Document().setName(QStringLiteral("Karta"));
    Selecteditem1Click(*Form1);

    const QString footer = FooterLine();
    Control<QCheckBox>(PrintForm, "CheckBox1")->setChecked(true);
    // The heading is followed by an empty line. The empty line before "x" comes from the lone CR
    // between table and notes.
    QCOMPARE(Control<QPlainTextEdit>(PrintForm, "Memo1")->toPlainText(), u"Karta\n\na=1\n\nx"_qs);
    Control<QCheckBox>(PrintForm, "CheckBox2")->setChecked(true);
    QCOMPARE(Control<QPlainTextEdit>(PrintForm, "Memo1")->toPlainText(), u"Karta\n\na=1\n\nx\n"_qs + footer);
    Control<QCheckBox>(PrintForm, "CheckBox1")->setChecked(false);
    QCOMPARE(Control<QPlainTextEdit>(PrintForm, "Memo1")->toPlainText(), u"a=1\n\nx\n"_qs + footer);
    // The shared body stays free of heading and footer: every tick composes the preview anew from
    // it, so taking a tick away leaves nothing behind.
    QCOMPARE(App().PrintBody, u"a=1\r\n\rx"_qs);
    QVERIFY(fx.dialogs.take().isEmpty());
}

void TestPrintWindow::showingAgainOnlyRaisesUntilHidden()
{
    AppFixture fx;
    QVERIFY(fx.start());
    setCardList({QStringLiteral("A.krt")});
    Listofitems1Click(*Form1);
    // Changes the window's state, so that a reset would be visible later.
    Control<QCheckBox>(PrintForm, "CheckBox2")->setChecked(true);
    const QString before = Control<QPlainTextEdit>(PrintForm, "Memo1")->toPlainText();

    // Still open: the new texts are taken, the preview and the boxes stay.
    Form1->Document().setName(QStringLiteral("Karta"));
    MainControl<KeyValueGrid>("ListB")->setLines({QStringLiteral("k=v")});
    Selecteditem1Click(*Form1);
    // The notes are empty here, so the body ends with the lone CR.
    QCOMPARE(App().PrintBody, u"k=v\r\n\r"_qs);
    QCOMPARE(Control<QLabel>(PrintForm, "Label1")->text(), u"Tisk: Karta"_qs);
    QCOMPARE(Control<QPlainTextEdit>(PrintForm, "Memo1")->toPlainText(), before);
    QVERIFY(Control<QCheckBox>(PrintForm, "CheckBox2")->isChecked());

    // Closed and shown again: reset.
    Control<QToolButton>(PrintForm, "SpeedButton2")->click();
    QVERIFY(!PrintForm->isVisible());
    Selecteditem1Click(*Form1);
    QVERIFY(!Control<QCheckBox>(PrintForm, "CheckBox2")->isChecked());
    QCOMPARE(Control<QPlainTextEdit>(PrintForm, "Memo1")->toPlainText(), u"k=v\n\n"_qs);
    QVERIFY(fx.dialogs.take().isEmpty());
}

void TestPrintWindow::tiskPrintsOneJob_data()
{
    QTest::addColumn<QString>("select");       // the list item to select; empty: none
    QTest::addColumn<QString>("setUpPrinter"); // what the printer set-up dialog chose before; "file": a file
    QTest::addColumn<QStringList>("cards");
    QTest::addColumn<int>("presses");
    QTest::addColumn<bool>("toDefault");
    // Pages in each PDF, not in all of them together: the row with two presses expects two PDFs of
    // one page.
    QTest::addColumn<int>("pages");

    const QStringList two{u"A.krt"_qs, u"B.krt"_qs};
    QStringList many;
    for (int i = 1; i <= 120; ++i)
        many.append(QStringLiteral("karta %1.krt").arg(i));
    QTest::newRow("selected second printer") << u"second"_qs << QString() << two << 1 << false << 1;
    // The set-up dialog's choice must not decide the target; with no row selected the job goes to
    // the system's default printer.
    QTest::newRow("nothing selected: default printer, whatever the set-up chose")
        << QString() << u"second"_qs << two << 1 << true << 1;
    QTest::newRow("set-up chose printing to a file: the selected printer still gets the job")
        << u"second"_qs << u"file"_qs << two << 1 << false << 1;
    QTest::newRow("set-up chose printing to a file, nothing selected: the default printer")
        << QString() << u"file"_qs << two << 1 << true << 1;
    QTest::newRow("no cards: one empty page") << u"default"_qs << QString() << QStringList() << 1 << true << 1;
    // 120 lines are more than one page holds and fit on two.
    QTest::newRow("long list: two pages") << u"second"_qs << QString() << many << 1 << false << 2;
    QTest::newRow("twice: two jobs") << u"default"_qs << QString() << two << 2 << true << 1;
}

void TestPrintWindow::tiskPrintsOneJob()
{
    QFETCH(QString, select);
    QFETCH(QString, setUpPrinter);
    QFETCH(QStringList, cards);
    QFETCH(int, presses);
    QFETCH(bool, toDefault);
    QFETCH(int, pages);
    // The rows use the words "default" and "second" because the real queue names are known only at
    // run time. Any word other than "second" gives the default queue.
    const auto queue = [this](const QString& which) { return which == u"second"_qs ? m_second : m_default; };
    const QString target = toDefault ? m_default : m_second;
    const QString other = toDefault ? m_second : m_default;

    AppFixture fx;
    QVERIFY(fx.start());
    setCardList(cards);
    Listofitems1Click(*Form1);
    // Showing the window may preselect the default printer, so the selection is cleared first;
    // otherwise the rows with nothing selected would not test that case.
    Control<QListWidget>(PrintForm, "ListBox1")->clearSelection();
    if (!select.isEmpty())
        Control<QListWidget>(PrintForm, "ListBox1")->setCurrentRow(int(InstalledPrinters().indexOf(queue(select))));
    QTemporaryDir outDir;
    const QString outFile = outDir.filePath(u"out.pdf"_qs);
    if (setUpPrinter == u"file"_qs)
        SharedPrinter().setOutputFileName(outFile); // as the dialog's "print to file" does
    else if (!setUpPrinter.isEmpty())
        SharedPrinter().setPrinterName(queue(setUpPrinter));
    // Pins down the starting point of the row without cards: an empty text, which must still give
    // a job with one empty page.
    if (cards.isEmpty())
        QVERIFY(Control<QPlainTextEdit>(PrintForm, "Memo1")->toPlainText().isEmpty());

    // Counted just before the presses, because earlier rows have already left jobs and PDFs on the
    // same queues.
    const int targetJobs = jobCount(target);
    const int otherJobs = jobCount(other);
    const int targetPdfs = int(pdfsOf(target).size());
    for (int i = 0; i < presses; ++i)
        Control<QToolButton>(PrintForm, "SpeedButton1")->click();
    QVERIFY(fx.dialogs.take().isEmpty());
    QVERIFY(PrintForm->isVisible());
    QCOMPARE(App().PrintBody, ListPrintBody(cards));
    // Even with an output file set on the shared printer, the job must go to the queue and leave
    // no file behind.
    QVERIFY(!QFile::exists(outFile));

    // The PDF is written after the click has returned, so the queues must be empty before the
    // files are counted.
    QVERIFY(waitForJobs());
    QCOMPARE(jobCount(target), targetJobs + presses);
    QCOMPARE(jobCount(other), otherJobs);
    const QStringList pdfs = pdfsOf(target);
    QCOMPARE(pdfs.size(), targetPdfs + presses);
    // Starts behind the PDFs that were there before, so only those of this row are checked.
    for (qsizetype i = targetPdfs; i < pdfs.size(); ++i)
        QCOMPARE(pdfPageCount(pdfs.at(i)), pages);
}

void TestPrintWindow::keys_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("prints");
    // "window" is not a control: keys() sends that key to the form itself. Five targets with two
    // keys each and the keypad row make 11 rows.
    for (const char* control : {"ListBox1", "CheckBox1", "CheckBox2", "Memo1", "window"}) {
        QTest::addRow("Enter in %s", control) << QString::fromLatin1(control) << int(Qt::Key_Return) << true;
        QTest::addRow("Esc in %s", control) << QString::fromLatin1(control) << int(Qt::Key_Escape) << false;
    }
    // Qt reports the keypad's Enter as Key_Enter and the main one as Key_Return, so a handler has
    // to know both.
    QTest::newRow("keypad Enter in Memo1") << u"Memo1"_qs << int(Qt::Key_Enter) << true;
}

void TestPrintWindow::keys()
{
    QFETCH(QString, control);
    QFETCH(int, key);
    QFETCH(bool, prints);

    AppFixture fx;
    QVERIFY(fx.start());
    setCardList({QStringLiteral("A.krt")});
    Listofitems1Click(*Form1);
    // The casts give all branches of the conditional one type, which pointers to different widget
    // classes would not have. A name that matches no control falls through to the form.
    QWidget* target = control == u"ListBox1"_qs    ? static_cast<QWidget*>(Control<QListWidget>(PrintForm, "ListBox1"))
                      : control == u"CheckBox1"_qs ? static_cast<QWidget*>(Control<QCheckBox>(PrintForm, "CheckBox1"))
                      : control == u"CheckBox2"_qs ? static_cast<QWidget*>(Control<QCheckBox>(PrintForm, "CheckBox2"))
                      : control == u"Memo1"_qs     ? static_cast<QWidget*>(Control<QPlainTextEdit>(PrintForm, "Memo1"))
                                                   : static_cast<QWidget*>(PrintForm);
    const int jobs = jobCount(m_default);
    sendKey(target, key);
    QVERIFY(fx.dialogs.take().isEmpty());
    // No wait is needed before counting, since jobCount includes unfinished jobs as well as
    // completed ones.
    QCOMPARE(jobCount(m_default), jobs + (prints ? 1 : 0));
    // Enter prints and leaves the window open; Esc prints nothing and hides it, so one flag serves
    // both checks.
    QCOMPARE(PrintForm->isVisible(), prints);
    // Neither key ticks a box.
    QVERIFY(!Control<QCheckBox>(PrintForm, "CheckBox1")->isChecked());
    QVERIFY(!Control<QCheckBox>(PrintForm, "CheckBox2")->isChecked());
}

void TestPrintWindow::printerSetUp()
{
    AppFixture fx;
    QVERIFY(fx.start());
    // The answer is queued before the command asks for it. The checks below then see that exactly
    // one set-up dialog came up and that it used this answer.
    fx.dialogs.queuePrintSetup(true);
    Printsettings1Click(*Form1);
    QCOMPARE(fx.dialogs.take(), QStringList{u"printSetup"_qs});
    QVERIFY(fx.dialogs.allAnswersUsed());
}

void TestPrintWindow::jobFailureShowsOnlyItsMessage()
{
    AppFixture fx;
    QVERIFY(fx.start());
    setCardList({QStringLiteral("A.krt")});
    Listofitems1Click(*Form1);
    // Removed after the window was filled, so its row is still there to choose.
    QVERIFY(lpadmin({u"-x"_qs, m_vanishing}));
    // Relies on InstalledPrinters still listing the removed queue. If it did not, indexOf would
    // give -1 and no row would be current.
    Control<QListWidget>(PrintForm, "ListBox1")->setCurrentRow(int(InstalledPrinters().indexOf(m_vanishing)));
    // Both queues are added up, so a job that strayed to either of them instead of failing would
    // show.
    const int jobs = jobCount(m_default) + jobCount(m_second);
    fx.dialogs.expectMessage();
    Control<QToolButton>(PrintForm, "SpeedButton1")->click();
    // The list must hold this one message and nothing else, so a second dialog after it would fail
    // the test.
    QCOMPARE(fx.dialogs.take(), QStringList{u"message: "_qs + PrintFailedText()});
    QCOMPARE(jobCount(m_default) + jobCount(m_second), jobs);
    QVERIFY(PrintForm->isVisible());

    // A queue that refuses jobs.
    QVERIFY(QProcess::execute(u"cupsreject"_qs, {m_second}) == 0);
    Control<QListWidget>(PrintForm, "ListBox1")->setCurrentRow(int(InstalledPrinters().indexOf(m_second)));
    fx.dialogs.expectMessage();
    Control<QToolButton>(PrintForm, "SpeedButton1")->click();
    // Undone before the comparisons, because a failed QCOMPARE leaves the function and would leave
    // the queue refusing jobs in later tests.
    QVERIFY(QProcess::execute(u"cupsaccept"_qs, {m_second}) == 0);
    QCOMPARE(fx.dialogs.take(), QStringList{u"message: "_qs + PrintFailedText()});
    QCOMPARE(jobCount(m_default) + jobCount(m_second), jobs);

    // Accepting again, it prints there.
    const int secondJobs = jobCount(m_second);
    // The second printer's row is still current from the failed attempt, so the same click now has
    // to succeed.
    Control<QToolButton>(PrintForm, "SpeedButton1")->click();
    QVERIFY(fx.dialogs.take().isEmpty());
    QCOMPARE(jobCount(m_second), secondJobs + 1);
}

// With printers installed but none the default, the list has nothing selected and no error shows at
// start-up; "Tisk" with nothing selected then ends with an error and starts no job.
void TestPrintWindow::noDefaultPrinter()
{
    // Removing the default queue leaves the scheduler without a default.
    QVERIFY(lpadmin({QStringLiteral("-p"), QStringLiteral("KtTemporary"), QStringLiteral("-v"),
                     QStringLiteral("file:///dev/null"), QStringLiteral("-E")}));
    // Becomes the default only to be removed on the next line, before the application starts.
    // cleanup() puts the usual default back afterwards.
    QVERIFY(lpadmin({QStringLiteral("-d"), QStringLiteral("KtTemporary")}));
    QVERIFY(lpadmin({QStringLiteral("-x"), QStringLiteral("KtTemporary")}));

    AppFixture fx;
    QVERIFY(fx.start());
    QVERIFY(fx.dialogs.take().isEmpty());
    // No dialog and no selected row: a missing default must not be reported at start-up, nor
    // replaced by some other printer.
    QVERIFY(Control<QListWidget>(PrintForm, "ListBox1")->selectedItems().isEmpty());
    QCOMPARE(Control<QListWidget>(PrintForm, "ListBox1")->count(), int(InstalledPrinters().size()));

    setCardList({QStringLiteral("A.krt")});
    Listofitems1Click(*Form1);
    // Taken after the window is shown and before the click, and summed over both queues, so the
    // check below proves that the failed print reached neither.
    const int jobs = jobCount(m_default) + jobCount(m_second);
    fx.dialogs.expectError();
    Control<QToolButton>(PrintForm, "SpeedButton1")->click();
    const QStringList shown = fx.dialogs.take();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().startsWith(u"error: "_qs), qPrintable(shown.first()));
    QCOMPARE(jobCount(m_default) + jobCount(m_second), jobs);

    // Selecting a printer still prints there.
    Control<QListWidget>(PrintForm, "ListBox1")->setCurrentRow(0);
    Control<QToolButton>(PrintForm, "SpeedButton1")->click();
    QVERIFY(fx.dialogs.take().isEmpty());
    QCOMPARE(jobCount(m_default) + jobCount(m_second), jobs + 1);
}

QTEST_MAIN(TestPrintWindow)
#include "tst_print_window.moc"

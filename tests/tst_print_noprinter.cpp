/*
 * Runs the print commands and the print window in a process that finds no printers, and checks
 * which message appears and that nothing else changes. Each test starts its own AppFixture,
 * announces the dialog it expects before acting, and afterwards takes the list of those shown.
 * main() redirects CUPS before the application object exists, which is why the program has its own
 * main() instead of QTEST_MAIN.
 */
#include "app/AppState.h"
#include "editor/Unit1.h"
#include "print/PrintCommands.h"
#include "print/SharedPrinter.h"
#include "print/Unit7.h"
#include "tests/support/AppFixture.h"
#include "tests/support/MainWindow.h"
#include "tests/support/WindowControl.h"

#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPrinterInfo>
#include <QToolButton>
#include <QtTest>

// A machine without printers: the scheduler address leads nowhere.
class TestPrintNoPrinter : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void printCommandsRefuse_data();
    void printCommandsRefuse();
    void windowShownWithoutPrinters();
    void tiskWithoutPrinter();
};

void TestPrintNoPrinter::initTestCase()
{
    // If a printer is found after all, the run stops here rather than failing later with
    // misleading messages.
    QVERIFY(InstalledPrinters().isEmpty());
}

void TestPrintNoPrinter::printCommandsRefuse_data()
{
    QTest::addColumn<bool>("openCard");
    QTest::newRow("list of all cards") << false;
    QTest::newRow("open card") << true;
}

void TestPrintNoPrinter::printCommandsRefuse()
{
    QFETCH(bool, openCard);
    AppFixture fx;
    QVERIFY(fx.start());
    QVERIFY(fx.dialogs.take().isEmpty());
    QCOMPARE(Control<QListWidget>(PrintForm, "ListBox1")->count(), 0);
    // Puts a card in the list, so the refusal can't come from an empty list.
    MainControl<FileListBox>("List")->setItems(MainControl<FileListBox>("List")->items() << QStringLiteral("A.krt"));
    // Marker texts: a refused command must leave the shared print texts as they were.
    App().PrintBody = QStringLiteral("body before");
    App().PrintHeading = QStringLiteral("heading before");

    fx.dialogs.expectMessage();
    if (openCard)
        Selecteditem1Click(*Form1);
    else
        Listofitems1Click(*Form1);
    QCOMPARE(fx.dialogs.take(), QStringList{QStringLiteral("message: Nenalezena žádná tiskárna!")});
    QVERIFY(!PrintForm->isVisible());
    QCOMPARE(App().PrintBody, QStringLiteral("body before"));
    QCOMPARE(App().PrintHeading, QStringLiteral("heading before"));
}

// Shows the window directly, without a command. The message ends with a full stop here and with an
// exclamation mark in the commands, and the ticked box and the preview must not be reset.
void TestPrintNoPrinter::windowShownWithoutPrinters()
{
    AppFixture fx;
    QVERIFY(fx.start());
    App().PrintBody = QStringLiteral("body");
    Control<QCheckBox>(PrintForm, "CheckBox1")->setChecked(true);
    Control<QPlainTextEdit>(PrintForm, "Memo1")->setPlainText(QStringLiteral("kept"));
    fx.dialogs.expectMessage();
    PrintForm->ShowModeless();
    QCOMPARE(fx.dialogs.take(), QStringList{QStringLiteral("message: Nenalezena žádná tiskárna.")});
    QVERIFY(Control<QCheckBox>(PrintForm, "CheckBox1")->isChecked());
    QCOMPARE(Control<QPlainTextEdit>(PrintForm, "Memo1")->toPlainText(), QStringLiteral("kept"));
}

void TestPrintNoPrinter::tiskWithoutPrinter()
{
#ifdef Q_OS_WIN
    // There the printers are the system's, and no variable hides them.
    if (!QPrinterInfo::availablePrinterNames().isEmpty())
        QSKIP("a printer is installed on this computer");
#endif
    AppFixture fx;
    QVERIFY(fx.start());
    fx.dialogs.expectError();
    Control<QToolButton>(PrintForm, "SpeedButton1")->click();
    const QStringList shown = fx.dialogs.take();
    QCOMPARE(shown.size(), 1);
    // Only the kind of dialog is checked, not the wording of the error.
    QVERIFY2(shown.first().startsWith(QStringLiteral("error: ")), qPrintable(shown.first()));
}

int main(int argc, char* argv[])
{
    // Before anything asks the printing system.
    qputenv("CUPS_SERVER", QByteArrayLiteral("/nonexistent/kartoteka-test/cups.sock"));
    QApplication app(argc, argv);
    TestPrintNoPrinter test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_print_noprinter.moc"

// The windows "Import karet" and "Export karet" in the running program: the menu items, the
// preview with its detected form and roles, the problems shown before writing, the report, the
// card list read again, and the export's question about the encoding.
#include "cards/CardWriter.h"
#include "cards/ExportWindow.h"
#include "cards/ImportWindow.h"
#include "editor/FileListBox.h"
#include "tests/support/AppFixture.h"
#include "tests/support/MainWindow.h"
#include "tests/support/TestFiles.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

namespace {

// Finds a control by type and object name. A missing one ends the program at once with its name,
// so callers can use the result without a null check.
template <class T> T* control(QWidget* window, const char* name)
{
    T* found = window->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no %s", name);
    return found;
}

// Opens the window through its menu action, as a user would, and then looks for it among the
// children of the main window. It must exist as soon as trigger() returns; if it doesn't, the
// result is null.
ImportWindow* openImport()
{
    MainControl<QAction>("Import1")->trigger();
    return Form1->findChild<ImportWindow*>();
}

ExportWindow* openExport()
{
    MainControl<QAction>("Export1")->trigger();
    return Form1->findChild<ExportWindow*>();
}

} // namespace

class TestCsvWindows final : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void menuItemsFollowTheSearch();
    void importsWithPreviewProblemsAndReport();
    void exportOffersUtf8ForNamesWindows1250Lacks();

private:
    // Held by pointer so that init() can start a new program for each test and cleanup() can end
    // it before the next.
    std::unique_ptr<AppFixture> m_app;
};

void TestCsvWindows::init()
{
    m_app = std::make_unique<AppFixture>();
    // If the program doesn't start, Qt Test leaves out the test function that would have used it.
    QVERIFY(m_app->start());
}

void TestCsvWindows::cleanup()
{
    m_app.reset();
}

void TestCsvWindows::menuItemsFollowTheSearch()
{
    const QList<QAction*> items = MainControl<QMenu>("File1")->actions();
    // The two items are looked up by their distance from the search item, so one inserted between
    // them fails the test.
    const qsizetype search = items.indexOf(MainControl<QAction>("Search1"));
    QCOMPARE(items.value(search + 1)->text(), QStringLiteral("Exportovat karty…"));
    QCOMPARE(items.value(search + 2)->text(), QStringLiteral("Importovat karty…"));
    ImportWindow* import = openImport();
    // Neither window is modal, so the export can be opened below while the import is still there.
    QVERIFY(import && import->isVisible() && !import->isModal());
    QCOMPARE(import->windowTitle(), QStringLiteral("Import karet"));
    ExportWindow* exportWindow = openExport();
    QVERIFY(exportWindow && exportWindow->isVisible() && !exportWindow->isModal());
    QCOMPARE(exportWindow->windowTitle(), QStringLiteral("Export karet"));
    QVERIFY(control<QCheckBox>(exportWindow, "PicturesBox")->isChecked());
    QVERIFY(control<QCheckBox>(exportWindow, "ProtectBox")->isChecked());
    QCOMPARE(control<QComboBox>(exportWindow, "EncodingBox")->currentText(), QStringLiteral("Windows-1250"));
    QCOMPARE(control<QComboBox>(exportWindow, "SeparatorBox")->currentText(), QStringLiteral("středník"));
}

void TestCsvWindows::importsWithPreviewProblemsAndReport()
{
    const QString csv = m_app->path(QStringLiteral("adresy.csv"));
    writeAll(csv, "\xEF\xBB\xBF" + QStringLiteral("Telefon,Název,Notes\r\n"
                                                  "111,Šárka,\"první\r\ndruhý\"\r\n"
                                                  "222,,bez jména\r\n"
                                                  "333,Jiří,\r\n")
                                       .toUtf8());
    ImportWindow* window = openImport();
    // The spy is attached before SetFile, because a signal sent before that would be missed. The
    // preview may come later, hence the waiting below.
    QSignalSpy shown(window, &ImportWindow::previewShown);
    window->SetFile(csv);
    QTRY_COMPARE(shown.size(), 1);
    QCOMPARE(control<QComboBox>(window, "EncodingBox")->currentText(), QStringLiteral("UTF-8"));
    QCOMPARE(control<QComboBox>(window, "SeparatorBox")->currentText(), QStringLiteral("čárka"));
    auto* table = control<QTableWidget>(window, "PreviewTable");
    QCOMPARE(table->columnCount(), 3);
    QCOMPARE(table->rowCount(), 4); // the roles and three records
    QCOMPARE(control<QComboBox>(window, "RoleBox0")->currentText(), QStringLiteral("Řádek tabulky"));
    QCOMPARE(control<QComboBox>(window, "RoleBox1")->currentText(), QStringLiteral("Jméno karty"));
    QCOMPARE(control<QComboBox>(window, "RoleBox2")->currentText(), QStringLiteral("Poznámky"));
    // Row 0 holds the role boxes, so row 1 is the first record.
    QCOMPARE(table->item(1, 1)->text(), QStringLiteral("Šárka"));

    QSignalSpy finished(window, &ImportWindow::finished);
    // The answer is queued before the click: the question comes up while the import is starting,
    // and nobody is there to answer it.
    m_app->dialogs.queueQuestion(true); // import the others
    control<QPushButton>(window, "ImportButton")->click();
    QTRY_COMPARE(finished.size(), 1);
    QVERIFY(m_app->dialogs.take().join(u'\n').contains(QStringLiteral("přeskočí se záznamů: 1")));
    QVERIFY(control<QPlainTextEdit>(window, "ProblemsView")
                ->toPlainText()
                .contains(QStringLiteral("Záznam 2 (řádek 4): prázdné jméno karty")));
    const QString report = finished[0][0].toString();
    QVERIFY(report.startsWith(QStringLiteral("Importováno karet: 2.\nPřeskočeno záznamů: 1.")));
    QCOMPARE(control<QPlainTextEdit>(window, "ReportText")->toPlainText(), report);
    // The list shows the new cards at once.
    auto* list = MainControl<FileListBox>("List");
    QVERIFY(list->items().contains(QStringLiteral("Šárka.krt")));
    QVERIFY(list->items().contains(QStringLiteral("Jiří.krt")));
    const CardContent card = ReadCard(m_app->path(QStringLiteral("FILES/Šárka.krt")));
    // The name and the notes have columns with their own roles, so the phone number is the one
    // table row.
    QCOMPARE(card.table, QStringList{"Telefon=111"});
    QCOMPARE(card.notes, QStringLiteral("první\r\ndruhý"));
    QVERIFY(m_app->dialogs.allAnswersUsed());
}

void TestCsvWindows::exportOffersUtf8ForNamesWindows1250Lacks()
{
    WriteCard(m_app->path(QStringLiteral("FILES/")), QStringLiteral("日本"), {{"a=1"}, "", {}});
    WriteCard(m_app->path(QStringLiteral("FILES/")), QStringLiteral("Brno"), {{"a=2"}, "", {}});
    // The cards were written straight to disk, so the main window must read its list again before
    // the export window opens.
    Form1->ReadList();
    ExportWindow* window = openExport();
    const QString csv = m_app->path(QStringLiteral("ven.csv"));
    control<QLineEdit>(window, "FileEdit")->setText(csv);
    QSignalSpy finished(window, &ExportWindow::finished);
    // Two dialogs come in turn: the question about "日本", which Windows-1250 cannot hold, and then
    // the message with the result. Both must be prepared before the click.
    m_app->dialogs.queueQuestion(true); // UTF-8 instead
    m_app->dialogs.expectMessage();
    control<QPushButton>(window, "ExportButton")->click();
    QTRY_COMPARE(finished.size(), 1);
    const QStringList shown = m_app->dialogs.take();
    QCOMPARE(shown.size(), 2);
    QVERIFY(shown[0].contains(QStringLiteral("\"日本\"")));
    QCOMPARE(shown[1], QStringLiteral("message: Exportováno karet: 2 do \"%1\".").arg(csv));
    // Accepting the offer also changes the box, so the window shows the encoding that was really
    // used.
    QCOMPARE(control<QComboBox>(window, "EncodingBox")->currentText(), QStringLiteral("UTF-8"));
    // Brno comes first although it was written second: the export follows the sorted card list.
    QVERIFY(readAll(csv).startsWith("\xEF\xBB\xBF"
                                    "Karta;a;Poznámky;Obrázek\r\nBrno;2;;\r\n日本;1;;\r\n"));
}

QTEST_MAIN(TestCsvWindows)
#include "tst_csvwindows.moc"

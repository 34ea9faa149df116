#include "app/AppState.h"
#include "app/ClickLabel.h"
#include "cards/CardDocument.h"
#include "cards/CardFolderWatch.h"
#include "cards/Unit3.h"
#include "cards/Unit4.h"
#include "cards/Unit6.h"
#include "editor/KeyValueGrid.h"
#include "editor/NotesEdit.h"
#include "editor/Unit1.h"
#include "editor/Unit2.h"
#include "settings/Unit5.h"
#include "tests/support/AppFixture.h"
#include "tests/support/MainWindow.h"
#include "tests/support/WindowControl.h"

#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QtTest>

// The main window's arrangement, its menus and the windows its commands open; the About window.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void places_data();
    void places();
    void addLinkHidesTheWordItLiesOver();
    void menus();
    void commandsOpenTheirWindows_data();
    void commandsOpenTheirWindows();
    void aboutClosesWithOkEnterAndEsc_data();
    void aboutClosesWithOkEnterAndEsc();
    void closingAboutReadsTheListAgain();

private:
    // Set in init() and released in cleanup(); the test functions use the forms only between the
    // two.
    std::unique_ptr<AppFixture> m_fx;
};

void TestMainWindow::init()
{
    m_fx = std::make_unique<AppFixture>();
    QVERIFY(m_fx->start());
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
}

void TestMainWindow::cleanup()
{
    // The fixture goes first, so that a failed check leaves nothing behind for the next test.
    const QStringList unexpected = m_fx->dialogs.unexpected();
    m_fx.reset();
    QCOMPARE(unexpected, QStringList());
}

void TestMainWindow::places_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("place");
    const auto row = [](const char* name, int x, int y, int w, int h) {
        // The name serves twice: as the row's tag in the test log and as the object name that
        // places() looks up.
        QTest::newRow(name) << QString::fromLatin1(name) << QRect(x, y, w, h);
    };
    row("client", 0, 0, 771, 527);
    // In the top strip the one-pixel bevels stand three pixels from the panels on both sides:
    // Panel2 ends at 0+329=329, Bevel1 covers 332 to 333, and Panel3 begins at 336.
    row("Panel2", 0, 0, 329, 41);
    row("Bevel1", 332, 4, 1, 31);
    row("Panel3", 336, 0, 329, 41);
    row("Bevel2", 668, 4, 1, 31);
    row("Panel1", 672, 0, 97, 41);
    row("List", 8, 48, 201, 441);
    // The one-pixel overlaps below are expected: ListB ends at 48+241=289 while Memo1 and Panel4
    // begin at 288, and Memo1 ends at 216+281=497 while Panel4 begins at 496.
    row("ListB", 216, 48, 545, 241);
    row("Memo1", 216, 288, 281, 233);
    row("Panel4", 496, 288, 265, 233);
    row("Image1", 5, 3, 260, 230);
    row("SpeedButton8", 8, 498, 97, 22);
    row("SpeedButton9", 112, 498, 97, 22);
}

void TestMainWindow::places()
{
    QFETCH(QString, control);
    QFETCH(QRect, place);
    // By the controls' own names, in the main window's client area: the dialogs, children of the
    // main window as well, have controls of the same names.
    QWidget* widget =
        control == u"client"_qs ? Form1->centralWidget() : Form1->centralWidget()->findChild<QWidget*>(control);
    // findChild() gives null for a name that is not there; stopping here keeps the next check from
    // using it.
    QVERIFY(widget);
    // The client area lies below the menu bar; everything else is placed inside its parent.
    QCOMPARE(widget == Form1->centralWidget() ? QRect(QPoint(), widget->size()) : widget->geometry(), place);
}

// The link "přidat" covers the word of the sentence beneath it, so that only the link shows.
void TestMainWindow::addLinkHidesTheWordItLiesOver()
{
    QWidget* client = Form1->centralWidget();
    // The first image is the client area as drawn, with the link over whatever lies beneath; the
    // second is the link alone. They match only if nothing shows through. Label9's geometry is
    // used as client coordinates, so the label has to be a direct child of the client area.
    const QImage seen = client->grab(MainControl<QLabel>("Label9")->geometry()).toImage();
    const QImage link = MainControl<QLabel>("Label9")->grab().toImage();
    // QImage treats images of different formats as unequal, so both are brought to one format
    // first, and RGB32 leaves alpha out of the comparison.
    QCOMPARE(seen.convertToFormat(QImage::Format_RGB32), link.convertToFormat(QImage::Format_RGB32));
}

namespace {

// Turns a menu into a list of texts in menu order, with "-" for a separator, so that one
// comparison covers wording, order and grouping.
QStringList itemsOf(const QMenu* menu)
{
    QStringList items;
    for (const QAction* action : menu->actions())
        items << (action->isSeparator() ? u"-"_qs : action->text());
    return items;
}

} // namespace

void TestMainWindow::menus()
{
    QStringList bar;
    for (const QAction* action : Form1->menuBar()->actions())
        bar << action->text();
    QCOMPARE(bar, QStringList({u"Soubor"_qs, u"Úpravy"_qs, u"Tisk"_qs, u"Nastavení"_qs, u"O Kartotéce"_qs}));
    QCOMPARE(itemsOf(MainControl<QMenu>("File1")),
             QStringList({u"Nový soubor	F7"_qs, u"Odstranit soubor	F8"_qs, u"Smazané karty…"_qs,
                          u"Najít soubor	F12"_qs, u"Hledat v kartách	Ctrl+F"_qs, u"Exportovat karty…"_qs,
                          u"Importovat karty…"_qs, u"-"_qs, u"Konec	F10"_qs}));
    QCOMPARE(itemsOf(MainControl<QMenu>("Edit1")),
             QStringList({u"Zpět\tCtrl+Z"_qs, u"-"_qs, u"Uložit soubor\tF2"_qs, u"-"_qs, u"Přidat řádek\tCtrl+A"_qs,
                          u"Odstranit řádek\tCtrl+D"_qs, u"Vybrat obrázek…"_qs, u"Historie karty…"_qs}));
    QCOMPARE(itemsOf(MainControl<QMenu>("Print1")),
             QStringList({u"Vybraný soubor\tF5"_qs, u"Seznam všech"_qs, u"-"_qs, u"Nastavení tisku"_qs}));
    QCOMPARE(
        itemsOf(MainControl<QMenu>("PopupMenu1")),
        QStringList({u"Přidat řádek (Ctrl+A) "_qs, u"Odstranit řádek (Ctrl+D)"_qs, u"-"_qs, u"Uložit soubor (F2)"_qs}));
}

void TestMainWindow::commandsOpenTheirWindows_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("cardPath"); // a card has been opened or created
    QTest::addColumn<QString>("opens"); // the window shown, "modal:" or "modeless:", or nothing
    QTest::newRow("Nový") << u"SpeedButton4"_qs << false << u"modeless:Add"_qs;
    QTest::newRow("Nový soubor") << u"Add1"_qs << false << u"modeless:Add"_qs;
    QTest::newRow("link přidat") << u"Label9"_qs << false << u"modeless:Add"_qs;
    // Without a card path the delete commands must open nothing, which the empty text stands for;
    // the same two commands appear again below with a path.
    QTest::newRow("Odstranit, no card yet") << u"SpeedButton6"_qs << false << QString();
    QTest::newRow("Odstranit soubor, no card yet") << u"Delete1"_qs << false << QString();
    QTest::newRow("Odstranit") << u"SpeedButton6"_qs << true << u"modal:Vymazat"_qs;
    QTest::newRow("Odstranit soubor") << u"Delete1"_qs << true << u"modal:Vymazat"_qs;
    QTest::newRow("Najít") << u"SpeedButton7"_qs << false << u"modal:hledat"_qs;
    QTest::newRow("Najít soubor") << u"Find1"_qs << false << u"modal:hledat"_qs;
    QTest::newRow("Nastavení") << u"Language1"_qs << false << u"modal:Title"_qs;
    QTest::newRow("O Kartotéce") << u"About1"_qs << false << u"modal:about"_qs;
    QTest::newRow("link O Kartotéce.") << u"Label8"_qs << false << u"modal:about"_qs;
}

void TestMainWindow::commandsOpenTheirWindows()
{
    QFETCH(QString, command);
    QFETCH(bool, cardPath);
    QFETCH(QString, opens);
    if (cardPath)
        Form1->Document().setPath(m_fx->path(u"FILES/a.krt"_qs));
    // A button, a menu item or a link, found by its name.
    if (auto* button = Form1->centralWidget()->findChild<QToolButton*>(command))
        QTest::mouseClick(button, Qt::LeftButton);
    else if (auto* action = Form1->findChild<QAction*>(command))
        action->trigger();
    else if (auto* link = Form1->centralWidget()->findChild<QLabel*>(command))
        QTest::mouseClick(link, Qt::LeftButton);
    else
        QFAIL("no control of that name");

    QStringList shown;
    for (KForm* form : std::as_const(m_fx->modalShown))
        shown << u"modal:"_qs + form->objectName();
    for (KForm* form : std::initializer_list<KForm*>{Add, Vymazat, hledat, Title, about})
        if (form->isVisible())
            shown << u"modeless:"_qs + form->objectName();
    QCOMPARE(shown, opens.isEmpty() ? QStringList() : QStringList{opens});
}

void TestMainWindow::aboutClosesWithOkEnterAndEsc_data()
{
    QTest::addColumn<QString>("how");
    // Tells whether the key event goes to the memo or to the window itself; the "Ok" row clicks
    // the button and does not use it.
    QTest::addColumn<bool>("onMemo");
    QTest::newRow("Ok") << u"ok"_qs << false;
    QTest::newRow("Enter in the memo") << u"\r"_qs << true;
    QTest::newRow("Esc in the memo") << u"\x1b"_qs << true;
    QTest::newRow("Enter in the window") << u"\r"_qs << false;
    QTest::newRow("Esc in the window") << u"\x1b"_qs << false;
    QTest::newRow("another key stays") << u"x"_qs << true;
}

void TestMainWindow::aboutClosesWithOkEnterAndEsc()
{
    QFETCH(QString, how);
    QFETCH(bool, onMemo);
    // No title-bar buttons at all: the window closes only through its own keys and button.
    QVERIFY(!(about->windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint)));
    QCOMPARE(about->size(), QSize(273, 236));
    about->show();
    QVERIFY(QTest::qWaitForWindowExposed(about));
    if (how == u"ok"_qs) {
        QTest::mouseClick(Control<QToolButton>(about, "SpeedButton1"), Qt::LeftButton);
    } else {
        const Qt::Key key = how == u"\r"_qs ? Qt::Key_Return : how == u"\x1b"_qs ? Qt::Key_Escape : Qt::Key_X;
        QWidget* target = onMemo ? static_cast<QWidget*>(Control<QPlainTextEdit>(about, "Memo1")) : about;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, how);
        QApplication::sendEvent(target, &press);
    }
    QCOMPARE(about->isVisible(), how == u"x"_qs);
    // The text is read-only: no key changes it.
    QCOMPARE(Control<QPlainTextEdit>(about, "Memo1")->toPlainText().split(u'\n').size(), 10);
    about->hide();
}

QTEST_MAIN(TestMainWindow)
// Closing the About window makes the main window active again: the card list looks at its folder
// again, as after any activation (a network folder reports no changes).
void TestMainWindow::closingAboutReadsTheListAgain()
{
    auto* watch = Form1->findChild<CardFolderWatch*>();
    QVERIFY(watch);
    QTRY_VERIFY(watch->idle());
    QSignalSpy readings(watch, &CardFolderWatch::readingStarted);
    Form1->About1Click();
    QTRY_VERIFY(!readings.isEmpty());
    QTRY_VERIFY(watch->idle());
}

#include "tst_mainwindow.moc"

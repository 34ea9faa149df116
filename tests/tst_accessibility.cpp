/*
 * Checks what a screen reader learns about the program's windows through Qt's accessibility
 * interfaces: names, roles, focus, visibility and announcements. The whole program is started in a
 * fresh fixture before each test row, and cleanup fails the row when a window came that no answer
 * was queued for. The functions ending in _data supply the rows for the test of the same name. For
 * the check of all controls, a recursive walk goes through a window's accessible tree and collects
 * the elements that a user can operate but that have no name.
 */
#include "app/Accessible.h"
#include "cards/CardArchive.h"
#include "cards/TableText.h"
#include "cards/Unit3.h"
#include "cards/Unit4.h"
#include "cards/Unit6.h"
#include "cards/Unit8.h"
#include "editor/Unit1.h"
#include "editor/Unit2.h"
#include "print/Unit7.h"
#include "settings/Unit5.h"
#include "tests/support/AppFixture.h"
#include "tests/support/MainWindow.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMetaEnum>
#include <QScopeGuard>
#include <QtTest>

#include <functional>

namespace {

// The windows a screen reader meets. A new window is one more row here.
struct Window {
    const char* name;
    // Called only when a test needs the window: the table is built once per process, while the
    // windows are created anew for each row, so a stored pointer would go stale.
    std::function<QWidget*()> widget;
};

const QList<Window>& windows()
{
    static const QList<Window> all = {
        {"main window", [] { return static_cast<QWidget*>(Form1); }},
        {"settings", [] { return static_cast<QWidget*>(Title); }},
        {"about", [] { return static_cast<QWidget*>(about); }},
        {"new card", [] { return static_cast<QWidget*>(Add); }},
        {"delete card", [] { return static_cast<QWidget*>(Vymazat); }},
        {"find card", [] { return static_cast<QWidget*>(hledat); }},
        {"print", [] { return static_cast<QWidget*>(PrintForm); }},
        {"search in cards", [] { return static_cast<QWidget*>(SearchForm); }},
    };
    return all;
}

QString roleName(QAccessible::Role role)
{
    // A value without a key in the enum gives an empty string.
    return QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(role));
}

// What a user can act on: it takes the focus, or it can be pressed, checked or chosen from.
bool isControl(QAccessibleInterface* iface)
{
    static const QList<QAccessible::Role> controls = {
        QAccessible::PushButton, QAccessible::CheckBox,     QAccessible::RadioButton,    QAccessible::ComboBox,
        QAccessible::Link,       QAccessible::ButtonMenu,   QAccessible::ButtonDropDown, QAccessible::SpinBox,
        QAccessible::Slider,     QAccessible::EditableText, QAccessible::List,           QAccessible::Table,
        QAccessible::Tree,       QAccessible::PageTabList,  QAccessible::MenuItem,
    };
    // Being focusable is enough by itself, so a custom widget that takes the focus counts even
    // when its role is not in the list.
    if (iface->state().focusable || controls.contains(iface->role()))
        return true;
    // The pointer is null for an element that offers no actions. One with at least one action name
    // counts as a control although its role is not listed and it takes no focus.
    if (QAccessibleActionInterface* actions = iface->actionInterface())
        return !actions->actionNames().isEmpty();
    return false;
}

// The rows and cells of a list or table are named by what they hold, which may be empty.
bool isItem(QAccessible::Role role)
{
    return role == QAccessible::ListItem || role == QAccessible::Cell || role == QAccessible::Row ||
           role == QAccessible::TreeItem;
}

// Walks the tree depth first and adds one entry for each control without a name. The path grows by
// one part per level, the object name or else the role: a nameless button B in panel P of window W
// is reported as "/W/P/B (PushButton)".
void collectUnnamed(QAccessibleInterface* iface, const QString& path, QStringList& unnamed)
{
    const QAccessible::Role role = iface->role();
    // Returning here leaves out the item's children too, so a control inside a cell or row is not
    // visited.
    if (isItem(role))
        return;
    QString here = path;
    if (QObject* object = iface->object(); object && !object->objectName().isEmpty())
        here += u'/' + object->objectName();
    else
        here += u'/' + roleName(role);
    // Trimming makes a name of nothing but spaces count as missing.
    if (isControl(iface) && iface->text(QAccessible::Name).trimmed().isEmpty())
        unnamed << here + " (" + roleName(role) + ")";
    // A child may come back as null, so it is tested before the walk goes down into it.
    for (int i = 0; i < iface->childCount(); ++i)
        if (QAccessibleInterface* child = iface->child(i))
            collectUnnamed(child, here, unnamed);
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void everyControlIsNamed_data();
    void everyControlIsNamed();
    void mainWindowNames_data();
    void mainWindowNames();
    void rolesWithoutCaption_data();
    void rolesWithoutCaption();
    void linksAreFocusableLinks_data();
    void linksAreFocusableLinks();
    void welcomeTextsAreGoneWhileACardIsOpen();
    void colourBoxIsNamedByItsPurpose();
    void searchCountIsAnnouncedWhenItChanges();

private:
    // Built in init and destroyed in cleanup, which Qt Test runs around each data row, so a row
    // does not meet windows or files left by the one before.
    std::unique_ptr<AppFixture> m_fx;
};

void TestAccessibility::init()
{
    m_fx = std::make_unique<AppFixture>();
    // False means that the start-up ended the process; the failure here keeps the test function
    // from running without windows.
    QVERIFY(m_fx->start());
}

void TestAccessibility::cleanup()
{
    // The list is copied first because it lives in the fixture. The fixture then goes before the
    // comparison, since a failing QCOMPARE returns at once and would leave the windows alive.
    const QStringList unexpected = m_fx->dialogs.unexpected();
    m_fx.reset();
    QCOMPARE(unexpected, QStringList());
}

void TestAccessibility::everyControlIsNamed_data()
{
    // The row carries an index and not a widget, because Qt Test calls the data function before
    // init has created the windows.
    QTest::addColumn<int>("window");
    for (int i = 0; i < windows().size(); ++i)
        QTest::newRow(windows().at(i).name) << i;
}

void TestAccessibility::everyControlIsNamed()
{
    QFETCH(int, window);
    QWidget* widget = windows().at(window).widget();
    QVERIFY(widget);
    // The card views are shown as when a card is open; hidden controls are walked as well.
    Form1->SetCardViewsVisible(true);
    // A window may have something to say when it shows (no printer, say): not the point here.
    m_fx->dialogs.expectMessage(ScriptedDialogs::AnyNumber);
    widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget));

    // Qt creates the interface on demand and keeps ownership of it, so nothing is deleted here.
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(root);
    // The window's own name is checked apart, as the walk below reports only what isControl
    // accepts, and a plain window need not be that.
    QVERIFY(!root->text(QAccessible::Name).isEmpty());
    QStringList unnamed;
    collectUnnamed(root, QString(), unnamed);
    // The walk collects before anything is checked, so a single failure lists all the nameless
    // controls of the window.
    QVERIFY2(unnamed.isEmpty(), qPrintable("Without a name: " + unnamed.join(", ")));
}

void TestAccessibility::mainWindowNames_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::newRow("card list") << "List"
                               << "Seznam karet";
    QTest::newRow("grid") << "ListB"
                          << "Tabulka karty";
    QTest::newRow("notes") << "Memo1"
                           << "Poznámky";
    QTest::newRow("picture") << "Image1"
                             << "Obrázek karty";
    QTest::newRow("previous") << "SpeedButton8"
                              << "Předchozí";
    QTest::newRow("next") << "SpeedButton9"
                          << "Další";
}

void TestAccessibility::mainWindowNames()
{
    QFETCH(QString, control);
    QFETCH(QString, name);
    // Asking for a plain QWidget lets one lookup serve controls of different classes; the object
    // name alone tells them apart.
    auto* widget = MainControl<QWidget>(qPrintable(control));
    QVERIFY(widget);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(iface);
    QCOMPARE(iface->text(QAccessible::Name), name);
}

void TestAccessibility::rolesWithoutCaption_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    QTest::newRow("card commands") << "Panel2" << int(QAccessible::ToolBar) << "Karty";
    QTest::newRow("editing commands") << "Panel3" << int(QAccessible::ToolBar) << "Úpravy karty";
    QTest::newRow("exit") << "Panel1" << int(QAccessible::ToolBar) << "Program";
    // The expected name of a divider is empty, so giving one a name would fail the test.
    QTest::newRow("first divider") << "Bevel1" << int(QAccessible::Separator) << "";
    QTest::newRow("second divider") << "Bevel2" << int(QAccessible::Separator) << "";
}

void TestAccessibility::rolesWithoutCaption()
{
    QFETCH(QString, control);
    QFETCH(int, role);
    QFETCH(QString, name);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(MainControl<QWidget>(qPrintable(control)));
    QVERIFY(iface);
    // Role names are compared instead of numbers, so that a failure can be read without looking up
    // the enum.
    QCOMPARE(roleName(iface->role()), roleName(QAccessible::Role(role)));
    QCOMPARE(iface->text(QAccessible::Name), name);
    // These elements only group or divide the controls, so none of them may take the focus.
    QVERIFY(!iface->state().focusable);
}

void TestAccessibility::linksAreFocusableLinks_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    // The key that activates the link; 0 marks a link that is examined and reached by Tab but not
    // activated.
    QTest::addColumn<int>("key");
    QTest::newRow("about, by Enter") << "Label8"
                                     << "O Kartotéce." << int(Qt::Key_Return);
    QTest::newRow("about, by Space") << "Label8"
                                     << "O Kartotéce." << int(Qt::Key_Space);
    QTest::newRow("new card, by Enter") << "Label9"
                                        << "přidat" << int(Qt::Key_Return);
    QTest::newRow("web address") << "Label5"
                                 << "http://www.pernivak.cz" << 0;
}

void TestAccessibility::linksAreFocusableLinks()
{
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(int, key);
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    auto* link = MainControl<QLabel>(qPrintable(control));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(link);
    QVERIFY(iface);
    QCOMPARE(roleName(iface->role()), roleName(QAccessible::Link));
    // An address is compared by its beginning only; the other names must match in full.
    if (name.startsWith("http"))
        QVERIFY(iface->text(QAccessible::Name).startsWith("http"));
    else
        QCOMPARE(iface->text(QAccessible::Name), name);
    QVERIFY(iface->state().focusable);
    QVERIFY(iface->actionInterface());
    // A screen reader triggers the link through this action, without a key or the mouse.
    QVERIFY(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // Reached by Tab from the card list.
    MainControl<QWidget>("List")->setFocus();
    // Ten presses are the limit, so a link outside the tab order fails the test instead of keeping
    // it in the loop. Each press goes to whichever widget holds the focus at that moment,
    // beginning with the card list.
    bool reached = false;
    for (int i = 0; i < 10 && !reached; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached = QApplication::focusWidget() == link;
    }
    QVERIFY(reached);
    if (key == 0)
        return; // the web browser is not started from a test
    QTest::keyClick(link, Qt::Key(key));
    if (control == "Label8") {
        // The fixture's hook records a modal window instead of running it, so the key press
        // returns at once and leaves one entry here.
        QCOMPARE(m_fx->modalShown, QList<KForm*>{about});
        // The screen reader's press does the same.
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // The outer parentheses keep the comma between the braces from splitting the macro's
        // arguments.
        QCOMPARE(m_fx->modalShown, (QList<KForm*>{about, about}));
    } else {
        // Only the Label9 row arrives here: both Label8 rows take the branch above, and the Label5
        // row has key 0 and has returned.
        QVERIFY(Add->isVisible());
    }
}

void TestAccessibility::welcomeTextsAreGoneWhileACardIsOpen()
{
    // The window has to be on the screen: in a hidden one the labels would count as invisible, and
    // the pass with open set to false would fail.
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    const QStringList welcome = {"Label1", "Label2", "Label3", "Label4", "Label5", "Label6", "Label8", "Label9"};
    // The order matters: the first pass hides the labels, and the second shows that closing the
    // card brings them back.
    for (bool open : {true, false}) {
        Form1->SetCardViewsVisible(open);
        for (const QString& name : welcome) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(MainControl<QWidget>(qPrintable(name)));
            QVERIFY(iface);
            // The two flags must be equal: with a card open the label has to be invisible, and
            // without one it has to be visible.
            QVERIFY2(iface->state().invisible == open, qPrintable(name));
        }
    }
}

void TestAccessibility::colourBoxIsNamedByItsPurpose()
{
    auto* box = Title->findChild<QWidget*>("ColorBox1");
    QVERIFY(box);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box);
    QVERIFY(iface);
#ifdef Q_OS_UNIX
    // Qt names a combo box by its value here, and screen readers by the label that points at it.
    const auto labels = iface->relations(QAccessible::Label);
    // Exactly one label may point at the box. Each relation is a pair whose first part is the
    // label's interface, and the label's text keeps its colon, unlike the name of the box.
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.first().first->text(QAccessible::Name), QString("Barva pozadí:"));
#else
    QCOMPARE(iface->text(QAccessible::Name), QString("Barva pozadí"));
#endif
    // This property of the widget is checked on every system, whatever the platform's interface
    // makes of it.
    QCOMPARE(box->accessibleName(), QString("Barva pozadí"));
}

void TestAccessibility::searchCountIsAnnouncedWhenItChanges()
{
    // Holds the loose table file only until it is packed; the card itself goes into the fixture's
    // program folder.
    QTemporaryDir work;
    const QString table = work.filePath("Auto.tbl");
    WriteTableFile(table, {"barva=modrá"});
    PackCard({{table, "Auto.tbl"}}, 2, m_fx->path("FILES/Auto.krt"));
    // The windows were created in init, before this card existed, so the list has to be read
    // again.
    Form1->ReadList();
    // Searched from SearchForm, because the main window has a Label2 of its own.
    auto* count = SearchForm->findChild<QLabel*>("Label2");
    auto* query = SearchForm->findChild<QLineEdit*>("Edit1");
    QVERIFY(count && query);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(count);
    QVERIFY(iface);
    QCOMPARE(roleName(iface->role()), roleName(QAccessible::StatusBar));
    QStringList said;
    // Takes down each announced text in order. A failing QCOMPARE leaves only the lambda, so the
    // text is then not added.
    SetAnnounceHook([&said, count](QWidget* label, const QString& text) {
        QCOMPARE(label, count);
        said << text;
    });
    // The hook refers to local variables, so it has to be removed on every way out, the early
    // returns of failed checks included. The guard is declared after the list and therefore runs
    // before the list is destroyed.
    auto restore = qScopeGuard([] { SetAnnounceHook(nullptr); });
    SearchForm->ShowModeless();
    // Typed without the accent on purpose: the card holds "modrá", and the search has to find it
    // by "modra" too.
    QTest::keyClicks(query, "modra");
    // The result arrives while events are handled, so the text is polled, by default for up to
    // five seconds.
    QTRY_COMPARE(count->text(), QString("Nalezeno karet: 1"));
    // While the index is still being built, the word may first be found nowhere.
    QTRY_COMPARE(said.value(said.size() - 1), QString("Nalezeno karet: 1"));
    QCOMPARE(iface->text(QAccessible::Name), QString("Nalezeno karet: 1"));
    // The same text has to be there as name and as value, so a reader that asks for either one
    // gets the count.
    QCOMPARE(iface->text(QAccessible::Value), QString("Nalezeno karet: 1"));
    // The same count again is not said again; another one is.
    said.clear();
    // The query goes from "modra" to "modr", back to "modra" and on to "modraxyz", which the card
    // does not contain.
    QTest::keyClick(query, Qt::Key_Backspace);
    QTest::keyClicks(query, "a");
    QTest::keyClicks(query, "xyz");
    QTRY_COMPARE(count->text(), QString("Nic nenalezeno."));
    // The whole list is compared, so a repeated "Nalezeno karet: 1" before this entry would fail
    // the test.
    QTRY_COMPARE(said, QStringList{"Nic nenalezeno."});
}

// The macro supplies a main with the QApplication that widgets need. The include after it brings
// in the generated meta-object code, which is needed because the Q_OBJECT class is defined in a
// .cpp file.
QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"

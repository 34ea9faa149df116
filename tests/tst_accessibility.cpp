/*
 * Checks that a screen reader finds names on the controls of the program's windows. One test walks
 * the accessibility tree of each window in the table, hidden controls included, and lists the
 * controls whose name is blank; the other compares a few main-window controls with their exact
 * expected names. Both are driven by data rows, and each row gets a fresh fixture with newly
 * created windows, which cleanup destroys before it checks that no unexpected dialog came.
 */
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
#include <QMetaEnum>
#include <QtTest>

#include <functional>

namespace {

// The windows a screen reader meets. A new window is one more row here.
struct Window {
    const char* name;
    // A function, not a pointer: the table is first built while the data rows are made, before
    // init has created the windows, and later rows see new ones.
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
    // Focusable counts whatever the role, so a custom widget that takes the focus needs a name
    // too.
    if (iface->state().focusable || controls.contains(iface->role()))
        return true;
    // An action interface may exist and offer no actions, so its presence alone is not enough.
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

void collectUnnamed(QAccessibleInterface* iface, const QString& path, QStringList& unnamed)
{
    const QAccessible::Role role = iface->role();
    // This also ends the walk here, so nothing inside a row or cell is checked.
    if (isItem(role))
        return;
    QString here = path;
    if (QObject* object = iface->object(); object && !object->objectName().isEmpty())
        here += u'/' + object->objectName();
    else
        here += u'/' + roleName(role);
    // An unnamed button without an object name, directly in a window whose object name is Title,
    // is listed as "/Title/PushButton (PushButton)"; a name of spaces counts as none.
    if (isControl(iface) && iface->text(QAccessible::Name).trimmed().isEmpty())
        unnamed << here + " (" + roleName(role) + ")";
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

private:
    std::unique_ptr<AppFixture> m_fx;
};

void TestAccessibility::init()
{
    m_fx = std::make_unique<AppFixture>();
    // start returns false when the start-up ended the process; no window is then left to test.
    QVERIFY(m_fx->start());
}

void TestAccessibility::cleanup()
{
    // Copied first, because the record lives in the fixture; the fixture goes before the
    // comparison, because a failing QCOMPARE returns at once.
    const QStringList unexpected = m_fx->dialogs.unexpected();
    m_fx.reset();
    QCOMPARE(unexpected, QStringList());
}

void TestAccessibility::everyControlIsNamed_data()
{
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

    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(root);
    // Checked apart, since the walk reports only what isControl accepts, and a window itself need
    // not be that.
    QVERIFY(!root->text(QAccessible::Name).isEmpty());
    QStringList unnamed;
    // The walk collects before anything fails, so one run names all the gaps it finds in the
    // window.
    collectUnnamed(root, QString(), unnamed);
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
    // Asked for as a QWidget, so a row needs only the object name, whatever the control's class.
    auto* widget = MainControl<QWidget>(qPrintable(control));
    QVERIFY(widget);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(iface);
    // The whole text must match, so changing a control's accessible name means changing its row
    // above.
    QCOMPARE(iface->text(QAccessible::Name), name);
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"

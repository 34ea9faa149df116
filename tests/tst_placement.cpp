#include "app/KForm.h"
#include "app/Placement.h"
#include "app/ScrollFit.h"
#include "cards/Unit3.h"
#include "cards/Unit4.h"
#include "cards/Unit6.h"
#include "editor/Unit1.h"
#include "editor/Unit2.h"
#include "print/Unit7.h"
#include "settings/Unit5.h"
#include "tests/support/AppFixture.h"

#include <QApplication>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

class TestPlacement : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void placeWindow_data();
    void placeWindow();
    void windowsLargerThanTheScreen();
    void mainWindowScrollsWhereItDoesNotFit_data();
    void mainWindowScrollsWhereItDoesNotFit();
    void mainWindowFitsThisScreen();
    void mainWindowTakesItsDesignedSizeBack();

private:
    std::unique_ptr<AppFixture> m_fx;
};

void TestPlacement::init()
{
    m_fx = std::make_unique<AppFixture>();
}

void TestPlacement::cleanup()
{
    const QStringList unexpected = m_fx->dialogs.unexpected();
    m_fx.reset();
    QCOMPARE(unexpected, QStringList());
}

void TestPlacement::placeWindow_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QPoint>("centre");
    QTest::addColumn<QPoint>("placed");
    const QRect screen(0, 0, 1280, 1024);
    QTest::newRow("fits: centred") << screen << QSize(800, 600) << QPoint(640, 512) << QPoint(241, 213);
    QTest::newRow("same size as the area")
        << QRect(0, 0, 800, 600) << QSize(800, 600) << QPoint(400, 300) << QPoint(0, 0);
    // 771 x 527 at 175 % on a 1280 x 1024 screen: wider, not taller.
    QTest::newRow("wider than the area") << screen << QSize(1349, 950) << QPoint(640, 512) << QPoint(0, 38);
    // At 200 % on a 1366 x 768 laptop with a panel at the bottom: larger both ways.
    QTest::newRow("larger both ways") << QRect(0, 0, 1366, 728) << QSize(1542, 1100) << QPoint(683, 364)
                                      << QPoint(0, 0);
    QTest::newRow("panels at the left and top")
        << QRect(64, 27, 1216, 997) << QSize(1349, 1100) << QPoint(672, 525) << QPoint(64, 27);
    QTest::newRow("screen left of the primary one")
        << QRect(-1920, 0, 1920, 1080) << QSize(2000, 500) << QPoint(-960, 540) << QPoint(-1920, 291);
    // A dialog centred over a main window near an edge is moved back onto the screen.
    QTest::newRow("crossing the right edge") << screen << QSize(400, 300) << QPoint(1200, 500) << QPoint(880, 351);
    QTest::newRow("crossing the top edge") << screen << QSize(400, 300) << QPoint(600, 20) << QPoint(401, 0);
    QTest::newRow("over a window on the next screen")
        << QRect(1280, 0, 1920, 1080) << QSize(800, 600) << QPoint(1400, 300) << QPoint(1280, 1);
}

void TestPlacement::placeWindow()
{
    QFETCH(QRect, available);
    QFETCH(QSize, frame);
    QFETCH(QPoint, centre);
    QFETCH(QPoint, placed);
    QCOMPARE(PlaceWindow(available, frame, centre), placed);
}

// The program's own windows on a screen too small for them (the scale is set before the
// application starts, below).
void TestPlacement::windowsLargerThanTheScreen()
{
    QVERIFY(m_fx->start());
    const QRect available = Form1->screen()->availableGeometry();
    if (available.width() >= Form1->width())
        QSKIP("The platform does not scale its screen");

    PlaceOnScreen(Form1);
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    QCOMPARE(Form1->frameGeometry().topLeft(), available.topLeft());
    QVERIFY(available.contains(Form1->menuBar()->mapToGlobal(QPoint(0, 0))));

    // The dialogs, centred over the main window, keep their top-left corner on the screen too, and
    // lie wholly on it where they fit.
    m_fx->dialogs.expectMessage(ScriptedDialogs::AnyNumber);
    for (KForm* dialog : std::initializer_list<KForm*>{Title, about, Add, Vymazat, hledat, PrintForm}) {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        const QRect frame = dialog->frameGeometry();
        QVERIFY2(available.contains(frame.topLeft()), qPrintable(dialog->objectName()));
        if (frame.width() <= available.width() && frame.height() <= available.height())
            QVERIFY2(available.contains(frame), qPrintable(dialog->objectName()));
        dialog->hide();
    }
}

void TestPlacement::mainWindowScrollsWhereItDoesNotFit_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<bool>("scrolls");
    // 1024 x 600 at a scale of 1.5, less a panel; then a screen where it fits, frame and all.
    QTest::newRow("1024x600 at 1.5") << QRect(0, 24, 683, 376) << QMargins(4, 28, 4, 4) << true;
    QTest::newRow("too narrow only") << QRect(0, 0, 700, 1000) << QMargins(4, 28, 4, 4) << true;
    QTest::newRow("too low only, by its frame") << QRect(0, 0, 1280, 570) << QMargins(4, 28, 4, 4) << true;
    QTest::newRow("fits") << QRect(0, 0, 1280, 800) << QMargins(4, 28, 4, 4) << false;
}

void TestPlacement::mainWindowScrollsWhereItDoesNotFit()
{
    QFETCH(QRect, available);
    QFETCH(QMargins, frame);
    QFETCH(bool, scrolls);
    QVERIFY(m_fx->start());
    const QSize designed = Form1->size();
    QWidget* content = Form1->centralWidget();
    FitWindowInto(Form1, available, frame);
    if (!scrolls) {
        QCOMPARE(Form1->size(), designed);
        QCOMPARE(Form1->centralWidget(), content);
        return;
    }
    // The window and its frame fit; the content keeps its designed size and scrolls.
    QVERIFY(available.size().shrunkBy(frame).width() >= Form1->width());
    QVERIFY(available.size().shrunkBy(frame).height() >= Form1->height());
    QCOMPARE(Form1->minimumSize(), Form1->maximumSize());
    QCOMPARE(Form1->width(), std::min(designed.width(), available.width() - frame.left() - frame.right()));
    auto* area = qobject_cast<QScrollArea*>(Form1->centralWidget());
    QVERIFY(area);
    QCOMPARE(area->widget(), content);
    QCOMPARE(content->size(), QSize(771, 527));
    // Fitting again (the frame became known) starts from the designed size.
    FitWindowInto(Form1, available, frame);
    QCOMPARE(qobject_cast<QScrollArea*>(Form1->centralWidget()), area);
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    // "Konec", the stepping buttons and the end of the list can each be brought into view.
    for (const char* name : {"SpeedButton5", "SpeedButton8", "SpeedButton9", "List"}) {
        auto* control = content->findChild<QWidget*>(QString::fromLatin1(name));
        QVERIFY(control);
        const bool listEnd = name == QByteArray("List");
        if (listEnd) // taller than the window: its end, scrolled to
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        else
            area->ensureWidgetVisible(control, 0, 0);
        const QRect shown(control->mapTo(area->viewport(), QPoint(0, 0)), control->size());
        QVERIFY2(area->viewport()->rect().contains(listEnd ? QRect(shown.bottomLeft(), QSize(1, 1)) : shown), name);
    }
    // The keyboard's focus brings its control into view.
    area->horizontalScrollBar()->setValue(0);
    area->verticalScrollBar()->setValue(0);
    auto* link = content->findChild<QWidget*>("Label8");
    QApplication::setActiveWindow(Form1);
    link->setFocus();
    QTRY_VERIFY(link->hasFocus());
    QVERIFY(area->viewport()->rect().contains(QRect(link->mapTo(area->viewport(), QPoint(0, 0)), link->size())));
}

void TestPlacement::mainWindowFitsThisScreen()
{
    // The offscreen screen at twice the scale: 400 x 300, less than the main window.
    QVERIFY(m_fx->start());
    FitToScreen(Form1);
    PlaceOnScreen(Form1);
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    const QRect available = Form1->screen()->availableGeometry();
    QVERIFY(available.contains(Form1->frameGeometry()));
    QVERIFY(qobject_cast<QScrollArea*>(Form1->centralWidget()));
}

void TestPlacement::mainWindowTakesItsDesignedSizeBack()
{
    // Moved from a small screen to a large one, the window is as designed again, nothing scrolled.
    QVERIFY(m_fx->start());
    const QSize designed = Form1->size();
    FitWindowInto(Form1, QRect(0, 0, 683, 400), QMargins(4, 28, 4, 4));
    QVERIFY(Form1->width() < designed.width());
    FitWindowInto(Form1, QRect(0, 0, 1920, 1080), QMargins(4, 28, 4, 4));
    QCOMPARE(Form1->size(), designed);
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    auto* area = qobject_cast<QScrollArea*>(Form1->centralWidget());
    QVERIFY(area);
    QVERIFY(!area->horizontalScrollBar()->isVisible());
    QVERIFY(!area->verticalScrollBar()->isVisible());
    QCOMPARE(area->widget()->mapTo(Form1, QPoint(0, 0)), Form1->menuBar()->geometry().bottomLeft() + QPoint(0, 1));
}

int main(int argc, char* argv[])
{
    // The offscreen screen is 800 x 600 pixels; at twice the scale it holds 400 x 300: less than the
    // main window and the print window, more than the other dialogs.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication application(argc, argv);
    TestPlacement test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_placement.moc"

#include "app/KForm.h"
#include "app/Placement.h"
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
#include <QtTest>

class TestPlacement : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void placeWindow_data();
    void placeWindow();
    void windowsLargerThanTheScreen();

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

#include "app/AppState.h"
#include "editor/KeyValueGrid.h"
#include "editor/Unit1.h"
#include "tests/support/AppFixture.h"

#include <QFileInfo>
#include <QListWidget>
#include <QtTest>

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void firstStartCreatesFolders();
};

void TestStartup::firstStartCreatesFolders()
{
    AppFixture fx;
    QVERIFY(fx.start());
    QVERIFY(QFileInfo(fx.path(QStringLiteral("FILES"))).isDir());
    QVERIFY(QFileInfo(fx.path(QStringLiteral("TEMP"))).isDir());
    QCOMPARE(Form1->List->count(), 0);
    QCOMPARE(App().Caption1, QStringLiteral("Předmět"));
    QVERIFY(fx.dialogs.take().isEmpty());
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"

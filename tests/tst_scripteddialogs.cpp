#include "tests/support/ScriptedDialogs.h"

#include <QPrinter>
#include <QtTest>

#include <functional>
#include <memory>

// The stand-in for the answered windows is what keeps every other test honest: a window that no
// test expected fails the test that showed it, and a fixture left behind by a failed test does
// not take the stand-in away from the tests after it.
class TestScriptedDialogs : public QObject {
    Q_OBJECT
private slots:
    void unansweredWindowFailsTheTest_data() { windows_data(); }
    void unansweredWindowFailsTheTest();
    void answeredWindowPasses_data() { windows_data(); }
    void answeredWindowPasses();
    void destroyingUninstallsOnlyItself();

private:
    void windows_data();
};

using Show = std::function<QString(ScriptedDialogs&)>; // shows one window; its answer as text
using Queue = std::function<void(ScriptedDialogs&)>;   // queues the answer that window needs
Q_DECLARE_METATYPE(Show)
Q_DECLARE_METATYPE(Queue)

void TestScriptedDialogs::windows_data()
{
    QTest::addColumn<Show>("show");
    QTest::addColumn<Queue>("queue");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("unanswered"); // what the program gets when nothing was queued
    QTest::addColumn<QString>("answered");   // what it gets with the queued answer
    QTest::newRow("message") << Show([](ScriptedDialogs& d) {
        d.message(QStringLiteral("Ahoj"));
        return QString();
    }) << Queue([](ScriptedDialogs& d) { d.expectMessage(); })
                             << QStringLiteral("message: Ahoj") << QString() << QString();
    QTest::newRow("error") << Show([](ScriptedDialogs& d) {
        d.error(QStringLiteral("Chyba"));
        return QString();
    }) << Queue([](ScriptedDialogs& d) { d.expectError(); })
                           << QStringLiteral("error: Chyba") << QString() << QString();
    QTest::newRow("question") << Show([](ScriptedDialogs& d) {
        return d.question(QStringLiteral("Uložit?")) ? QStringLiteral("yes") : QStringLiteral("no");
    }) << Queue([](ScriptedDialogs& d) { d.queueQuestion(true); })
                              << QStringLiteral("question: Uložit?") << QStringLiteral("no") << QStringLiteral("yes");
    // A question answered from its own queue: a save question's answer is not taken for it.
    QTest::newRow("recovery question") << Show([](ScriptedDialogs& d) {
        switch (d.recoveryQuestion(QStringLiteral("Obnovit?"))) {
        case RecoveryAnswer::Restore:
            return QStringLiteral("restore");
        case RecoveryAnswer::Discard:
            return QStringLiteral("discard");
        case RecoveryAnswer::Later:
            break;
        }
        return QStringLiteral("later");
    }) << Queue([](ScriptedDialogs& d) { d.queueRecoveryQuestion(RecoveryAnswer::Discard); })
                                       << QStringLiteral("question: Obnovit?") << QStringLiteral("later")
                                       << QStringLiteral("discard");
    QTest::newRow("open file") << Show([](ScriptedDialogs& d) { return d.openFile(nullptr, QStringLiteral("*.bmp")); })
                               << Queue([](ScriptedDialogs& d) { d.queueOpenFile(QStringLiteral("/a.bmp")); })
                               << QStringLiteral("open: *.bmp") << QString() << QStringLiteral("/a.bmp");
    QTest::newRow("printer set-up") << Show([](ScriptedDialogs& d) {
        QPrinter printer;
        return d.printSetup(nullptr, printer) ? QStringLiteral("accepted") : QStringLiteral("cancelled");
    }) << Queue([](ScriptedDialogs& d) { d.queuePrintSetup(true); })
                                    << QStringLiteral("printSetup") << QStringLiteral("cancelled")
                                    << QStringLiteral("accepted");
}

void TestScriptedDialogs::unansweredWindowFailsTheTest()
{
    QFETCH(Show, show);
    QFETCH(QString, window);
    QFETCH(QString, unanswered);
    ScriptedDialogs dialogs;
    QEXPECT_FAIL("", "no answer was queued: the window fails the test at once", Continue);
    const QString got = show(dialogs);
    QCOMPARE(got, unanswered);
    QCOMPARE(dialogs.unexpected(), QStringList{window});
    QCOMPARE(dialogs.take(), QStringList{window});
}

void TestScriptedDialogs::answeredWindowPasses()
{
    QFETCH(Show, show);
    QFETCH(Queue, queue);
    QFETCH(QString, window);
    QFETCH(QString, answered);
    ScriptedDialogs dialogs;
    queue(dialogs);
    QVERIFY(!dialogs.allAnswersUsed());
    QCOMPARE(show(dialogs), answered);
    QCOMPARE(dialogs.unexpected(), QStringList());
    QVERIFY(dialogs.allAnswersUsed());
    QCOMPARE(dialogs.take(), QStringList{window});
}

void TestScriptedDialogs::destroyingUninstallsOnlyItself()
{
    // A fixture of a failed test outlives the next test's: destroying it leaves the new one.
    auto older = std::make_unique<ScriptedDialogs>();
    ScriptedDialogs newer;
    older.reset();
    QCOMPARE(&dialogs(), static_cast<Dialogs*>(&newer));
    // One made and destroyed within a test puts back the one before it.
    {
        ScriptedDialogs inner;
        QCOMPARE(&dialogs(), static_cast<Dialogs*>(&inner));
    }
    QCOMPARE(&dialogs(), static_cast<Dialogs*>(&newer));
}

QTEST_MAIN(TestScriptedDialogs)
#include "tst_scripteddialogs.moc"

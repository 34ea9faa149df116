// Whatever a handler throws ends that handler with the error box; the program and the files the
// handler was writing stay as they were.
#include "app/AppError.h"
#include "app/Dialogs.h"
#include "cards/NewFile.h"
#include "tests/support/ScriptedDialogs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <new>
#include <stdexcept>

namespace {

// Exercises guarded(), the wrapper in which handlers run, by passing it lambdas that throw and
// reading what the active Dialogs object recorded. Ordinary throws of different types must each
// end in one error text, while a type derived from ProcessEndUnwind must come out unchanged. An
// error box that throws in its turn must not let an exception escape, and a throw during a file
// rewrite must leave the old file in place. The dialogs are set up before guarded() runs, because
// its outcome is visible only through them.
struct NotAnException {};

// The error box itself fails as many times as asked before it shows.
class FailingDialogs final : public Dialogs {
public:
    // Throws still to come from showError(). With 1, the first call throws and the second is
    // recorded in shown.
    int failures = 0;
    QStringList shown;
    void showMessage(const QString&) override {}
    void showError(const QString& text) override
    {
        if (failures > 0) {
            // Counted down before the throw; otherwise the box would fail for ever and no retry
            // could be recorded.
            --failures;
            throw std::bad_alloc();
        }
        shown.append(text);
    }
    bool showQuestion(const QString&) override { return false; }
    RecoveryAnswer showRecoveryQuestion(const QString&) override { return RecoveryAnswer::Later; }
    QString showOpenFile(QWidget*, const QString&) override { return {}; }
    bool showPrintSetup(QWidget*, QPrinter&) override { return false; }
};

} // namespace

using Throw = std::function<void()>;
// Lets QtTest store a Throw in a data column and hand it back through QFETCH.
Q_DECLARE_METATYPE(Throw)

class TestHandlerBoundary : public QObject {
    Q_OBJECT
private slots:
    void everyThrowBecomesTheErrorBox_data();
    void everyThrowBecomesTheErrorBox();
    void processEndPassesThrough();
    void failingErrorBoxDoesNotThrow_data();
    void failingErrorBoxDoesNotThrow();
    void interruptedWriteLeavesTheFile();
};

void TestHandlerBoundary::everyThrowBecomesTheErrorBox_data()
{
    QTest::addColumn<Throw>("thrower");
    QTest::addColumn<QString>("shown");
    QTest::newRow("our own") << Throw([] { throw AppError(QStringLiteral("Soubor nenalezen")); })
                             << QStringLiteral("error: Soubor nenalezen.");
    QTest::newRow("out of memory") << Throw([] { throw std::bad_alloc(); }) << QStringLiteral("error: Out of memory.");
    // std::bad_array_new_length derives from std::bad_alloc, so both rows expect the same text.
    QTest::newRow("out of memory, array")
        << Throw([] { throw std::bad_array_new_length(); }) << QStringLiteral("error: Out of memory.");
    QTest::newRow("a standard exception")
        << Throw([] { throw std::length_error("vector too long"); }) << QStringLiteral("error: vector too long.");
    // An int has no what() to show, so a fixed text has to stand in for it.
    QTest::newRow("no exception at all") << Throw([] { throw 42; }) << QStringLiteral("error: Unexpected error.");
    QTest::newRow("a type of its own") << Throw([] { throw NotAnException{}; })
                                       << QStringLiteral("error: Unexpected error.");
}

void TestHandlerBoundary::everyThrowBecomesTheErrorBox()
{
    QFETCH(Throw, thrower);
    QFETCH(QString, shown);
    ScriptedDialogs dialogs;
    dialogs.expectError();
    bool after = false;
    guarded([&] {
        thrower();
        // Reached only if the throw failed to leave the handler.
        after = true;
    });
    QVERIFY(!after);
    QCOMPARE(dialogs.take(), QStringList{shown});
    // The next handler runs as usual.
    guarded([&] { after = true; });
    QVERIFY(after);
}

void TestHandlerBoundary::processEndPassesThrough()
{
    // A derived type, caught by its own name below: rethrowing a copy as ProcessEndUnwind would
    // slice it and miss that catch.
    struct Ended : ProcessEndUnwind {};
    ScriptedDialogs dialogs;
    bool passed = false;
    try {
        guarded([] { throw Ended{}; });
    } catch (const Ended&) {
        passed = true;
    }
    QVERIFY(passed);
    QCOMPARE(dialogs.take(), QStringList());
}

void TestHandlerBoundary::failingErrorBoxDoesNotThrow_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<QStringList>("shown");
    // The retry reports the box's own std::bad_alloc, so the first text, "Cannot open file", is
    // not the one shown.
    QTest::newRow("the box fails once") << 1 << QStringList{QStringLiteral("Out of memory.")};
    QTest::newRow("the box fails always") << 1000 << QStringList();
}

void TestHandlerBoundary::failingErrorBoxDoesNotThrow()
{
    QFETCH(int, failures);
    QFETCH(QStringList, shown);
    FailingDialogs dialogs;
    dialogs.failures = failures;
    setDialogs(&dialogs);
    bool escaped = false;
    try {
        guarded([] { throw AppError(QStringLiteral("Cannot open file")); });
    } catch (...) {
        escaped = true;
    }
    // Reset before the checks: a failed QVERIFY returns at once and would leave a pointer to the
    // destroyed local object.
    setDialogs(nullptr);
    QVERIFY(!escaped);
    QCOMPARE(dialogs.shown, shown);
}

void TestHandlerBoundary::interruptedWriteLeavesTheFile()
{
    // The memory runs out half-way through rewriting config.txt: the old file stays, whole, and
    // no temporary file is left beside it.
    ScriptedDialogs dialogs;
    dialogs.expectError();
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("config.txt"));
    {
        QFile f(config);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("Předmět\r\nHodnota\r\n12639424\r\n\r\n0\r\n");
    }
    guarded([&] {
        NewFile file(config);
        file.write("half of the new", 15);
        // Thrown while file is alive, so its destructor runs during the unwinding, after 15 bytes
        // were written.
        throw std::bad_alloc();
    });
    QCOMPARE(dialogs.take(), QStringList{QStringLiteral("error: Out of memory.")});
    QFile f(config);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("Předmět\r\nHodnota\r\n12639424\r\n\r\n0\r\n"));
    // Hidden and system entries are listed too, so a temporary file with a leading dot would also
    // be noticed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("config.txt")});
}

QTEST_GUILESS_MAIN(TestHandlerBoundary)
#include "tst_handlerboundary.moc"

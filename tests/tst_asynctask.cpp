/*
 * Runs work off the calling thread and checks that its result, or the text of its exception,
 * reaches a callback on this thread, and that a destroyed receiver gets no callback. The last test
 * posts to a serial queue, where a waiting task gives way to a newer one with the same key.
 * Answers arrive only while this thread's event loop turns, so the tests wait with the QTRY
 * macros, which run it.
 */
#include "app/AsyncTask.h"

#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <stdexcept>

class TestAsyncTask : public QObject {
    Q_OBJECT
private slots:
    void answerComesBackOnTheReceiversThread();
    void failureReachesTheFailedCallback();
    void deletedReceiverGetsNothing();
    void serialTasksRunInOrderAndNewestOfAKeyWins();
};

void TestAsyncTask::answerComesBackOnTheReceiversThread()
{
    QObject receiver;
    QThread* workerThread = nullptr;
    QThread* answerThread = nullptr;
    int answer = 0;
    Async::RunThenCallback(
        &receiver,
        [&workerThread] {
            workerThread = QThread::currentThread();
            return 42;
        },
        [&](int value) {
            answerThread = QThread::currentThread();
            answer = value;
        });
    // The worker wrote workerThread before its answer was delivered, so the pointer may be read
    // once this wait has ended.
    QTRY_COMPARE(answer, 42);
    QVERIFY(workerThread != QThread::currentThread());
    QCOMPARE(answerThread, QThread::currentThread());

    bool voidDone = false;
    Async::RunThenCallback(&receiver, [] {}, [&voidDone] { voidDone = true; });
    QTRY_VERIFY(voidDone);
}

void TestAsyncTask::failureReachesTheFailedCallback()
{
    QObject receiver;
    QString reason;
    bool thenCalled = false;
    Async::RunThenCallback(
        &receiver, []() -> int { throw std::runtime_error("disk gone"); },
        [&thenCalled](int) { thenCalled = true; }, [&reason](const QString& r) { reason = r; });
    QTRY_COMPARE(reason, QStringLiteral("disk gone"));
    QVERIFY(!thenCalled);
}

void TestAsyncTask::deletedReceiverGetsNothing()
{
    auto receiver = std::make_unique<QObject>();
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    bool called = false;
    Async::RunThenCallback(
        receiver.get(),
        [&release, &finished] {
            // Keeps the task running until the receiver is destroyed, so its answer can only come
            // after the deletion.
            while (!release)
                QThread::yieldCurrentThread();
            finished = true;
            return 1;
        },
        [&called](int) { called = true; });
    receiver.reset();
    release = true;
    // The flag is set before the task returns, so its answer may not have been posted yet.
    QTRY_VERIFY(finished);
    // Whatever was posted is gone with the receiver: a second, later answer to another receiver
    // arrives, and the first never does.
    QObject other;
    bool otherCalled = false;
    Async::RunThenCallback(&other, [] { return 2; }, [&otherCalled](int) { otherCalled = true; });
    QTRY_VERIFY(otherCalled);
    QCoreApplication::processEvents();
    QVERIFY(!called);
}

void TestAsyncTask::serialTasksRunInOrderAndNewestOfAKeyWins()
{
    std::mutex mutex;
    QStringList ran;
    std::atomic<bool> release{false};
    Async::SerialTasks tasks;
    // A check that fails below lets the first task go before the queue's end waits for it.
    struct ReleaseAtEnd {
        std::atomic<bool>& flag;
        // Declared after tasks and so destroyed before it, also when a failed QVERIFY returns
        // early.
        ~ReleaseAtEnd() { flag = true; }
    } releaseAtEnd{release};
    auto record = [&](const QString& what) {
        const std::lock_guard<std::mutex> guard(mutex);
        ran.append(what);
    };
    tasks.post([&] {
        // Blocks the queue, so "state 1" is still waiting when the second task with key 7 is
        // posted and displaces it.
        while (!release)
            QThread::yieldCurrentThread();
        record(QStringLiteral("first"));
    });
    tasks.post([&] { record(QStringLiteral("state 1")); }, 7);
    tasks.post([&] { throw std::runtime_error("a failing task does not stop the queue"); });
    tasks.post([&] { record(QStringLiteral("state 2")); }, 7);
    tasks.post([&] { record(QStringLiteral("last")); });
    QVERIFY(!tasks.idle());
    release = true;
    QVERIFY(tasks.waitForIdle(60000));
    QCOMPARE(ran, (QStringList{QStringLiteral("first"), QStringLiteral("state 2"), QStringLiteral("last")}));
}

QTEST_GUILESS_MAIN(TestAsyncTask)
#include "tst_asynctask.moc"

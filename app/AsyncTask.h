#pragma once

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QThread>
#include <QThreadPool>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <type_traits>
#include <utility>

// The one way the program hands work to another thread and takes the answer back on the thread of
// the object that asked (the window's thread, for a window). A task gets everything it needs as
// values when it is posted; it reads no global state, so what it works on cannot change under it.
// Its answer is delivered through the receiver's event queue: a receiver deleted meanwhile gets
// nothing, and nothing of it is touched.
namespace Async {

// The threads every background task runs on.
QThreadPool& Pool();

// The reason a task failed, for the trace: an AppError's text, a standard exception's what().
QString FailureText(const std::exception_ptr& failure);

// Runs task() on the pool, then then(result) (or then() for a task without one) on the receiver's
// thread. When the task throws, failed(reason) is called there instead; without failed, the reason
// goes to qWarning, since a background task has no user to tell.
// The receiver, as a worker may reach it: deliver() posts to it only while it exists. Its
// destruction (on its own thread) waits for a delivery under way, and Qt drops what was posted to it.
class Mailbox final {
public:
    static std::shared_ptr<Mailbox> of(QObject* receiver);
    template <typename F>
    void deliver(F&& call)
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        if (m_receiver)
            QMetaObject::invokeMethod(m_receiver, std::forward<F>(call), Qt::QueuedConnection);
    }

private:
    std::mutex m_mutex;
    QObject* m_receiver = nullptr;
};

template <typename Task, typename Then, typename Failed>
void RunThenCallback(QObject* receiver, Task task, Then then, Failed failed)
{
    using Result = std::invoke_result_t<Task>;
    Pool().start([box = Mailbox::of(receiver), task = std::move(task), then = std::move(then),
                  failed = std::move(failed)]() mutable {
        std::exception_ptr failure;
        if constexpr (std::is_void_v<Result>) {
            try {
                task();
            } catch (...) {
                failure = std::current_exception();
            }
            box->deliver([then = std::move(then), failed = std::move(failed), failure]() mutable {
                if (failure)
                    failed(FailureText(failure));
                else
                    then();
            });
        } else {
            std::optional<Result> result;
            try {
                result.emplace(task());
            } catch (...) {
                failure = std::current_exception();
            }
            box->deliver([then = std::move(then), failed = std::move(failed), failure,
                          result = std::move(result)]() mutable {
                if (failure)
                    failed(FailureText(failure));
                else
                    then(std::move(*result));
            });
        }
    });
}

template <typename Task, typename Then>
void RunThenCallback(QObject* receiver, Task task, Then then)
{
    RunThenCallback(receiver, std::move(task), std::move(then),
                    [](const QString& reason) { qWarning().noquote() << "Background task failed:" << reason; });
}

// Tasks that must run one at a time and in the order posted (writes of one file), on the pool.
// A task that throws is traced with qWarning and the next one runs. The owner must outlive its
// tasks: its destructor waits for the one running and drops those not begun.
class SerialTasks final {
public:
    SerialTasks() = default;
    ~SerialTasks();
    SerialTasks(const SerialTasks&) = delete;
    SerialTasks& operator=(const SerialTasks&) = delete;

    // Queues the task. With a non-zero key, a queued task of the same key that has not begun is
    // replaced by this one: only the newest state of a thing is worth writing.
    void post(std::function<void()> task, int key = 0);
    // Waits at most the time for every posted task to finish; false when time ran out.
    bool waitForIdle(int milliseconds);
    bool idle() const;

private:
    void drain();

    struct Item {
        int key;
        std::function<void()> run;
    };
    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    std::deque<Item> m_items;
    bool m_running = false; // a drain is posted to the pool or running
    bool m_closing = false;
};

} // namespace Async

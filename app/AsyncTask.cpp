#include "app/AsyncTask.h"

#include "app/AppError.h"

#include <algorithm>
#include <chrono>
#include <QVariant>
#include <new>

namespace Async {

QThreadPool& Pool()
{
    // Reading a folder of many cards takes a thread for seconds: the pool has room beside it for
    // the short tasks, however few processors there are.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::max(4, QThread::idealThreadCount()));
        // Below the window's thread, never in its way.
        p->setThreadPriority(QThread::LowPriority);
        return p;
    }();
    return *pool;
}

std::shared_ptr<Mailbox> Mailbox::of(QObject* receiver)
{
    // One mailbox per receiver, kept as a property of it, made and read on the receiver's thread.
    static const char* const key = "_kt_mailbox";
    auto* holder = receiver->findChild<QObject*>(QString::fromLatin1(key), Qt::FindDirectChildrenOnly);
    if (holder)
        return *static_cast<std::shared_ptr<Mailbox>*>(holder->property(key).value<void*>());
    auto box = std::make_shared<Mailbox>();
    box->m_receiver = receiver;
    holder = new QObject(receiver);
    holder->setObjectName(QString::fromLatin1(key));
    auto* kept = new std::shared_ptr<Mailbox>(box);
    holder->setProperty(key, QVariant::fromValue(static_cast<void*>(kept)));
    // The holder goes with the receiver: from then on nothing is delivered to it.
    QObject::connect(holder, &QObject::destroyed, [kept] {
        {
            const std::lock_guard<std::mutex> guard((*kept)->m_mutex);
            (*kept)->m_receiver = nullptr;
        }
        delete kept;
    });
    return box;
}

QString FailureText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AppError& e) {
        return e.text();
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Out of memory");
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("Unknown failure");
    }
}

SerialTasks::~SerialTasks()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_closing = true;
    m_items.clear();
    m_idle.wait(lock, [this] { return !m_running; });
}

void SerialTasks::post(std::function<void()> task, int key)
{
    const std::lock_guard<std::mutex> guard(m_mutex);
    if (m_closing)
        return;
    bool replaced = false;
    if (key != 0)
        for (Item& item : m_items)
            if (item.key == key) {
                item.run = std::move(task);
                replaced = true;
                break;
            }
    if (!replaced)
        m_items.push_back({key, std::move(task)});
    if (!m_running) {
        m_running = true;
        Pool().start([this] { drain(); });
    }
}

void SerialTasks::drain()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_items.empty()) {
        Item item = std::move(m_items.front());
        m_items.pop_front();
        lock.unlock();
        try {
            item.run();
        } catch (...) {
            qWarning().noquote() << "Background task failed:" << FailureText(std::current_exception());
        }
        lock.lock();
    }
    m_running = false;
    m_idle.notify_all();
}

bool SerialTasks::waitForIdle(int milliseconds)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_idle.wait_for(lock, std::chrono::milliseconds(milliseconds),
                           [this] { return !m_running && m_items.empty(); });
}

bool SerialTasks::idle() const
{
    const std::lock_guard<std::mutex> guard(m_mutex);
    return !m_running && m_items.empty();
}

} // namespace Async

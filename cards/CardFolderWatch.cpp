/*
 * Turns reported changes into readings of the folder on a worker thread, one at a time. A report
 * goes to changed(), which sets the timer; the timer or readNow() runs start(), which asks the
 * owner for the shown names and launches the worker. The worker queues its result to finished(),
 * which joins the thread and calls the owner back. Flags and timer are touched only on this
 * object's thread, so they need no lock.
 */
#include "cards/CardFolderWatch.h"

#include "cards/PlatformFs.h"

#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>

namespace {

// A lone "/" stays, since cutting it would leave an empty path.
QString withoutSlash(const QString& folder)
{
    return folder.size() > 1 && folder.endsWith(u'/') ? folder.left(folder.size() - 1) : folder;
}

} // namespace

CardFolderWatch::CardFolderWatch(QString folder, std::function<Shown()> shown, std::function<void(Result)> done,
                                 QObject* parent)
    : QObject(parent), m_folder(std::move(folder)), m_shown(std::move(shown)), m_done(std::move(done))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CardFolderWatch::start);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &CardFolderWatch::changed);
    watchFolder();
}

CardFolderWatch::~CardFolderWatch()
{
    // The worker posts its result to this object: it must be done before the object goes.
    if (m_thread.joinable())
        m_thread.join();
}

void CardFolderWatch::watchFolder()
{
    const QString path = withoutSlash(m_folder);
    if (!m_watcher.directories().contains(path) && QFileInfo(path).isDir())
        m_watcher.addPath(path);
}

void CardFolderWatch::changed()
{
    if (!m_since.isValid())
        m_since.start();
    // A change 620 ms after the first leaves 80, so the timer gets 80 instead of 150; past 700 it
    // gets 0.
    const qint64 left = LongestWaitMs - m_since.elapsed();
    m_timer.start(int(std::clamp<qint64>(left, 0, QuietMs)));
}

void CardFolderWatch::readNow()
{
    m_timer.stop();
    start();
}

void CardFolderWatch::start()
{
    m_timer.stop();
    if (m_running) {
        m_again = true;
        return;
    }
    m_since.invalidate();
    if (m_thread.joinable())
        m_thread.join();
    // Before the worker reads, so that a change made meanwhile is still reported.
    watchFolder();
    Shown shown = m_shown ? m_shown() : Shown{};
    m_running = true;
    emit readingStarted();
    m_thread = std::thread([this, folder = m_folder, shown = std::move(shown)] {
        // Beside the window's thread, never in its way.
        lowerThreadPriority();
        Result result;
        result.read = ReadCardFolder(folder);
        result.unchanged = result.read.failure.isEmpty() && result.read.names.sameAs(shown.names);
        result.wanted = shown.wanted;
        for (const QString& name : shown.wanted)
            result.wantedAt.append(result.read.names.indexOf(name));
        result.tag = shown.tag;
        QMetaObject::invokeMethod(
            this, [this, result = std::move(result)]() mutable { finished(std::move(result)); }, Qt::QueuedConnection);
    });
}

void CardFolderWatch::finished(Result result)
{
    m_thread.join();
    m_running = false;
    // This result is still delivered; m_since may already be old, and then the next reading starts
    // without the quiet wait.
    if (m_again) {
        m_again = false;
        changed();
    }
    if (m_done)
        m_done(std::move(result));
}

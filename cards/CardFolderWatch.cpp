/*
 * Turns change reports for a folder into readings of it on a worker thread, one at a time. A
 * report reaches changed, directly or through aboveChanged when the path names another folder;
 * changed sets the timer, whose end calls start, and finished hands the result to the owner.
 * m_running and m_again turn requests made during a reading into a single further one.
 */
#include "cards/CardFolderWatch.h"

#include "app/AsyncTask.h"
#include "cards/PlatformFs.h"
#include "cards/PlatformVolume.h"

#include <QFileInfo>

#include <algorithm>

namespace {

QString withoutSlash(const QString& folder)
{
    // The root "/" keeps its slash. Watched paths are compared as text, so they are all used in
    // this form.
    return folder.size() > 1 && folder.endsWith(u'/') ? folder.left(folder.size() - 1) : folder;
}

} // namespace

CardFolderWatch::CardFolderWatch(QString folder, std::function<Shown()> shown, std::function<void(Result)> done,
                                 QObject* parent)
    : QObject(parent), m_folder(std::move(folder)), m_shown(std::move(shown)), m_done(std::move(done))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CardFolderWatch::start);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this](const QString& path) {
        if (path == withoutSlash(m_folder))
            changed();
        else
            aboveChanged();
    });
    watchFolder();
    // A folder's own move or replacement shows only in the folder that holds it.
    const QString above = QFileInfo(withoutSlash(m_folder)).absolutePath();
    if (above != withoutSlash(m_folder) && QFileInfo(above).isDir())
        m_watcher.addPath(above);
}

CardFolderWatch::~CardFolderWatch() = default;

bool CardFolderWatch::watchFolder()
{
    const QString path = withoutSlash(m_folder);
    quint64 device = 0;
    quint64 inode = 0;
    const bool there = FolderIdentityOf(path, &device, &inode);
    const bool watched = m_watcher.directories().contains(path);
    // The path alone does not reveal a replaced folder: one moved away and made anew has the same
    // path but another identity, so the old watch is dropped and a new one set.
    if (watched && there && device == m_watchedDevice && inode == m_watchedInode)
        return false;
    if (watched)
        m_watcher.removePath(path);
    // A vanished folder counts as a change once: on the next call it is no longer watched, and the
    // answer is false.
    if (!there) {
        m_watchedDevice = m_watchedInode = 0;
        return watched;
    }
    m_watcher.addPath(path);
    m_watchedDevice = device;
    m_watchedInode = inode;
    return true;
}

void CardFolderWatch::aboveChanged()
{
    // Something in the folder above: a reading only when the card folder itself is another now.
    if (watchFolder())
        changed();
}

void CardFolderWatch::changed()
{
    if (!m_since.isValid())
        m_since.start();
    // Each change restarts the timer: 100 ms after the first, 600 are left and it waits the full
    // 150; after 620 ms it waits 80, and past 700 not at all.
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
    // Cleared before the reading, so that a change during it begins a new wait.
    m_since.invalidate();
    // Before the reading, so that a change made between the two is still reported.
    watchFolder();
    Shown shown = m_shown ? m_shown() : Shown{};
    m_running = true;
    emit readingStarted();
    // The worker holds copies and does not touch this object, which may be gone before it ends.
    Async::RunThenCallback(
        this,
        [folder = m_folder, shown = std::move(shown)] {
            // Beside the window's thread, never in its way.
            lowerThreadPriority();
            Result result;
            result.read = ReadCardFolder(folder);
            result.unchanged = result.read.failure.isEmpty() && result.read.names.sameAs(shown.names);
            result.wanted = shown.wanted;
            for (const QString& name : shown.wanted)
                result.wantedAt.append(result.read.names.indexOf(name));
            result.tag = shown.tag;
            return result;
        },
        [this](Result result) { finished(std::move(result)); },
        [this](const QString& reason) {
            // A reading that failed as a whole (out of memory) shows as a folder that cannot be read.
            Result result;
            result.read.failure = reason;
            finished(std::move(result));
        });
}

void CardFolderWatch::finished(Result result)
{
    m_running = false;
    // Settled before m_done is called, so that idle already answers false there when another
    // reading is due.
    if (m_again) {
        m_again = false;
        changed();
    }
    if (m_done)
        m_done(std::move(result));
}

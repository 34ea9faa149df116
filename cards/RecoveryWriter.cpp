#include "cards/RecoveryWriter.h"

#include "cards/NewFile.h"
#include "cards/NotesText.h"
#include "cards/PlatformFs.h"
#include "cards/PlatformLock.h"
#include "cards/TableText.h"

#include <QDir>
#include <QRandomGenerator>

namespace {

bool isPictureName(const QString& name)
{
    return name.startsWith(u"picture-") && name.endsWith(u".bmp");
}

} // namespace

RecoveryWriter::RecoveryWriter(QString recoveryFolder) : m_recoveryFolder(std::move(recoveryFolder)) {}

RecoveryWriter::~RecoveryWriter()
{
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void RecoveryWriter::post(Kind kind, std::function<void()> run)
{
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        if (kind == Kind::State && !m_tasks.empty() && m_tasks.back().kind == Kind::State)
            m_tasks.back().run = std::move(run);
        else
            m_tasks.push_back({kind, std::move(run)});
        // Most runs never change a card: the thread starts with the first thing to do.
        if (!m_thread.joinable())
            m_thread = std::thread([this] { loop(); });
    }
    m_wake.notify_all();
}

void RecoveryWriter::loop()
{
    // Woken by the window's thread, it would otherwise take that thread's processor where no
    // other one is free, and typing would wait for the copy.
    lowerThreadPriority();
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_tasks.empty(); });
        if (m_tasks.empty())
            return;
        Task task = std::move(m_tasks.front());
        m_tasks.pop_front();
        m_busy = true;
        lock.unlock();
        try {
            task.run();
        } catch (...) {
            // The copy stays as it was; the next change tries again.
        }
        lock.lock();
        m_busy = false;
        if (m_tasks.empty())
            m_idle.notify_all();
    }
}

void RecoveryWriter::write(RecoveryState state)
{
    post(Kind::State, [this, state = std::move(state)] { writeState(state); });
}

void RecoveryWriter::remove()
{
    post(Kind::State, [this] { removeCopy(); });
}

void RecoveryWriter::adopt(LeftoverCopy copy, quint64 pictureVersion)
{
    auto shared = std::make_shared<LeftoverCopy>(std::move(copy));
    post(Kind::Control, [this, shared, pictureVersion] {
        if (m_lock) {
            removeCopy();
            QDir().rmdir(m_folder);
            release();
        }
        m_folder = shared->folder;
        m_lock = std::move(shared->lock);
        m_hasCopy = true;
        m_pictureFile = shared->header.pictureFile;
        m_pictureSize = shared->header.pictureSize;
        m_pictureHash = shared->header.pictureHash;
        m_pictureVersion = shared->pictureNumber >= 0 ? pictureVersion : 0;
        m_nextPicture = shared->pictureNumber + 1;
    });
}

void RecoveryWriter::waitIdle()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [this] { return m_tasks.empty() && !m_busy; });
}

void RecoveryWriter::finish()
{
    post(Kind::Control, [this] {
        if (!m_hasCopy && !m_folder.isEmpty()) {
            EmptyCopyFolder(m_folder);
            QDir().rmdir(m_folder);
        }
        release();
    });
    waitIdle();
}

QString RecoveryWriter::copyFolder() const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [this] { return m_tasks.empty() && !m_busy; });
    return m_folder;
}

bool RecoveryWriter::ensureFolder()
{
    if (m_lock)
        return entryKindOf(m_folder.left(m_folder.size() - 1)) == EntryKind::Directory ||
               makeFolder(m_folder).isEmpty();
    if (!makeFolder(m_recoveryFolder).isEmpty())
        return false;
    // The lock comes first: a starting program never takes a folder whose lock is held.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const QString id = QStringLiteral("%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        std::unique_ptr<KernelLock> lock = TakeCopyLock(m_recoveryFolder + id + QStringLiteral(".lock"));
        if (!lock)
            continue;
        const QString folder = m_recoveryFolder + id;
        if (entryKindOf(folder) != EntryKind::Missing || !makeFolder(folder).isEmpty() ||
            entryKindOf(folder) != EntryKind::Directory) {
            lock->release(true);
            continue;
        }
        m_lock = std::move(lock);
        m_folder = folder + u'/';
        return true;
    }
    return false;
}

void RecoveryWriter::writeState(const RecoveryState& state)
{
    // Encoded before anything is written, so that a failure leaves the copy as it was.
    const QByteArray table = FormatTable(state.tableLines);
    QString crlfNotes = state.notes;
    crlfNotes.replace(u'\n', QStringLiteral("\r\n"));
    const QByteArray notes = FormatNotes(crlfNotes);
    if (table.size() > MaxCopyTextBytes || notes.size() > MaxCopyTextBytes)
        return;
    if (!ensureFolder())
        return;

    RecoveryHeader header;
    header.cardFile = state.cardFile;
    header.time = state.time;
    header.source = state.source;
    if (!state.workingPicture.isEmpty()) {
        if (m_pictureFile.isEmpty() || state.pictureVersion != m_pictureVersion) {
            // Beside the picture the copy names now, which stays until the new archive is in place.
            header.pictureFile = QStringLiteral("picture-%1.bmp").arg(m_nextPicture);
            m_nextPicture = m_nextPicture >= 999999999 ? 0 : m_nextPicture + 1;
            header.pictureSize =
                CopyPictureFile(state.workingPicture, m_folder + header.pictureFile, &header.pictureHash);
        } else {
            header.pictureFile = m_pictureFile;
            header.pictureSize = m_pictureSize;
            header.pictureHash = m_pictureHash;
        }
    }
    WriteNewFile(m_folder + QStringLiteral("copy.krt"), FormatCopyArchive(header, table, notes), FileRole::WorkingFile);
    m_hasCopy = true;
    const bool pictureReplaced = header.pictureFile != m_pictureFile;
    m_pictureFile = header.pictureFile;
    m_pictureSize = header.pictureSize;
    m_pictureHash = header.pictureHash;
    m_pictureVersion = header.pictureFile.isEmpty() ? 0 : state.pictureVersion;
    if (pictureReplaced) {
        const QStringList names = QDir(m_folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& name : names)
            if (isPictureName(name) && name != m_pictureFile)
                removeEntry(m_folder + name);
    }
}

void RecoveryWriter::removeCopy()
{
    if (m_folder.isEmpty())
        return;
    if (m_hasCopy || !m_pictureFile.isEmpty())
        EmptyCopyFolder(m_folder);
    m_hasCopy = false;
    m_pictureFile.clear();
    m_pictureVersion = 0;
}

void RecoveryWriter::release()
{
    if (m_lock)
        m_lock->release(true);
    m_lock.reset();
    m_folder.clear();
    m_hasCopy = false;
    m_pictureFile.clear();
    m_pictureVersion = 0;
    m_nextPicture = 0;
}

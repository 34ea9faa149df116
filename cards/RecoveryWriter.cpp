/*
 * Turns write, remove, adopt and finish into tasks for m_tasks, which alone change the folder, the
 * lock and what is known of the picture. A write first secures a locked folder (ensureFolder),
 * then puts down the picture, then the archive, and only then updates the members and clears old
 * pictures. The members thus describe the last archive written, and a step that throws leaves them
 * so. remove empties the folder but keeps it and its lock for the next write; release gives up
 * both.
 */
#include "cards/RecoveryWriter.h"

#include "cards/CardName.h"
#include "cards/NewFile.h"
#include "cards/NotesText.h"
#include "cards/PlatformFs.h"
#include "cards/PlatformLock.h"
#include "cards/TableText.h"

#include <QDir>
#include <QRandomGenerator>

#include <limits>

namespace {

// How often a wait for the writer wakes: only to wait again, as the wait itself has no end.
constexpr int IdleCheckMs = 60000;

} // namespace

RecoveryWriter::RecoveryWriter(QString recoveryFolder) : m_recoveryFolder(std::move(recoveryFolder)) {}

RecoveryWriter::~RecoveryWriter()
{
    // The tasks hold this object, and the end of m_tasks waits only for the one running, so those
    // still queued must be done first.
    waitIdle();
}

namespace {

std::function<void()> lowered(std::function<void()> run)
{
    // Woken by the window's thread, a task would otherwise take that thread's processor where no
    // other one is free, and typing would wait for the copy.
    return [run = std::move(run)] {
        lowerThreadPriority();
        run();
    };
}

} // namespace

void RecoveryWriter::postState(std::function<void()> run)
{
    m_tasks.post(lowered(std::move(run)), m_stateKey);
}

void RecoveryWriter::postControl(std::function<void()> run)
{
    m_tasks.post(lowered(std::move(run)));
    // With key 1, a second write replaces a first one not yet started; after an adoption the key
    // is 2, so a later write leaves both in place. The wrap to 1 avoids signed overflow.
    m_stateKey = m_stateKey == std::numeric_limits<int>::max() ? 1 : m_stateKey + 1;
}

void RecoveryWriter::write(RecoveryState state)
{
    postState([this, state = std::move(state)] { writeState(state); });
}

void RecoveryWriter::remove()
{
    // Posted as a state, so it replaces a write still waiting, and a later write may replace it in
    // turn.
    postState([this] { removeCopy(); });
}

void RecoveryWriter::adopt(LeftoverCopy copy, quint64 pictureVersion)
{
    // std::function needs a task that can be copied, and the copy's lock can only be moved, hence
    // the shared pointer.
    auto shared = std::make_shared<LeftoverCopy>(std::move(copy));
    postControl([this, shared, pictureVersion] {
        if (m_lock) {
            removeCopy();
            // Before release(), which clears m_folder.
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
        // After picture-4.bmp the next is 5; without a picture, -1 gives 0.
        m_nextPicture = shared->pictureNumber + 1;
    });
}

void RecoveryWriter::waitIdle()
{
    while (!m_tasks.waitForIdle(IdleCheckMs)) {
    }
}

void RecoveryWriter::finish()
{
    postControl([this] {
        if (!m_hasCopy && !m_folder.isEmpty()) {
            // A write that failed after its picture can leave files though m_hasCopy is false, and
            // rmdir takes only an empty folder.
            EmptyCopyFolder(m_folder);
            QDir().rmdir(m_folder);
        }
        release();
    });
    waitIdle();
}

QString RecoveryWriter::copyFolder()
{
    waitIdle();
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
        // Sixteen hexadecimal digits, padded with zeros: 255 gives 00000000000000ff.
        const QString id = QStringLiteral("%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        std::unique_ptr<KernelLock> lock = TakeCopyLock(m_recoveryFolder + RecoveryLockName(id));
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
    // FormatNotes writes the state's "\n" line breaks as CR LF.
    const QByteArray notes = FormatNotes(state.notes);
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
            header.pictureFile = RecoveryPictureName(m_nextPicture);
            // Moved on before copying, so a failed copy does not get its number used again at the
            // next try.
            m_nextPicture = m_nextPicture >= 999999999 ? 0 : m_nextPicture + 1;
            header.pictureSize =
                CopyPictureFile(state.workingPicture, m_folder + header.pictureFile, &header.pictureHash);
        } else {
            header.pictureFile = m_pictureFile;
            header.pictureSize = m_pictureSize;
            header.pictureHash = m_pictureHash;
        }
    }
    WriteNewFile(m_folder + QString::fromUtf16(RecoveryArchiveName), FormatCopyArchive(header, table, notes),
                 FileRole::WorkingFile);
    m_hasCopy = true;
    // Compared before m_pictureFile changes; it also holds when the new state has no picture, and
    // then every numbered picture goes.
    const bool pictureReplaced = header.pictureFile != m_pictureFile;
    m_pictureFile = header.pictureFile;
    m_pictureSize = header.pictureSize;
    m_pictureHash = header.pictureHash;
    m_pictureVersion = header.pictureFile.isEmpty() ? 0 : state.pictureVersion;
    if (pictureReplaced) {
        const QStringList names = QDir(m_folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& name : names)
            if (RecoveryPictureNumber(name) >= 0 && name != m_pictureFile)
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
    // The size and hash may stay: writeState reads them only while a name is set.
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

#include "cards/NewFile.h"

#include "app/AppError.h"
#include "app/AppState.h"
#include "cards/CardName.h"
#include "cards/PlatformFs.h"
#include "cards/PlatformLinks.h"
#include "cards/PlatformLock.h"
#include "cards/PlatformVolume.h"
#include "cards/ProgramFolder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QThreadStorage>

#include <cerrno>
#include <vector>

namespace {

// Set before any write begins (the benchmark turns it off at its start); only read after that.
bool g_sync = true;

// What the latest commit of this thread put in place: its final path and identity. Kept in Qt's
// thread storage, not thread_local: MinGW's thread_local destructors may run after the thread's
// emulated storage has been freed, which corrupts the heap as the thread ends.
struct WrittenFile {
    QString path;
    FileIdentity identity;
};

QThreadStorage<WrittenFile>& writtenByThisThread()
{
    static QThreadStorage<WrittenFile> storage;
    return storage;
}

void noteWritten(const QString& path, const FileIdentity& identity)
{
    WrittenFile& written = writtenByThisThread().localData();
    written.path = path;
    written.identity = identity;
}

} // namespace

void SetWriteSync(bool on)
{
    g_sync = on;
}

QString TempFileName()
{
    // The owner in the name tells, where the kernel lock on the file cannot, a leftover of a killed
    // run from the file of a copy that still runs, here or on another computer sharing the folder.
    return QString::fromUtf16(TempFilePrefix) + OwnerIdentity::self().tag() + u'-' +
           QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

// Opens a new temporary file of ours in the folder, locked while it is open so that no other
// copy's start takes it for a leftover; the system's reason when it cannot.
QString openTemp(QFile& file, KernelLock& hold, const QString& folder)
{
    for (int attempt = 0;; ++attempt) {
        file.setFileName(folder + TempFileName());
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            if (hold.holdNewFile(file.handle(), file.fileName()))
                return {};
            // Taken away as a leftover before the lock held it: another name.
            file.close();
            if (attempt < 8)
                continue;
            file.setFileName(QString());
            return systemErrorText(ENOENT);
        }
        if (file.error() != QFileDevice::OpenError || !file.exists() || attempt == 8) {
            const QString reason = file.errorString();
            file.setFileName(QString());
            return reason;
        }
    }
}

NewFile::NewFile(QString target, FileRole role) : m_target(std::move(target)), m_sync(role != FileRole::UnpackedFile)
{
    open(role, role == FileRole::UserFile ? App().TempDir : QString());
}

NewFile::NewFile(QString target, FileRole role, const QString& tempFolder)
    : m_target(std::move(target)), m_sync(role != FileRole::UnpackedFile)
{
    open(role, role == FileRole::UserFile ? tempFolder : QString());
}

void NewFile::open(FileRole role, const QString& tempFolder)
{
    if (role == FileRole::UserFile) {
        m_final = resolveLinks(m_target);
        m_keepBits = permissionBitsOf(m_final);
        // As the read-only attribute is on Windows: not even root replaces such a file.
        if (isReadOnlyMode(m_keepBits) && entryKindOf(m_final) != EntryKind::Directory)
            throw CannotCreateFile(m_target, systemErrorText(EACCES));
    } else {
        m_final = m_target;
    }
    if (entryKindOf(m_final) == EntryKind::Directory)
        throw CannotCreateFile(m_target, systemErrorText(EISDIR));

    const QString folder = FolderPart(m_final);
    if (tempFolder.isEmpty() || !openTemp(m_temp, m_hold, tempFolder).isEmpty())
        if (const QString reason = openTemp(m_temp, m_hold, folder); !reason.isEmpty())
            throw CannotCreateFile(m_target, reason);
    if (m_keepBits >= 0 && !setPermissionBits(m_temp.handle(), m_keepBits))
        fail(systemErrorText(errno));
}

NewFile::~NewFile()
{
    if (!m_committed && !m_temp.fileName().isEmpty()) {
        m_temp.close();
        m_temp.remove();
    }
}

void NewFile::fail(const QString& reason)
{
    m_temp.close();
    m_temp.remove();
    m_temp.setFileName(QString());
    throw CannotCreateFile(m_target, reason);
}

void NewFile::write(const char* data, qint64 size)
{
    while (size > 0) {
        const qint64 n = m_temp.write(data, size);
        if (n <= 0)
            fail(m_temp.errorString());
        data += n;
        size -= n;
    }
}

void NewFile::seek(qint64 position)
{
    if (!m_temp.seek(position))
        fail(m_temp.errorString());
}

void NewFile::finishTemp()
{
    if (!m_temp.flush())
        fail(m_temp.errorString());
    if (g_sync && m_sync)
        if (const QString reason = syncFile(m_temp.handle()); !reason.isEmpty())
            fail(reason);
    m_written = {};
    OpenFileIdentity(m_temp.handle(), &m_written);
    m_temp.close();
    if (m_temp.error() != QFileDevice::NoError)
        fail(m_temp.errorString());
    if (entryKindOf(m_final) == EntryKind::Directory)
        fail(systemErrorText(EISDIR));
}

void NewFile::commit()
{
    finishTemp();
    if (m_versionRule != VersionRule::None) {
        QString failure;
        m_versionPath = PlanVersion(m_target, m_versionRule, QDateTime::currentDateTimeUtc(), &failure);
        if (!failure.isEmpty())
            NoteHistoryFailure(failure);
    }
    bool crossDevice = false;
    if (const QString reason = place(m_temp.fileName(), &crossDevice); crossDevice)
        moveAcross();
    else if (!reason.isEmpty())
        fail(reason);
    m_committed = true;
    m_hold.release();
    noteWritten(m_final, m_written);
    // The file is in place; a folder that cannot be synced leaves it there, so this is no failure
    // of the write.
    if (g_sync && m_sync)
        syncFolder(FolderPart(m_final));
    if (m_versionKept) {
        if (g_sync && m_sync)
            syncFolder(FolderPart(m_versionPath));
        VersionMade(m_versionPath, m_target);
    }
}

QString NewFile::place(const QString& from, bool* crossDevice)
{
    if (m_versionPath.isEmpty())
        return moveOver(from, m_final, crossDevice);
    const KeepingReplace result = replaceKeeping(from, m_final, m_versionPath);
    if (crossDevice)
        *crossDevice = result.crossDevice;
    if (!result.keepFailure.isEmpty())
        NoteHistoryFailure(result.keepFailure);
    m_versionKept = result.keptBy != KeptBy::Nothing;
    return result.failure;
}

bool NewFile::commitIfAbsent()
{
    finishTemp();
    // The temporary file lies beside its final place here: an exclusive move cannot cross file systems.
    bool exists = false;
    if (const QString reason = moveIfAbsent(m_temp.fileName(), m_final, &exists); exists) {
        m_temp.remove();
        m_temp.setFileName(QString());
        return false;
    } else if (!reason.isEmpty()) {
        fail(reason);
    }
    m_committed = true;
    m_hold.release();
    noteWritten(m_final, m_written);
    if (g_sync && m_sync)
        syncFolder(FolderPart(m_final));
    return true;
}

void NewFile::moveAcross()
{
    QFile copy;
    KernelLock copyHold;
    if (const QString reason = openTemp(copy, copyHold, FolderPart(m_final)); !reason.isEmpty())
        fail(reason);
    QString failure;
    QFile source(m_temp.fileName());
    if (m_keepBits >= 0 && !setPermissionBits(copy.handle(), m_keepBits))
        failure = systemErrorText(errno);
    if (failure.isEmpty() && !source.open(QIODevice::ReadOnly))
        failure = source.errorString();
    std::vector<char> buffer(std::size_t(256) * 1024);
    while (failure.isEmpty()) {
        const qint64 n = source.read(buffer.data(), qint64(buffer.size()));
        if (n < 0)
            failure = source.errorString();
        if (n <= 0)
            break;
        if (copy.write(buffer.data(), n) != n)
            failure = copy.errorString();
    }
    if (failure.isEmpty() && g_sync && m_sync)
        failure = syncFile(copy.handle());
    m_written = {};
    OpenFileIdentity(copy.handle(), &m_written);
    copy.close();
    // Windows removes no file that is still open.
    source.close();
    if (failure.isEmpty() && copy.error() != QFileDevice::NoError)
        failure = copy.errorString();
    if (failure.isEmpty())
        failure = place(copy.fileName(), nullptr);
    if (!failure.isEmpty()) {
        copy.remove();
        fail(failure);
    }
    m_temp.remove();
}

bool WrittenIdentity(const QString& path, FileIdentity* identity)
{
    if (!writtenByThisThread().hasLocalData())
        return false;
    const WrittenFile& written = writtenByThisThread().localData();
    if (written.path.isEmpty() || written.identity.size < 0 || resolveLinks(path) != written.path)
        return false;
    *identity = written.identity;
    return true;
}

void WriteNewFile(const QString& path, const QByteArray& bytes, FileRole role)
{
    NewFile file(path, role);
    file.write(bytes.constData(), bytes.size());
    file.commit();
}

QByteArray ReadWorkingFile(const QString& path)
{
    QFile file;
    if (const QString reason = openForReading(file, path); !reason.isEmpty())
        throw CannotOpenFile(path, reason);
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw CannotOpenFile(path, file.errorString());
    return bytes;
}

void RemoveLeftoverTempFiles(const QString& programDir, const QString& scratchInSettings)
{
    // Before the owner came into the name, earlier versions named the host and the process, or
    // only the process.
    static const QRegularExpression ours(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(QString::fromUtf16(TempFilePrefix)) + QStringLiteral("(.+)-[0-9a-f]{8}")));
    static const QRegularExpression pidOnly(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,18}")));
    const QString prefix = QString::fromUtf16(TempFilePrefix);

    // The folders where this program writes its temporary files: the program's folder, TEMP/, the
    // working folder (a folder of its own inside TEMP/ when another copy holds TEMP/), and beside
    // config.txt and the scratch file where they are links to elsewhere.
    QStringList folders = {programDir, InProgramFolder(programDir, WorkingFolderName)};
    if (!App().TempDir.isEmpty())
        folders.append(App().TempDir);
    QStringList files = {InProgramFolder(programDir, ConfigFileName), InProgramFolder(programDir, ScratchFileName)};
    if (!scratchInSettings.isEmpty())
        files.append(scratchInSettings);
    for (const QString& file : files)
        folders.append(FolderPart(resolveLinks(file)));

    QSet<QString> done;
    for (const QString& folder : std::as_const(folders)) {
        if (folder.isEmpty() || done.contains(folder))
            continue;
        done.insert(folder);
        const bool local = FolderIsLocal(folder);
        for (const QString& name : namesStartingWith(folder, prefix)) {
            const QRegularExpressionMatch match = ours.match(name);
            OwnerIdentity owner;
            if (!match.hasMatch() ||
                (!OwnerIdentity::fromTag(match.captured(1), &owner) && !pidOnly.match(match.captured(1)).hasMatch()))
                continue;
            // A name without its owner is judged by the lock alone, where it reaches every writer.
            if (entryKindOf(folder + name) != EntryKind::File || (owner.isEmpty() && !local))
                continue;
            // A writer holds its file locked while it writes; held here, the file is removed before
            // the lock goes, so that a writer that opened it just now sees it gone and picks another.
            KernelLock lock;
            const KernelLock::State state = lock.take(folder + name, false);
            if (OwnerHasGone(state, local, owner))
                lock.release(true);
        }
    }
}

#include "cards/WorkingFolder.h"

#include "app/AppState.h"
#include "cards/PlatformFs.h"
#include "cards/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QLockFile>
#include <QRegularExpression>

#include <memory>

void ClearTempDir()
{
    const QString folder = App().TempDir;
    if (folder.isEmpty())
        return;
    const QDir dir(folder);
    // System admits broken links; each entry is then judged without following it.
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        const EntryKind kind = entryKindOf(path);
        if (kind == EntryKind::File || kind == EntryKind::Link)
            removeEntry(path);
    }
}

namespace {

struct Claim {
    std::unique_ptr<QLockFile> lock;
    QString ownFolder; // without the final "/"; empty when working in TEMP/ itself
};

Claim& claim()
{
    static Claim c;
    return c;
}

void removeLeftoverCopyFolders(const QString& temp)
{
    const QString prefix = QString::fromUtf16(CopyFolderPrefix);
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(QString::fromUtf16(CopyFolderPrefix)) + QStringLiteral("(.+)-([0-9]{1,18})")));
    const QString host = HostTag();
    const qint64 self = QCoreApplication::applicationPid();
    for (const QString& name : namesStartingWith(temp, prefix)) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (!match.hasMatch() || match.captured(1) != host)
            continue;
        // Our own id at start-up belongs to an earlier run that died.
        const qint64 pid = match.captured(2).toLongLong();
        if (pid != self && processIsRunning(pid))
            continue;
        if (entryKindOf(temp + name) == EntryKind::Directory)
            removeTree(temp + name);
    }
}

} // namespace

QString ClaimWorkingFolder(const QString& programDir)
{
    ReleaseWorkingFolder();
    const QString temp = InProgramFolder(programDir, WorkingFolderName);
    auto lock = std::make_unique<QLockFile>(InProgramFolder(programDir, WorkingFolderLockName));
    // Never stale by age: the lock records the computer and the process, and only a holder of this
    // computer that no longer runs loses it.
    lock->setStaleLockTime(0);
    const bool held = lock->tryLock(0);
    removeLeftoverCopyFolders(temp);
    if (held) {
        claim().lock = std::move(lock);
        return temp;
    }
    // No lock can be made here at all (a folder without write access): no other copy can have made
    // one either.
    if (lock->error() != QLockFile::LockFailedError)
        return temp;
    const QString own = temp + QString::fromUtf16(CopyFolderPrefix) + HostTag() + u'-' +
                        QString::number(QCoreApplication::applicationPid());
    if (entryKindOf(own) != EntryKind::Directory && !makeOneFolder(own).isEmpty())
        return temp;
    claim().ownFolder = own;
    return own + u'/';
}

void ReleaseWorkingFolder()
{
    Claim& c = claim();
    if (!c.ownFolder.isEmpty() && entryKindOf(c.ownFolder) == EntryKind::Directory)
        removeTree(c.ownFolder);
    c.ownFolder.clear();
    if (c.lock)
        c.lock->unlock();
    c.lock.reset();
}

#include "cards/WorkingFolder.h"

#include "app/AppState.h"
#include "cards/PlatformFs.h"
#include "cards/PlatformLock.h"
#include "cards/PlatformVolume.h"
#include "cards/ProgramFolder.h"

#include <QDir>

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

// The lock file inside a copy's own folder, held by the copy while it runs.
constexpr char16_t CopyFolderLockName[] = u"owner.lock";

struct Claim {
    KernelLock lock;
    KernelLock ownLock; // of the folder of its own
    QString ownFolder;  // without the final "/"; empty when working in TEMP/ itself
};

Claim& claim()
{
    static Claim c;
    return c;
}

void removeLeftoverCopyFolders(const QString& temp)
{
    const QString prefix = QString::fromUtf16(CopyFolderPrefix);
    const bool local = FolderIsLocal(temp);
    for (const QString& name : namesStartingWith(temp, prefix)) {
        OwnerIdentity owner;
        if (!OwnerIdentity::fromTag(name.mid(prefix.size()), &owner) || owner == OwnerIdentity::self())
            continue;
        const QString folder = temp + name;
        if (entryKindOf(folder) != EntryKind::Directory)
            continue;
        KernelLock lock;
        const KernelLock::State state = lock.take(folder + u'/' + QString::fromUtf16(CopyFolderLockName), false);
        if (OwnerHasGone(state, local, owner))
            removeTree(folder);
    }
}

// Takes TEMP.lock when no running copy holds it; false when one does.
bool takeWorkingLock(KernelLock& lock, const QString& programDir, bool* lockable)
{
    const KernelLock::State state = lock.take(InProgramFolder(programDir, WorkingFolderLockName), true);
    *lockable = state != KernelLock::State::Failed;
    if (state == KernelLock::State::Busy || state == KernelLock::State::Failed)
        return false;
    const OwnerIdentity holder = OwnerIdentity::fromLine(lock.readOwner());
    if (!OwnerHasGone(state, FolderIsLocal(programDir), holder)) {
        lock.release();
        return false;
    }
    if (!lock.writeOwner(OwnerIdentity::self().toLine())) {
        lock.release();
        return false;
    }
    return true;
}

} // namespace

QString ClaimWorkingFolder(const QString& programDir)
{
    ReleaseWorkingFolder();
    const QString temp = InProgramFolder(programDir, WorkingFolderName);
    bool lockable = false;
    const bool held = takeWorkingLock(claim().lock, programDir, &lockable);
    removeLeftoverCopyFolders(temp);
    if (held)
        return temp;
    // No lock can be made here at all (a folder without write access): no other copy can have made
    // one either.
    if (!lockable)
        return temp;
    const QString own = temp + QString::fromUtf16(CopyFolderPrefix) + OwnerIdentity::self().tag();
    if (entryKindOf(own) != EntryKind::Directory && !makeOneFolder(own).isEmpty())
        return temp;
    // Held from here on: another copy's start judges this folder by it.
    if (claim().ownLock.take(own + u'/' + QString::fromUtf16(CopyFolderLockName), true) == KernelLock::State::Failed)
        return temp;
    claim().ownFolder = own;
    return own + u'/';
}

void ReleaseWorkingFolder()
{
    Claim& c = claim();
    c.ownLock.release();
    if (!c.ownFolder.isEmpty() && entryKindOf(c.ownFolder) == EntryKind::Directory)
        removeTree(c.ownFolder);
    c.ownFolder.clear();
    c.lock.release(true);
}

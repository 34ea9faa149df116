#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// Who owns what a running copy of the program leaves in a shared folder (a lock, a working folder,
// a temporary file), and whether that owner has gone. The kernel's lock decides wherever it reaches;
// names and lock files also carry the owner's identity for the file systems it does not reach.

// A running copy of the program: its computer (HostTag), the system it runs in (the boot and the
// pid namespace, so that a cloned computer or a container with the same host name is another
// owner) and its process id, which means something only within that same system.
struct OwnerIdentity {
    QString host;  // empty: not known (a name or a lock of an older version)
    QString scope; // hexadecimal; empty: not known
    qint64 pid = 0;

    static OwnerIdentity self();
    // "host-scope-pid", as it stands in a file name (HostTag holds no "-").
    QString tag() const;
    // The tag at the start of a name, "host-scope-pid" or the older "host-pid"; false when the
    // text is neither.
    static bool fromTag(const QString& text, OwnerIdentity* owner);
    // The content of a lock file, and back. An older version's lock (process id, program name,
    // host name, one a line) gives its host and process id.
    QByteArray toLine() const;
    static OwnerIdentity fromLine(const QByteArray& line);
    bool isEmpty() const { return host.isEmpty() && pid == 0; }
    bool operator==(const OwnerIdentity&) const = default;
};

// A lock the system holds for this process for as long as the file stays open (flock; LockFileEx
// on Windows), so that it goes with the process however the process ends. Never blocks.
class KernelLock final {
public:
    enum class State {
        Taken,       // held now by this object
        Busy,        // a running process holds it
        Unsupported, // the file system keeps no such locks: the file is open, the lock is not held
        Missing,     // no file there (when not to be made)
        Failed,      // the file cannot be opened or made
    };

    KernelLock() = default;
    ~KernelLock();
    KernelLock(const KernelLock&) = delete;
    KernelLock& operator=(const KernelLock&) = delete;
    KernelLock(KernelLock&& other) noexcept;
    KernelLock& operator=(KernelLock&& other) noexcept;

    // Opens the file (made when create is set; a link is never followed) and takes the lock. A shared
    // lock is held by any number of takers at once, and keeps the exclusive one from every other.
    State take(const QString& path, bool create, bool shared = false);
    bool isOpen() const;
    // The owner the file names, and replacing it; only while the file is open.
    QByteArray readOwner() const;
    bool writeOwner(const QByteArray& line);
    // Lets the lock go; with removeFile, the file goes first, while the lock still holds it.
    void release(bool removeFile = false);

    // Locks a file this process has just made (a temporary file while it is written), waiting for a
    // remover's short hold, and keeps it locked after the file is closed until release, so that it
    // stays locked up to its rename. False when the path no longer names the file: a remover took
    // it away meanwhile. Where the file system keeps no such locks, only the check is made.
    bool holdNewFile(int fd, const QString& path);

private:
    QString m_path;
    std::intptr_t m_handle = -1;
};

// Whether the owner of what was found (a lock, a folder, a temporary file) has gone, so that it may
// be taken or removed. The kernel lock decides where it reaches every owner (state from a take of the
// owner's lock file; Missing when it has none yet); elsewhere, or without a lock file, only an owner
// of this same system whose process no longer runs has gone. What another computer owns is never
// judged gone: only it can tell.
bool OwnerHasGone(KernelLock::State state, bool lockReachesEveryOwner, const OwnerIdentity& owner);

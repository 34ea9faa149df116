#pragma once

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>

// The few file-system calls that differ between platforms: links, permissions, syncing and how a
// path is handed to the archive library. Everything else in the card store uses Qt.

enum class EntryKind { Missing, File, Directory, Link, Other };

// What is at the path, without following a symbolic link.
EntryKind entryKindOf(const QString& path);

// Removes a file or a symbolic link itself (never what a link points to). False when it failed.
bool removeEntry(const QString& path);

// Removes a folder with everything in it; links inside are removed, never followed.
bool removeTree(const QString& path);

// Moves a file over the target in one step; a link at the target is replaced, not followed.
// Returns the system's reason when it fails, an empty text on success; says whether it failed
// because the two lie on different file systems.
QString moveOver(const QString& from, const QString& to, bool* crossDevice = nullptr);

// Moves a file to the target only when nothing is there, in one step where the file system allows:
// never replaces a file that appears meanwhile. Returns the system's reason when it fails, an empty
// text on success; *exists is set when it failed because something is at the target. Where the file
// system can neither rename without replacing nor make a second link, what is there is looked at
// just before an ordinary rename.
QString moveIfAbsent(const QString& from, const QString& to, bool* exists);

// Makes the folder and every missing one above it. Returns the system's reason when it fails.
QString makeFolder(const QString& path);

// The file a chain of symbolic links at the path ends in; the path itself when it is no link.
QString resolveLinks(const QString& path);

// The permission bits of the file at the path (links followed); -1 when nothing is there.
int permissionBitsOf(const QString& path);
// The identity of the file at the path (links followed): its device and inode (on Windows the
// volume serial number and the file index), its modification and change times in nanoseconds
// since 1970 and its size; false when no regular file is there.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 modifiedNs = 0;
    // When the file's data or its entry last changed (ctime), which no ordinary tool sets back; the
    // modification time where the system has none.
    qint64 changedNs = 0;
    qint64 size = -1;
};
bool fileIdentityOf(const QString& path, FileIdentity* identity);
// The regular files in the folder whose names are bytes that are not UTF-8 (copied from an old
// disk), by the name Qt reads them as, each such byte a U+FFFD: the name a listing gives them, by
// which no file can be reached. Links followed. Always empty on Windows, whose names are UTF-16.
QHash<QString, FileIdentity> undecodableFiles(const QString& folder);
// True when the bits hold no write permission for anyone: such a file is read-only, even for root.
bool isReadOnlyMode(int bits);
// Gives an open file the permission bits. False when it failed.
bool setPermissionBits(int fd, int bits);

// Flushes an open file's data to the disk (fd as QFileDevice::handle gives it), and a folder's
// entries (after a rename in it).
// The system's reason when it fails, an empty text on success.
QString syncFile(int fd);
QString syncFolder(const QString& folder);

// Opens the file for reading (with the extra modes) so that it may still be renamed, replaced or
// removed meanwhile, by this program or another, as on Linux: Windows refuses that while a plain
// open holds the file, and the program reads cards and working files on other threads. The system's
// reason when it cannot be opened, an empty text on success.
QString openForReading(QFile& file, const QString& path, QIODevice::OpenMode extra = {});

// A libzip source that reads the file, shared in the same way; null when the file cannot be opened,
// with the system's reason in *reason.
struct zip_source;
zip_source* readingZipSource(const QString& path, QString* reason);

// True while a process with the id runs (or may run: one we may not look at counts as running).
bool processIsRunning(qint64 pid);

// The names in the folder that begin with the prefix, compared as the bytes the system stores.
QStringList namesStartingWith(const QString& folder, const QString& prefix);

// The attribute bits a ZIP member records for the file, and the host system they belong to.
struct ZipAttributes {
    quint8 system = 0;
    quint32 bits = 0;
};
ZipAttributes zipAttributesOf(const QString& path);
// What zipAttributesOf gives for a file this program has just written (mode 0644 here, the archive
// bit on Windows): the members of a card written from memory record that.
ZipAttributes newFileZipAttributes();

// True when a member's recorded attributes say it is a symbolic link or a folder.
bool isLinkMember(quint8 system, quint32 bits);
bool isFolderMember(quint8 system, quint32 bits);

// True when the system takes a file of this name for a device, whatever follows its first "." (CON,
// NUL, COM1 … on Windows): such a file cannot hold a card. Never on Linux.
bool isDeviceName(QStringView fileName);

// Lowers the calling thread's priority below the window's thread, for background work.
void lowerThreadPriority();

// The path as the archive library takes it.
QByteArray libraryPath(const QString& path);

// The system's text for an error number.
QString systemErrorText(int code);

// Makes one folder, its parent being there; a folder there already (not a link to one) counts as
// made. Returns the system's reason when it fails.
QString makeOneFolder(const QString& path);

// Calls take with the name of each regular file in the folder, a link to one included, whose name
// ends in the ASCII suffix in any letter case. The kind of each entry comes with the directory read
// where the file system gives it, so a folder of many files costs no status call per file. An
// unreadable folder gives no names; the system's reason then goes to failure, when given (a
// missing folder is no failure).
void forEachRegularFile(const QString& folder, QLatin1StringView suffix, const std::function<void(QStringView)>& take,
                        QString* failure = nullptr);

// Ends this process at once with the exit code: no destructor, no handler of any library runs,
// and other threads are stopped where they are.
[[noreturn]] void endProcessNow(int code);

// This computer's name as it may stand in a file name: the letters, digits, "." and "_" of the
// host name as they are, every other byte as "%" and two hexadecimal digits, so that two names
// never give one tag; a long name keeps its start and a hash of the whole. "unknown-host" when the
// system gives none.
QString HostTag();

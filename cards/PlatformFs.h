#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <functional>

// The few file-system calls that differ between platforms: links, permissions and how a path is
// handed to the archive library. Everything else in the card store uses Qt.

enum class EntryKind { Missing, File, Directory, Link, Other };

// What is at the path, without following a symbolic link.
EntryKind entryKindOf(const QString& path);

// Removes a file or a symbolic link itself (never what a link points to). False when it failed.
bool removeEntry(const QString& path);

// Moves a file over the target in one step; a link at the target is replaced, not followed.
// Returns the system's reason when it fails, an empty text on success.
QString moveOver(const QString& from, const QString& to);

// Makes the folder and every missing one above it. Returns the system's reason when it fails.
QString makeFolder(const QString& path);

// The attribute bits a ZIP member records for the file, and the host system they belong to.
struct ZipAttributes {
    quint8 system = 0;
    quint32 bits = 0;
};
ZipAttributes zipAttributesOf(const QString& path);

// True when a member's recorded attributes say it is a symbolic link or a folder.
bool isLinkMember(quint8 system, quint32 bits);
bool isFolderMember(quint8 system, quint32 bits);

// The path as the archive library takes it.
QByteArray libraryPath(const QString& path);

// The system's text for an error number.
QString systemErrorText(int code);

// Makes one folder, its parent being there. Returns the system's reason when it fails.
QString makeOneFolder(const QString& path);

// Calls take with the name of each regular file in the folder, a link to one included, whose name
// ends in the ASCII suffix in any letter case. The kind of each entry comes with the directory read
// where the file system gives it, so a folder of many files costs no status call per file. An
// unreadable folder gives no names.
void forEachRegularFile(const QString& folder, QLatin1StringView suffix, const std::function<void(QStringView)>& take);

#pragma once

#include "app/AppError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The whole file; empty when it cannot be read.
QByteArray readAll(const QString& path);

// Writes the file whole, making the folders it lies in; a failure fails the running test.
void writeAll(const QString& path, const QByteArray& bytes);

// Removes the file as another program does, and waits, handling no events, until its name has gone:
// Windows 10 and later free it at once on NTFS, Wine (as older Windows did) only once no reader of
// this program on another thread still has the file open. False when it cannot be removed, or its
// name stays for a minute.
bool removeFromOutside(const QString& path);

// Every name in the folder, hidden ones too, by name.
QStringList entriesOf(const QString& folder);

// Links as this system's users meet them: a symbolic link here; on Windows a symbolic link to a
// file (which needs the right to make one, or developer mode) and a junction to a folder (which
// needs none). False when the system does not let the test make one.
bool linkFile(const QString& target, const QString& link);
bool linkFolder(const QString& target, const QString& link);

// The text of the failure the call raises; empty when it succeeds.
template <typename F> QString failureOf(F&& call)
{
    try {
        call();
    } catch (const AppError& e) {
        return e.text();
    }
    return {};
}

// A member of a card file, and the names of all its members, as Info-ZIP's unzip reads them: a
// reader other than the program's own. Where unzip is not installed (Windows), libzip reads them by
// the exact name. Empty when the card or the member cannot be read.
QByteArray CardMember(const QString& card, const QString& name);
QStringList CardMemberNames(const QString& card);

// The system's own words, as Qt's file calls report them here, for a file that is not there and
// for a file whose folder is not there.
QString MissingFileReason();
QString MissingFolderReason();

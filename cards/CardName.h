#pragma once

#include "cards/ProgramFolder.h"

#include <QString>

// The card's name from its file's path: the whole file-name part without its last four characters
// (".krt"). Empty for an empty path and for a file name of four characters or fewer.
QString CardNameOf(const QString& path);

// The file-name part of a path: the text after its last separator of folders, which is "/", and on
// Windows also "\". Any other character, ":" among them, belongs to the name: cutting there would
// make one card's name that of another.
QString FileNamePart(const QString& path);
// The folder part of a path, up to and with its last separator (either one on Windows).
QString FolderPart(const QString& path);

// Whether a typed name may become a file name. Refuses what a file name on Windows may not hold,
// so that cards stay portable: < > : " / \ | ? * and control characters. Returns the message
// naming the first such character, or an empty text when the name is fine.
QString NameRefusal(const QString& name);

// The most a file name may take, in what the file system stores: bytes of UTF-8 here, UTF-16 units
// on Windows (a Czech letter is two bytes here, one unit there).
inline constexpr qsizetype FileNameLimit = 255;
// What a name would take of that limit.
qsizetype StoredNameLength(const QString& fileName);
// Room kept for the " (n)" that a conflict copy or an import adds to a name taken already.
inline constexpr qsizetype CopySuffixRoom = 8;
// Whether every file named after the card (the card file, its members and working files, the
// longest of which is the picture's "1.bmp") fits the limit, with room for reserve more ASCII
// characters. The one judge of a name's length: the new-card copy of a conflict and the import
// ask it alike.
bool CardNameFits(const QString& name, qsizetype reserve = 0);

// The working files of the card with the given name, in App().TempDir.
QString WorkingTablePath(const QString& name);
QString WorkingNotesPath(const QString& name);
QString WorkingPicturePath(const QString& name);
// The same files in another folder (ending with "/"), for a card unpacked elsewhere; any thread.
struct WorkingFiles {
    QString table;
    QString notes;
    QString picture;
};
WorkingFiles WorkingFilesIn(const QString& folder, const QString& name);

// The files of a recovery copy's folder: the archive, the picture of number n (at most nine digits)
// and the lock beside the folder of the given id.
inline constexpr char16_t RecoveryArchiveName[] = u"copy.krt";
QString RecoveryPictureName(int n);
// n of a recovery picture's name; -1 for any other name.
int RecoveryPictureNumber(const QString& name);
QString RecoveryLockName(const QString& id);

// The card file of the card with the given name, in the card folder.
QString CardFilePath(const QString& name);

// What follows a card's name in its member and working-file names.
inline constexpr char16_t TableSuffix[] = u".tbl";
inline constexpr char16_t NotesSuffix[] = u".txt";
inline constexpr char16_t PictureSuffix[] = u"1.bmp";
// What follows a card's name in its card file's name.
inline constexpr char16_t CardSuffix[] = u".krt";

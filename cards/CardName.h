#pragma once

#include "cards/ProgramFolder.h"

#include <QString>

// The card's name from its file's path: the part after the last "\", "/" or ":", without its last
// four characters (".krt"). Empty for an empty path and for a file name of four characters or fewer.
QString CardNameOf(const QString& path);

// The file-name part of a path: the text after its last "\", "/" or ":".
QString FileNamePart(const QString& path);

// The working files of the card with the given name, in App().TempDir.
QString WorkingTablePath(const QString& name);
QString WorkingNotesPath(const QString& name);
QString WorkingPicturePath(const QString& name);

// The card file of the card with the given name, in the card folder.
QString CardFilePath(const QString& name);

// What follows a card's name in its member and working-file names.
inline constexpr char16_t TableSuffix[] = u".tbl";
inline constexpr char16_t NotesSuffix[] = u".txt";
inline constexpr char16_t PictureSuffix[] = u"1.bmp";
// What follows a card's name in its card file's name.
inline constexpr char16_t CardSuffix[] = u".krt";

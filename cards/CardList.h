#pragma once

#include <QString>
#include <QStringList>

// The names of the card files in a folder: every regular file whose name ends in ".krt" in any
// letter case (a name starting with "." included), never a folder; in the list's order.
QStringList ListCardFiles(const QString& folder);

// The list's order: Czech alphabetical order whatever the user's locale ("č" after "c", "ch"
// after "h"), letter case aside; names that differ only in case keep one order.
QStringList SortCardNames(QStringList names);

// True when the folder holds a card file of that name, in any letter case: two cards whose names
// differ only in case would be one file where letter case does not count.
bool CardFileExists(const QString& folder, const QString& fileName);

// Moves a card file into the desktop's trash, so that it can be got back; deletes it where there
// is no trash. Whether the file is gone is for the caller to check.
void RemoveCardFile(const QString& path);

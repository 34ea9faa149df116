#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A card's table file: one Windows-1250 line per row, "key=value", each ending in CR LF.
// The lines are kept as the table shows them; splitting at the first "=" is the grid's business.

// The most a table may hold (README.md, Limits): the grid keeps every row in memory, and lays out
// the whole text of each row it shows.
inline constexpr qsizetype TableRowCapacity = 1000000;
inline constexpr qsizetype TableLineCapacity = 65536;
inline constexpr qsizetype TableByteCapacity = qsizetype(64) << 20;

// Line breaks may be CR LF, CR or LF; a last line without one is still a row; a NUL ends the text.
// Throws "Table exceeds grid capacity" beyond the capacities above.
QStringList ParseTable(const QByteArray& bytes);
// Every line followed by CR LF; no lines give no bytes. Throws when a character has no Windows-1250
// byte, and "Table exceeds grid capacity" for a table that could not be read back.
QByteArray FormatTable(const QStringList& lines);

// Refuses a file beyond the byte capacity before reading it.
QStringList ReadTableFile(const QString& path);
void WriteTableFile(const QString& path, const QStringList& lines);

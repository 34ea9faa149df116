#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A card's table file: one Windows-1250 line per row, "key=value", each ending in CR LF.
// The lines are kept as the table shows them; splitting at the first "=" is the grid's business.

// Line breaks may be CR LF, CR or LF; a last line without one is still a row; a NUL ends the text.
QStringList ParseTable(const QByteArray& bytes);
// Every line followed by CR LF; no lines give no bytes. Throws when a character has no Windows-1250 byte.
QByteArray FormatTable(const QStringList& lines);

QStringList ReadTableFile(const QString& path);
void WriteTableFile(const QString& path, const QStringList& lines);

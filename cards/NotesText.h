#pragma once

#include <QByteArray>
#include <QString>

// A card's notes file: the notes as edited, Windows-1250, lines separated by CR LF, no break added
// after the last line.

// The most characters the notes editor takes.
inline constexpr qsizetype NotesCapacity = 0x7FFFFFFE;

// Every CR LF, lone CR and lone LF becomes CR LF; a NUL ends the text.
// Throws "Text exceeds memo capacity" when the result is longer than the editor takes.
QString ParseNotes(const QByteArray& bytes);
// The text's bytes; a lone CR or LF is written as CR LF. Throws when a character has no Windows-1250 byte.
QByteArray FormatNotes(const QString& crlfText);

QString ReadNotesFile(const QString& path);
void WriteNotesFile(const QString& path, const QString& crlfText);

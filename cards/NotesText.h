#pragma once

#include <QByteArray>
#include <QString>

// A card's notes file: the notes as edited, Windows-1250, lines separated by CR LF, no break added
// after the last line.

// The most the notes editor takes (README.md, Limits): characters, line breaks counted as CR LF,
// and lines, each of which the editor lays out on its own.
inline constexpr qsizetype NotesCapacity = qsizetype(16) << 20;
inline constexpr qsizetype NotesLineCapacity = 262144;

// Every CR LF, lone CR and lone LF becomes CR LF; a NUL ends the text.
// Throws "Text exceeds memo capacity" when the result is more than the editor takes.
QString ParseNotes(const QByteArray& bytes);
// The text's bytes; a lone CR or LF is written as CR LF. Throws when a character has no Windows-1250
// byte, and "Text exceeds memo capacity" for notes that could not be read back.
QByteArray FormatNotes(const QString& crlfText);

QString ReadNotesFile(const QString& path);
void WriteNotesFile(const QString& path, const QString& crlfText);

#pragma once

#include <QByteArray>
#include <QString>

// A card's notes file: the notes as edited, Windows-1250, lines separated by CR LF, no break added
// after the last line.

// The most the notes editor takes (README.md, Limits): characters, line breaks counted as CR LF,
// and lines, each of which the editor lays out on its own.
inline constexpr qsizetype NotesCapacity = qsizetype(16) << 20;
inline constexpr qsizetype NotesLineCapacity = 262144;

// The one conversion of line breaks. The notes file and the card hold CR LF; the notes editor, the
// recovery state, the search index and the print preview hold "\n".
// Every CR LF, lone CR and lone LF as CR LF; the same text, shared, when it already is so.
QString WithCrLf(const QString& text);
// Every CR LF, lone CR and paragraph separator (U+2029, as Qt's text edits give a line break) as
// "\n"; converted in the text's own memory when nothing else shares it.
QString WithNewlines(QString text);

// Every CR LF, lone CR and lone LF becomes CR LF; a NUL ends the text.
// Throws "Text exceeds memo capacity" when the result is more than the editor takes.
QString ParseNotes(const QByteArray& bytes);
// The text's bytes; a lone CR or LF is written as CR LF. Throws when a character has no Windows-1250
// byte, and "Text exceeds memo capacity" for notes that could not be read back.
QByteArray FormatNotes(const QString& crlfText);

QString ReadNotesFile(const QString& path);
void WriteNotesFile(const QString& path, const QString& crlfText);

#pragma once

#include <QByteArray>
#include <QString>

// The one Windows-1250 codec of the program: config.txt, the scratch file and the card's table
// and notes are single-byte Windows-1250 text.

QString fromCp1250(const QByteArray& bytes);
// Throws AppError when a character has no Windows-1250 byte: nothing is ever silently replaced.
QByteArray toCp1250(const QString& text);

bool cp1250CanHold(QChar c);

// What is kept of a text that enters the card or the settings.
struct StorableText {
    QString text;     // the text without the characters left out
    QString dropped;  // the characters Windows-1250 cannot hold, each once, in order of appearance
    qsizetype cursor; // the given position, moved back over what was left out before it
};

// The one filter on text entering the table, the notes and the caption boxes, whichever way it
// comes: the characters Windows-1250 cannot hold are left out and named, so that every save can
// still write them; those in `refused` are left out without a word (a key's "=", a caption's
// line breaks). A character outside the basic plane is named whole.
StorableText KeepStorable(QStringView text, qsizetype cursor = 0, QStringView refused = {});

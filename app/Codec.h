#pragma once

#include <QByteArray>
#include <QString>

// The one Windows-1250 codec of the program: config.txt, the scratch file and the card's table
// and notes are single-byte Windows-1250 text.

QString fromCp1250(const QByteArray& bytes);
// Throws AppError when a character has no Windows-1250 byte: nothing is ever silently replaced.
QByteArray toCp1250(const QString& text);

bool cp1250CanHold(QChar c);
// The text without the characters that Windows-1250 cannot hold.
QString cp1250Filter(const QString& text);

// The characters of the text that Windows-1250 cannot hold, each once, in order of appearance
// (a character outside the basic plane stays whole).
QString cp1250Unheld(const QString& text);

#pragma once

#include <QString>

// Text to a signed 32-bit integer: leading blanks and a sign are accepted, nothing else.
// Throws AppError "'%s' is not a valid integer value".
int StrToInt(const QString& text);

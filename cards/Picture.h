#pragma once

#include <QImage>
#include <QString>

// A card's picture: a Windows BMP file.

// Throws CannotOpenFile, or "Bitmap image is not valid" when the file does not begin with "BM"
// or does not decode.
QImage ReadBitmapFile(const QString& path);
void WriteBitmapFile(const QString& path, const QImage& image);

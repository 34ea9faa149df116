#pragma once

#include <QImage>
#include <QString>

// A card's picture: a Windows BMP file.

// The largest picture file read: Qt's image reader decodes no image over its allocation limit
// anyway, and a BMP file is no larger than its image and its headers (README.md, Limits).
qint64 PictureByteCapacity();

// Throws CannotOpenFile, or "Bitmap image is not valid" when the file does not begin with "BM",
// is larger than the capacity or does not decode.
QImage ReadBitmapFile(const QString& path);
void WriteBitmapFile(const QString& path, const QImage& image);

#pragma once

#include <QImage>
#include <QString>

// A card's picture: a Windows BMP file.

// The largest picture file read: Qt's image reader decodes no image over 256 MB anyway, and a BMP
// file is no smaller than its image (README.md, Limits).
inline constexpr qint64 PictureByteCapacity = qint64(256) << 20;

// Throws CannotOpenFile, or "Bitmap image is not valid" when the file does not begin with "BM",
// is larger than the capacity or does not decode.
QImage ReadBitmapFile(const QString& path);
void WriteBitmapFile(const QString& path, const QImage& image);

/*
 * Reads and writes pictures as BMP through the shared whole-file functions. A read tests the size,
 * then the first bytes, then the decoding, so that the cheapest test refuses first; a write
 * encodes in memory before any file is touched.
 */
#include "cards/Picture.h"

#include "app/AppError.h"
#include "cards/NewFile.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>

namespace {

AppError NotABitmap()
{
    return AppError(QStringLiteral("Bitmap image is not valid"));
}

} // namespace

qint64 PictureByteCapacity()
{
    // Room for the file and bitmap headers and the largest colour table.
    constexpr qint64 Headers = 64 * 1024;
    const int megabytes = QImageReader::allocationLimit();
    // A limit of 0 means no limit to Qt, so 256 MB then stands in. The shift is done in 64 bits:
    // 2048 << 20 is 2147483648, one more than an int holds.
    return (qint64(megabytes > 0 ? megabytes : 256) << 20) + Headers;
}

QImage ReadBitmapFile(const QString& path)
{
    const QFileInfo info(path);
    if (info.isFile() && info.size() > PictureByteCapacity())
        throw NotABitmap();
    const QByteArray bytes = ReadWorkingFile(path);
    if (!bytes.startsWith("BM"))
        throw NotABitmap();
    QImage image;
    if (!image.loadFromData(bytes, "BMP"))
        throw NotABitmap();
    return image;
}

void WriteBitmapFile(const QString& path, const QImage& image)
{
    if (image.isNull())
        throw NotABitmap();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "BMP"))
        throw NotABitmap();
    WriteNewFile(path, bytes, FileRole::WorkingFile);
}

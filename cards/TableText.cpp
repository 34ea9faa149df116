#include "cards/TableText.h"

#include "app/AppError.h"
#include "app/Codec.h"
#include "cards/NewFile.h"

#include <QFileInfo>

#include <cstring>

namespace {

AppError TooLarge()
{
    return AppError(QStringLiteral("Table exceeds grid capacity"));
}

} // namespace

QStringList ParseTable(const QByteArray& bytes)
{
    const char* nul = static_cast<const char*>(std::memchr(bytes.constData(), 0, size_t(bytes.size())));
    const qsizetype n = nul ? nul - bytes.constData() : bytes.size();
    if (n > TableByteCapacity)
        throw TooLarge();
    // One decoding of the whole text, then cheap slices of it.
    const QString text = fromCp1250(QByteArray::fromRawData(bytes.constData(), n));
    const QChar* s = text.constData();

    QStringList lines;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = s[i].unicode();
        if (c != u'\r' && c != u'\n') {
            ++i;
            continue;
        }
        if (lines.size() == TableRowCapacity || i - start > TableLineCapacity)
            throw TooLarge();
        lines.append(QString(s + start, i - start));
        i += (c == u'\r' && i + 1 < n && s[i + 1] == u'\n') ? 2 : 1;
        start = i;
    }
    if (start < n) {
        if (lines.size() == TableRowCapacity || n - start > TableLineCapacity)
            throw TooLarge();
        lines.append(QString(s + start, n - start));
    }
    return lines;
}

QByteArray FormatTable(const QStringList& lines)
{
    // Nothing is written that could not be read back.
    if (lines.size() > TableRowCapacity)
        throw TooLarge();
    qsizetype total = 0;
    for (const QString& line : lines) {
        if (line.size() > TableLineCapacity)
            throw TooLarge();
        total += line.size() + 2;
    }
    if (total > TableByteCapacity)
        throw TooLarge();
    QString text;
    text.reserve(total);
    for (const QString& line : lines) {
        text.append(line);
        text.append(u"\r\n");
    }
    return toCp1250(text);
}

QStringList ReadTableFile(const QString& path)
{
    // Refused before reading: such a file would only fill the memory.
    const QFileInfo info(path);
    if (info.isFile() && info.size() > TableByteCapacity)
        throw TooLarge();
    return ParseTable(ReadWorkingFile(path));
}

void WriteTableFile(const QString& path, const QStringList& lines)
{
    // Encoded first, so that a character the code page lacks leaves the old file as it was.
    WriteNewFile(path, FormatTable(lines), FileRole::WorkingFile);
}

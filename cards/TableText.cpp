#include "cards/TableText.h"

#include "app/Codec.h"
#include "cards/NewFile.h"

#include <cstring>

QStringList ParseTable(const QByteArray& bytes)
{
    const char* nul = static_cast<const char*>(std::memchr(bytes.constData(), 0, size_t(bytes.size())));
    const qsizetype n = nul ? nul - bytes.constData() : bytes.size();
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
        lines.append(QString(s + start, i - start));
        i += (c == u'\r' && i + 1 < n && s[i + 1] == u'\n') ? 2 : 1;
        start = i;
    }
    if (start < n)
        lines.append(QString(s + start, n - start));
    return lines;
}

QByteArray FormatTable(const QStringList& lines)
{
    qsizetype total = 0;
    for (const QString& line : lines)
        total += line.size() + 2;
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
    return ParseTable(ReadWorkingFile(path));
}

void WriteTableFile(const QString& path, const QStringList& lines)
{
    // Encoded first, so that a character the code page lacks leaves the old file as it was.
    WriteNewFile(path, FormatTable(lines));
}

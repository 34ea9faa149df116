/*
 * Converts between the bytes of the settings file and its five lines: two captions, colour,
 * scratch path and AutoSave flag. Reader and writer must agree on this order and on code page
 * 1250.
 */
#include "settings/SettingsFile.h"

#include "app/AppError.h"
#include "app/Codec.h"
#include "cards/NewFile.h"

#include <QFile>

QStringList ParseSettingsLines(const QByteArray& bytes)
{
    QStringList lines;
    QByteArray line;
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    // True while a line has begun but has not met its LF. Thus "a", LF, "b" gives two lines, while
    // "a", LF gives one and no extra empty one.
    bool pending = false;
    for (; i < n && lines.size() < 5; ++i) {
        const char c = bytes.at(i);
        // Byte 26 ends the text as the end of the data would; a line begun before it is still
        // kept.
        if (c == 26)
            break;
        pending = true;
        if (c == '\n') {
            lines.append(fromCp1250(line));
            line.clear();
            pending = false;
        } else if (c == '\r') {
            // CR LF ends the line at the LF; a lone CR is dropped.
        } else {
            line.append(c);
        }
    }
    if (pending && lines.size() < 5)
        lines.append(fromCp1250(line));
    while (lines.size() < 5)
        lines.append(QString());
    return lines;
}

QStringList ReadSettingsLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw CannotOpenFile(path, file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw AppError(QStringLiteral("Read error: \"%1\". %2").arg(path, file.errorString()));
    return ParseSettingsLines(bytes);
}

QByteArray SettingsBytes(const QString& caption1, const QString& caption2, int color, const QString& scratchPath,
                         bool autoSave)
{
    QByteArray out;
    // For "A", "B", 255, an empty path and true the lines are A, B, 255, an empty one and 1. The
    // empty line must be written, or the flag would be read as the path.
    for (const QString& line : {caption1, caption2, QString::number(color), scratchPath})
        out += toCp1250(line) + "\r\n";
    out += autoSave ? "1\r\n" : "0\r\n";
    return out;
}

void WriteSettingsFile(const QString& path, const QString& caption1, const QString& caption2, int color,
                       const QString& scratchPath, bool autoSave)
{
    WriteNewFile(path, SettingsBytes(caption1, caption2, color, scratchPath, autoSave));
}

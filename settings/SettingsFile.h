#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// config.txt: five lines, their meaning their position.

// The lines of a settings file's bytes: LF or CR LF end a line, a lone CR is dropped,
// Ctrl+Z ends the data; always five entries, missing lines empty, lines after the fifth ignored.
QStringList ParseSettingsLines(const QByteArray& bytes);

// Reads and parses the file; throws AppError when it cannot be opened or read.
QStringList ReadSettingsLines(const QString& path);

QByteArray SettingsBytes(const QString& caption1, const QString& caption2, int color, const QString& scratchPath,
                         bool autoSave);

// Rewrites the file whole; on failure the old file is left as it was and AppError is thrown.
void WriteSettingsFile(const QString& path, const QString& caption1, const QString& caption2, int color,
                       const QString& scratchPath, bool autoSave);

#pragma once

#include <QString>

// Reads config.txt into the application state, the grid's column titles and the main window's
// colours, line by line; a failure ends it at that line with the earlier lines in effect.
void ReadSettings();

// Rewrites config.txt whole and sets AutoSave.
void WriteSettings(const QString& caption1, const QString& caption2, int color, const QString& scratchPath,
                   bool autoSave);

// Writes the grid's rows to the default scratch file and loads them back, so the grid redraws
// with new column titles; shows a message instead when that file does not exist.
void RefreshGridViaScratch();

// The default scratch file beside the program.
QString DefaultScratchPath();

#pragma once

#include "app/AppError.h"

#include <QString>
#include <QStringList>

#include <optional>

// What the windows show of config.txt, as far as ReadSettings got.
struct SettingsRead {
    QStringList titles;              // the grid's column titles
    std::optional<int> color;        // the windows' background colour, once read
    std::optional<AppError> failure; // the failure that ended reading at its line
};

// Reads config.txt into the application state, line by line; a failure ends it at that line with
// the earlier lines in effect. Throws when the file cannot be read at all; a later failure is
// handed back with what was read before it, for the window to show before it reports it.
SettingsRead ReadSettings();

// Rewrites config.txt whole and sets AutoSave.
void WriteSettings(const QString& caption1, const QString& caption2, int color, const QString& scratchPath,
                   bool autoSave);

// The settings the settings window edits.
struct WindowSettings {
    QString caption1;
    QString caption2;
    int color = 0;
    bool autoSave = false;
    bool operator==(const WindowSettings&) const = default;
};

// What the window's "Použít" puts into effect: each setting the window changed (it differs from what
// the window showed when it opened) as the window holds it, every other as config.txt holds it now,
// so that another copy's change written meanwhile stays. Where config.txt cannot be read, or a line
// of it is not a value, the window's own.
WindowSettings SettingsToApply(const WindowSettings& shown, const WindowSettings& now);

// Writes a table's rows to the default scratch file and reads them back, so that the grid redraws
// with new column titles; shows a message and hands back nothing when that file does not exist.
std::optional<QStringList> RefreshViaScratch(const QStringList& lines);

// The default scratch file beside the program.
QString DefaultScratchPath();

// The scratch file that line 4 of the program folder's config.txt names, as written there; empty
// when it names none or the file cannot be read.
QString ScratchPathInSettings(const QString& programDir);

/*
 * Moves settings between config.txt, the application state and the settings window. ReadSettings
 * loads the file into App(); applying the window runs SettingsToApply to merge its edits with the
 * file, then RefreshViaScratch, then WriteSettings. RefreshViaScratch comes before the write
 * because it sets the ScratchPath that the window then saves.
 */
#include "settings/Settings.h"

#include "app/AppError.h"
#include "app/AppState.h"
#include "app/Convert.h"
#include "app/Dialogs.h"
#include "cards/NewFile.h"
#include "cards/ProgramFolder.h"
#include "cards/TableText.h"
#include "settings/SettingsFile.h"

#include <QFileInfo>

QString DefaultScratchPath()
{
    return ProgramFile(ScratchFileName);
}

QString ScratchPathInSettings(const QString& programDir)
{
    try {
        return ReadSettingsLines(InProgramFolder(programDir, ConfigFileName)).value(3);
    } catch (const AppError&) {
        return QString();
    }
}

SettingsRead ReadSettings()
{
    AppState& app = App();
    SettingsRead read;
    const QStringList lines = ReadSettingsLines(ProgramFile(ConfigFileName));
    app.Caption1 = lines.at(0);
    app.Caption2 = lines.at(1);
    read.titles = {app.Caption1, app.Caption2};
    app.ColorText = lines.at(2);
    // A third line such as "abc" ends reading here: the captions and ColorText are already
    // replaced, while AutoSave and ScratchPath keep their earlier values.
    try {
        read.color = StrToInt(app.ColorText);
    } catch (const AppError& e) {
        read.failure = e;
        return read;
    }
    const QString scratch = lines.at(3);
    app.AutoSave = lines.at(4) == u"1";
    const QFileInfo info(scratch);
    // An empty path, a missing file or a folder falls back to the default file.
    app.ScratchPath = !scratch.isEmpty() && info.exists() && !info.isDir() ? scratch : DefaultScratchPath();
    return read;
}

void WriteSettings(const QString& caption1, const QString& caption2, int color, const QString& scratchPath,
                   bool autoSave)
{
    WriteSettingsFile(ProgramFile(ConfigFileName), caption1, caption2, color, scratchPath, autoSave);
    // Reached only when the write did not throw, so a failed write leaves AutoSave as it was.
    App().AutoSave = autoSave;
}

WindowSettings SettingsToApply(const WindowSettings& shown, const WindowSettings& now)
{
    QStringList lines;
    try {
        lines = ReadSettingsLines(ProgramFile(ConfigFileName));
    } catch (const AppError&) {
        return now;
    }
    WindowSettings result = now;
    // With "A" shown at opening and "B" in the file now, an untouched "A" yields "B", while an
    // edit to "C" stays "C".
    if (now.caption1 == shown.caption1)
        result.caption1 = lines.at(0);
    if (now.caption2 == shown.caption2)
        result.caption2 = lines.at(1);
    if (now.color == shown.color) {
        try {
            // A file line that is no number leaves the window's own colour in result.
            result.color = StrToInt(lines.at(2));
        } catch (const AppError&) {
        }
    }
    if (now.autoSave == shown.autoSave)
        result.autoSave = lines.at(4) == u"1";
    return result;
}

std::optional<QStringList> RefreshViaScratch(const QStringList& lines)
{
    AppState& app = App();
    app.ScratchPath = DefaultScratchPath();
    const QFileInfo info(app.ScratchPath);
    // Only a file counts: a folder in its place is no scratch file.
    if (!info.exists() || info.isDir()) {
        dialogs().message(QStringLiteral("Chyba: dočasný soubor ") + app.ScratchPath +
                          QStringLiteral("neexistuje. Nastavuji výchozí nastavení."));
        app.ScratchPath = DefaultScratchPath();
        return std::nullopt;
    }
    const QByteArray bytes = FormatTable(lines);
    WriteNewFile(app.ScratchPath, bytes);
    // What was written, not the file read back: another copy of the program on the same folder may
    // write its own lines into the scratch file in between.
    return ParseTable(bytes);
}

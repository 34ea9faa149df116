#include "settings/Settings.h"

#include "app/AppError.h"
#include "app/AppState.h"
#include "app/Convert.h"
#include "app/Dialogs.h"
#include "app/WindowColor.h"
#include "cards/NewFile.h"
#include "cards/TableText.h"
#include "editor/KeyValueGrid.h"
#include "editor/Unit1.h"
#include "settings/SettingsFile.h"

#include <QFileInfo>
#include <QFrame>

QString DefaultScratchPath()
{
    return App().ProgramDir + QStringLiteral("$KartTemp.file");
}

void ReadSettings()
{
    AppState& app = App();
    const QStringList lines = ReadSettingsLines(app.ProgramDir + QStringLiteral("config.txt"));
    app.Caption1 = lines.at(0);
    Form1->ListB->setTitles({app.Caption1});
    app.Caption2 = lines.at(1);
    Form1->ListB->setTitles({app.Caption1, app.Caption2});
    app.ColorText = lines.at(2);
    const int color = StrToInt(app.ColorText);
    for (QWidget* w : {static_cast<QWidget*>(Form1), static_cast<QWidget*>(Form1->Panel1),
                       static_cast<QWidget*>(Form1->Panel2), static_cast<QWidget*>(Form1->Panel3)})
        SetWindowColor(w, color);
    const QString scratch = lines.at(3);
    app.AutoSave = lines.at(4) == u"1";
    const QFileInfo info(scratch);
    app.ScratchPath = !scratch.isEmpty() && info.exists() && !info.isDir() ? scratch : DefaultScratchPath();
}

void WriteSettings(const QString& caption1, const QString& caption2, int color, const QString& scratchPath,
                   bool autoSave)
{
    WriteSettingsFile(App().ProgramDir + QStringLiteral("config.txt"), caption1, caption2, color, scratchPath,
                      autoSave);
    App().AutoSave = autoSave;
}

void RefreshGridViaScratch()
{
    AppState& app = App();
    app.ScratchPath = DefaultScratchPath();
    const QFileInfo info(app.ScratchPath);
    // Only a file counts: a folder in its place is no scratch file.
    if (!info.exists() || info.isDir()) {
        dialogs().message(QStringLiteral("Chyba: dočasný soubor ") + app.ScratchPath +
                          QStringLiteral("neexistuje. Nastavuji výchozí nastavení."));
        app.ScratchPath = DefaultScratchPath();
        return;
    }
    WriteNewFile(app.ScratchPath, FormatTable(Form1->ListB->lines()));
    Form1->ListB->setLines(ReadTableFile(app.ScratchPath));
}

#include "cards/WorkingFolder.h"

#include "app/AppState.h"
#include "cards/PlatformFs.h"

#include <QDir>

void ClearTempDir()
{
    const QString folder = App().TempDir;
    if (folder.isEmpty())
        return;
    const QDir dir(folder);
    // System admits broken links; each entry is then judged without following it.
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        const EntryKind kind = entryKindOf(path);
        if (kind == EntryKind::File || kind == EntryKind::Link)
            removeEntry(path);
    }
}

/*
 * Joins by plain concatenation: without its closing "/" the folder's name would run into the
 * file's.
 */
#include "cards/ProgramFolder.h"

#include "app/AppState.h"

QString InProgramFolder(const QString& programDir, const char16_t* name)
{
    return programDir + QString::fromUtf16(name);
}

QString ProgramFile(const char16_t* name)
{
    return InProgramFolder(App().ProgramDir, name);
}

QString CardFolder()
{
    return ProgramFile(CardFolderName);
}

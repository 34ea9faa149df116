#include "app/AppState.h"

#include <QDir>

AppState& App()
{
    static AppState state;
    return state;
}

void ResetAppState(const QString& programDir)
{
    App() = AppState{};
    // Messages show the folder as the user knows it: with backslashes on Windows.
    const QString native = QDir::toNativeSeparators(programDir);
    App().ProgramDir = native.endsWith(QDir::separator()) ? native : native + QDir::separator();
}

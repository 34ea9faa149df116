/*
 * Keeps the process-wide state in one object, built on first use.
 */
#include "app/AppState.h"

AppState& App()
{
    static AppState state;
    return state;
}

void ResetAppState(const QString& programDir)
{
    App() = AppState{};
    App().ProgramDir = programDir.endsWith(u'/') ? programDir : programDir + u'/';
}

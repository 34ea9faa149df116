#pragma once

#include <QTest>

// Whether this Windows test program runs under Wine, the bench the Windows build is tested on
// here. False on Linux and on Windows itself.
bool RunningUnderWine();

// Skips the running test under Wine only, with the one-line reason why Wine cannot show it; on
// Windows and Linux the test runs.
#define SKIP_UNDER_WINE(reason)                                                                    \
    do {                                                                                           \
        if (RunningUnderWine())                                                                    \
            QSKIP("Not under Wine: " reason);                                                      \
    } while (false)

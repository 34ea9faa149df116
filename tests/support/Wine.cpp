#include "tests/support/Wine.h"

#ifdef Q_OS_WIN
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#endif

bool RunningUnderWine()
{
#ifdef Q_OS_WIN
    // Wine's ntdll exports its version; Windows' own does not.
    static const bool wine = [] {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll && GetProcAddress(ntdll, "wine_get_version");
    }();
    return wine;
#else
    return false;
#endif
}

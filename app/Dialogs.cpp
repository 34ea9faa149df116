#include "app/Dialogs.h"

#include <cstdio>
#include <cstdlib>

namespace {
Dialogs* g_dialogs = nullptr;
}

Dialogs& dialogs()
{
    if (!g_dialogs) {
        std::fputs("kartoteka: no dialogs installed\n", stderr);
        std::abort();
    }
    return *g_dialogs;
}

void setDialogs(Dialogs* d)
{
    g_dialogs = d;
}

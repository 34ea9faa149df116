/*
 * Runs an optional hook, then flushes the C output streams and ends the process.
 */
#include "cards/EndProcess.h"

#include "cards/PlatformFs.h"

#include <cstdio>

namespace {
std::function<void()> g_hook;
}

void EndProcess()
{
    if (g_hook)
        g_hook();
    std::fflush(nullptr);
    endProcessNow(0);
}

void setEndProcessHook(std::function<void()> hook)
{
    g_hook = std::move(hook);
}

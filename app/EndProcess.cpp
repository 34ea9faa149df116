/*
 * Ends the process through a replaceable hook.
 */
#include "app/EndProcess.h"

#include <cstdio>
#include <cstdlib>

namespace {
std::function<void()> g_hook;
}

void EndProcess()
{
    if (g_hook)
        g_hook();
    // _Exit need not flush open streams, so this does.
    std::fflush(nullptr);
    std::_Exit(0);
}

void setEndProcessHook(std::function<void()> hook)
{
    g_hook = std::move(hook);
}

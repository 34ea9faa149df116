/*
 * Hands out the installed dialogs and limits the dropped-characters notice to one per Reset().
 */
#include "app/Dialogs.h"

#include <cstdio>
#include <cstdlib>

namespace {
Dialogs* g_dialogs = nullptr;
std::function<void()> g_beforeModal;
} // namespace

Dialogs& dialogs()
{
    if (!g_dialogs) {
        std::fputs("kartoteka: no dialogs installed\n", stderr);
        std::abort();
    }
    // The hook runs on each fetch, so a kept reference would skip it for later windows.
    RunBeforeModalHook();
    return *g_dialogs;
}

void setDialogs(Dialogs* d)
{
    g_dialogs = d;
}

void setBeforeModalHook(std::function<void()> hook)
{
    g_beforeModal = std::move(hook);
}

void RunBeforeModalHook()
{
    if (g_beforeModal)
        g_beforeModal();
}

void DroppedNotice::Tell(const QString& characters)
{
    if (m_shown || characters.isEmpty())
        return;
    // Set first, so that a call while the message is open returns at once.
    m_shown = true;
    dialogs().message(QStringLiteral("Tyto znaky nelze do kartotéky uložit, a proto byly vynechány: ") + characters);
}

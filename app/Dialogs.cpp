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

void DroppedNotice::Tell(const QString& characters)
{
    if (m_shown || characters.isEmpty())
        return;
    m_shown = true;
    dialogs().message(QStringLiteral("Tyto znaky nelze do kartotéky uložit, a proto byly vynechány: ") + characters);
}

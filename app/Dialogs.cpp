/*
 * Callers reach the windows through one installed Dialogs object: its public methods run the
 * before-modal hook, then hand over to the virtual show functions that draw the window. The object
 * and the hook are shared state of this file. setDialogs must come before the first dialogs()
 * call, which otherwise aborts the process, while the hook may stay unset.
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
    return *g_dialogs;
}

// Before each window rather than in dialogs(): a getter only gets.
void Dialogs::message(const QString& text)
{
    RunBeforeModalHook();
    showMessage(text);
}

void Dialogs::error(const QString& text)
{
    RunBeforeModalHook();
    showError(text);
}

bool Dialogs::question(const QString& text)
{
    RunBeforeModalHook();
    return showQuestion(text);
}

RecoveryAnswer Dialogs::recoveryQuestion(const QString& text)
{
    RunBeforeModalHook();
    return showRecoveryQuestion(text);
}

QString Dialogs::openFile(QWidget* parent, const QString& filter)
{
    RunBeforeModalHook();
    return showOpenFile(parent, filter);
}

QString Dialogs::saveFile(QWidget* parent, const QString& filter, const QString& suffix)
{
    RunBeforeModalHook();
    return showSaveFile(parent, filter, suffix);
}

bool Dialogs::printSetup(QWidget* parent, QPrinter& printer)
{
    RunBeforeModalHook();
    return showPrintSetup(parent, printer);
}

ConflictAnswer Dialogs::conflict(const QString& text)
{
    RunBeforeModalHook();
    return showConflict(text);
}

void setDialogs(Dialogs* d)
{
    // Only the pointer is kept, so the object must outlive its last use through dialogs().
    g_dialogs = d;
}

void setBeforeModalHook(std::function<void()> hook)
{
    g_beforeModal = std::move(hook);
}

void RunBeforeModalHook()
{
    // Calling an empty std::function throws std::bad_function_call.
    if (g_beforeModal)
        g_beforeModal();
}

void DroppedNotice::Tell(const QString& characters)
{
    if (m_shown || characters.isEmpty())
        return;
    // Set before the window opens: if message() runs an event loop, a Tell made from inside it
    // returns at once instead of opening a second window.
    m_shown = true;
    dialogs().message(QStringLiteral("Tyto znaky nelze do kartotéky uložit, a proto byly vynechány: ") + characters);
}

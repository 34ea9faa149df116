#pragma once

#include "editor/Unit1.h"

#include <QDialog>
#include <QtGlobal>

// A control, menu or action of the main window (not of one of its dialogs), found by its object
// name and type; ends the test run when there is none.
template <class T> T* MainControl(const char* name)
{
    const QList<T*> found = Form1->findChildren<T*>(QString::fromLatin1(name));
    for (T* candidate : found) {
        bool inDialog = false;
        for (QObject* owner = candidate->parent(); owner && owner != Form1; owner = owner->parent())
            inDialog = inDialog || qobject_cast<QDialog*>(owner);
        if (!inDialog)
            return candidate;
    }
    qFatal("The main window has no %s", name);
}

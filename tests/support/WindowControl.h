#pragma once

#include <QString>
#include <QWidget>
#include <QtGlobal>

// A control of a window, found by its object name and type; ends the test run when there is none.
template <class T> T* Control(const QWidget* window, const char* name)
{
    T* found = window->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("%s has no %s", qPrintable(window->objectName()), name);
    return found;
}

#pragma once

#include <QAccessible>

#include <functional>

class QWidget;

// Gives a widget the role a screen reader should announce for it, where the default of its class
// says nothing useful: a toolbar panel is a tool bar, a divider a separator, a count a status line.
// Call it before the widget is first shown.
void SetAccessibleRole(QWidget* widget, QAccessible::Role role);

// Tells screen readers that the text of a label with a status-line role changed, so that they read
// it out although the focus is elsewhere.
void AnnounceStatusText(QWidget* label);

// Tests see each announcement here: without a screen reader, Qt sends no accessibility event.
void SetAnnounceHook(std::function<void(QWidget* label, const QString& text)> hook);

#pragma once

class QWidget;

// Lets a tool window of the main window go behind it: the window system otherwise keeps a window
// that belongs to another always in front of it (a transient window on X11, an owned window on
// Windows). The window stays the main window's child for its lifetime and placement.
void KeepOwnStacking(QWidget* window);

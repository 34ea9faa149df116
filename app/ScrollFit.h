#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QMainWindow;

// The window's own size (without its frame) that fits the available area with the frame around it:
// the designed size wherever it fits, else as much of it as the area holds, in each direction.
QSize FittedClientSize(const QSize& designed, const QRect& available, const QMargins& frame);

// A fixed-size main window that does not fit the available area (a small screen, a high scale) gets
// a size that fits, and its content scrolls inside it; the focus brings the control it reaches into
// view. A window that fits keeps its designed size and its content as it is.
void FitWindowInto(QMainWindow* window, const QRect& available, const QMargins& frame);

// The same on the window's screen, before it is first shown. It is fitted again once its frame is
// known, on another screen and when the screen's area changes, and placed anew where that changed
// its size.
void FitToScreen(QMainWindow* window);

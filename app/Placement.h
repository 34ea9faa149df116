#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// Where a window's frame goes: centred on a point, then moved back inside the available area of
// the screen where it would cross an edge. A window larger than that area (high scaling, a small
// screen) starts at its left or top edge, so that its top-left corner, title bar and menu stay on
// the screen rather than being centred off it.
QPoint PlaceWindow(const QRect& available, const QSize& frame, const QPoint& centre);

// Places a top-level window, before it is shown, in the middle of its screen's available area.
void PlaceOnScreen(QWidget* window);

// Places a window, before it is shown, centred over its parent's window (or on its screen when it
// has none).
void PlaceOverParent(QWidget* window);

#include "app/Placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

QPoint PlaceWindow(const QRect& available, const QSize& frame, const QPoint& centre)
{
    const QPoint centred = centre - QRect(QPoint(), frame).center();
    // The right and bottom edges first: where the window is larger than the area, the left and
    // top edges win.
    const int x = std::max(std::min(centred.x(), available.x() + available.width() - frame.width()), available.x());
    const int y = std::max(std::min(centred.y(), available.y() + available.height() - frame.height()), available.y());
    return {x, y};
}

namespace {

// The frame around a window's client area as far as it is known before the window is shown:
// its own once it has been on the screen, else that of another window, else none.
QMargins frameMarginsFor(const QWidget* window, const QWidget* other)
{
    for (const QWidget* w : {window, other})
        if (w && w->windowHandle())
            if (const QMargins m = w->windowHandle()->frameMargins(); !m.isNull())
                return m;
    return {};
}

QSize frameSize(const QWidget* window, const QMargins& margins)
{
    return window->size().grownBy(margins);
}

} // namespace

void PlaceOnScreen(QWidget* window)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    window->move(PlaceWindow(available, frameSize(window, frameMarginsFor(window, nullptr)), available.center()));
}

void PlaceOverParent(QWidget* window)
{
    const QWidget* parent = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    if (!parent || !parent->isVisible()) {
        PlaceOnScreen(window);
        return;
    }
    const QScreen* screen = parent->screen();
    if (!screen)
        return;
    // The client areas' centres meet; the frame's own top-left is what move() places.
    const QMargins margins = frameMarginsFor(window, parent);
    const QPoint centre = parent->mapToGlobal(parent->rect().center()) +
                          QPoint((margins.right() - margins.left()) / 2, (margins.bottom() - margins.top()) / 2);
    window->move(PlaceWindow(screen->availableGeometry(), frameSize(window, margins), centre));
}

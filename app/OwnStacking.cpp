/*
 * Clears the transient parent of a window's native handle, at once and again from an event filter
 * on each Show and WinIdChange, and leaves the QWidget parent as it is.
 */
#include "app/OwnStacking.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace {

class OwnStacking final : public QObject {
public:
    explicit OwnStacking(QWidget* window) : QObject(window), m_window(window) {}

    static void release(QWidget* window)
    {
        // A widget without a native window has no handle yet; the filter then catches its
        // creation.
        if (QWindow* handle = window->windowHandle(); handle && handle->transientParent())
            handle->setTransientParent(nullptr);
    }

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        // Qt ties the window to its parent's again whenever it makes or shows it.
        if (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange)
            release(m_window);
        // The event goes on to the window.
        return false;
    }

private:
    QWidget* m_window;
};

} // namespace

void KeepOwnStacking(QWidget* window)
{
    // As the window's child, the filter is deleted with it, so m_window cannot dangle.
    window->installEventFilter(new OwnStacking(window));
    OwnStacking::release(window);
}

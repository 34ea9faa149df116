#include "app/ScrollFit.h"

#include "app/Placement.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QWindow>

#include <algorithm>

namespace {

constexpr char DesignedSizeProperty[] = "kt_designedSize";

// The frame a window manager is likely to draw, before the window has been shown and its own is
// known: the style's title bar and frame width.
QMargins likelyFrame(const QWidget* window)
{
    if (const QWindow* handle = window->windowHandle(); handle && !handle->frameMargins().isNull())
        return handle->frameMargins();
    const int border = window->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, window);
    const int title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
    return {border, title + border, border, border};
}

// Keeps the focused control in view in the scrolled content.
class FollowFocus final : public QObject {
public:
    explicit FollowFocus(QScrollArea* area) : QObject(area), m_area(area)
    {
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            if (now && m_area->widget() && m_area->widget()->isAncestorOf(now))
                m_area->ensureWidgetVisible(now, 0, 0);
        });
    }

private:
    QScrollArea* m_area;
};

} // namespace

QSize FittedClientSize(const QSize& designed, const QRect& available, const QMargins& frame)
{
    const QSize room = available.size().shrunkBy(frame);
    return designed.boundedTo(room.expandedTo(QSize(1, 1)));
}

void FitWindowInto(QMainWindow* window, const QRect& available, const QMargins& frame)
{
    // The designed size, as the window first had it: a second fitting starts from it again.
    QVariant kept = window->property(DesignedSizeProperty);
    if (!kept.isValid()) {
        kept = window->size();
        window->setProperty(DesignedSizeProperty, kept);
    }
    const QSize designed = kept.toSize();
    const QSize fitted = FittedClientSize(designed, available, frame);
    auto* area = qobject_cast<QScrollArea*>(window->centralWidget());
    const bool scrolled = area && area->objectName() == QStringLiteral("ScrollFit");
    if (fitted == designed && !scrolled)
        return;
    if (!scrolled) {
        QWidget* content = window->takeCentralWidget();
        area = new QScrollArea;
        area->setObjectName(QStringLiteral("ScrollFit"));
        area->setFrameShape(QFrame::NoFrame);
        area->setFocusPolicy(Qt::NoFocus);
        // The window's own colour shows through, as around the content before.
        area->setAutoFillBackground(false);
        area->viewport()->setAutoFillBackground(false);
        area->setWidget(content);
        new FollowFocus(area);
        window->setCentralWidget(area);
    }
    window->setFixedSize(fitted);
}

namespace {

// Fits the window again once the window system has framed it (at its first exposure with a frame),
// when it moves to another screen and when its screen's available area changes.
class FollowScreen final : public QObject {
public:
    explicit FollowScreen(QMainWindow* window) : QObject(window), m_window(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        QWindow* handle = m_window->windowHandle();
        if (watched == m_window && event->type() == QEvent::Show && handle && handle != m_handle) {
            m_handle = handle;
            handle->installEventFilter(this);
            connect(handle, &QWindow::screenChanged, this, [this](QScreen* screen) {
                watch(screen);
                refit();
            });
            watch(handle->screen());
        } else if (watched == m_handle && event->type() == QEvent::Expose && !m_framed &&
                   !m_handle->frameMargins().isNull()) {
            m_framed = true;
            refit();
        }
        return false;
    }

private:
    void watch(QScreen* screen)
    {
        disconnect(m_screenWatch);
        if (screen)
            m_screenWatch = connect(screen, &QScreen::availableGeometryChanged, this, [this] { refit(); });
    }

    void refit()
    {
        const QScreen* screen = m_window->screen();
        if (!screen)
            return;
        const QSize before = m_window->size();
        FitWindowInto(m_window, screen->availableGeometry(), likelyFrame(m_window));
        if (m_window->size() != before)
            PlaceOnScreen(m_window);
    }

    QMainWindow* m_window;
    QWindow* m_handle = nullptr;
    QMetaObject::Connection m_screenWatch;
    bool m_framed = false;
};

} // namespace

void FitToScreen(QMainWindow* window)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    FitWindowInto(window, screen->availableGeometry(), likelyFrame(window));
    new FollowScreen(window);
}

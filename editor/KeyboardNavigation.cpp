#include "editor/KeyboardNavigation.h"

#include "app/AppError.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

KeyboardNavigation::KeyboardNavigation(QWidget* window, QList<QWidget*> parts, std::function<bool()> hasSelection,
                                       std::function<void()> openSelected)
    : QObject(window), m_window(window), m_hasSelection(std::move(hasSelection)),
      m_openSelected(std::move(openSelected))
{
    for (QWidget* part : parts)
        m_parts.append(part);
    // Seen before the table and the notes, which would take Ctrl+Tab as their own Tab.
    qApp->installEventFilter(this);
}

KeyboardNavigation::~KeyboardNavigation()
{
    qApp->removeEventFilter(this);
}

int KeyboardNavigation::partStep(const QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    switch (event->key()) {
    case Qt::Key_Tab:
        if (mods == Qt::ControlModifier)
            return 1;
        if (mods == (Qt::ControlModifier | Qt::ShiftModifier))
            return -1;
        break;
    case Qt::Key_Backtab:
        // Shift+Tab arrives as Backtab, with or without the Shift modifier left on.
        if (mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier))
            return -1;
        break;
    case Qt::Key_F6:
        if (mods == Qt::NoModifier)
            return 1;
        if (mods == Qt::ShiftModifier)
            return -1;
        break;
    default:
        break;
    }
    return 0;
}

int KeyboardNavigation::partWithFocus() const
{
    const QWidget* focus = QApplication::focusWidget();
    for (int i = 0; focus && i < m_parts.size(); ++i)
        if (const QWidget* part = m_parts.at(i); part && (part == focus || part->isAncestorOf(focus)))
            return i;
    return -1;
}

bool KeyboardNavigation::focusNextPart(bool forward)
{
    const int count = int(m_parts.size());
    const int from = partWithFocus();
    // From outside the parts, forward starts at the first and backward at the last.
    int i = from >= 0 ? from : (forward ? count - 1 : 0);
    for (int tried = 0; tried < count; ++tried) {
        i = (i + (forward ? 1 : count - 1)) % count;
        QWidget* part = m_parts.at(i);
        if (part && part->isVisible() && part->isEnabled()) {
            part->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

bool KeyboardNavigation::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !m_window || widget->window() != m_window)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const int step = partStep(key);
    const bool enter = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                       (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && !m_parts.isEmpty() &&
                       widget == m_parts.first() && m_hasSelection();
    if (step == 0 && !enter)
        return false;
    if (type == QEvent::ShortcutOverride) {
        // Claimed, so that the key arrives here as a key press rather than as a control's shortcut.
        event->accept();
        return true;
    }
    if (step != 0) {
        focusNextPart(step > 0);
        return true;
    }
    // As a double-click on it: the same opening, the save question for the card being left included.
    guarded([this] { m_openSelected(); });
    return true;
}

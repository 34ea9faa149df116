#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QKeyEvent;
class QWidget;

// The main window's keys for moving between its parts: Ctrl+Tab and F6 go to the next of the card
// list, the table and the notes, Ctrl+Shift+Tab and Shift+F6 to the previous one, skipping the
// hidden ones. Tab itself is left to the part: the table moves from cell to cell, the notes take
// it as a character. Enter on a selected card of the list opens it.
class KeyboardNavigation final : public QObject {
    Q_OBJECT
public:
    // The parts in the order the keys visit them; the first is the card list, whose Enter runs
    // openSelected when a card is selected.
    KeyboardNavigation(QWidget* window, QList<QWidget*> parts, std::function<bool()> hasSelection,
                       std::function<void()> openSelected);
    ~KeyboardNavigation() override;

    // Gives the focus to the next (or previous) shown part after the one holding it; false when
    // no part is shown.
    bool focusNextPart(bool forward);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // +1, -1, or 0 when the key is not one of ours.
    static int partStep(const QKeyEvent* event);
    int partWithFocus() const;

    QPointer<QWidget> m_window;
    QList<QPointer<QWidget>> m_parts;
    std::function<bool()> m_hasSelection;
    std::function<void()> m_openSelected;
};

#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// What the print commands ask of the window that shows the cards.
class PrintDesk {
public:
    virtual ~PrintDesk() = default;

    // The open card's table rows, as "key=value" lines, and its notes with CR LF line breaks.
    virtual QStringList OpenCardRows() const = 0;
    virtual QString OpenCardNotes() const = 0;
    // The open card's name, which heads its print.
    virtual QString OpenCardName() const = 0;
    // The card files' names as the list shows them, in order.
    virtual QStringList ListedNames() const = 0;
    // The window a dialog of a print command belongs to.
    virtual QWidget* DeskWindow() = 0;
};

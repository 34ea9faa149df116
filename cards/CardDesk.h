#pragma once

#include <QString>

// What the new-card, delete-card and find-card windows ask of the window where the cards are
// listed and edited.
class CardDesk {
public:
    virtual ~CardDesk() = default;

    // Leaves the open card as opening another one does: its changes saved, asked about or kept.
    // False when the user chose to stay on the card: the command that leaves it stops.
    virtual bool LeaveCard() = 0;
    // Shows the card of that name as the one being edited, before its file is written: the caption,
    // a table of one empty row, no notes and no picture. The views stay as shown or hidden.
    virtual void BeginNewCard(const QString& name) = 0;
    // The card file at the path was created: the list is read again.
    virtual void CardCreated(const QString& path) = 0;
    // The open card's file at the path was deleted: the list is read again and the card views
    // close, nothing of the card left to print or edit.
    virtual void OpenCardDeleted(const QString& path) = 0;
    // Selects the listed card with this file name, or nothing when none is listed; opens nothing.
    // True when it was found.
    virtual bool SelectCard(const QString& fileName, Qt::CaseSensitivity cs = Qt::CaseSensitive) = 0;
};

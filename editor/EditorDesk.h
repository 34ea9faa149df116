#pragma once

#include <QString>

#include <functional>

// What the outside-change check and the recovery ask of the window that shows the open card: the
// card list and the opening, which are the window's. The card itself is the CardDocument.
class EditorDesk {
public:
    virtual ~EditorDesk() = default;

    // Leaves the open card as opening another one does. False when the user chose to stay.
    virtual bool LeaveCard() = 0;
    // Opens the card at the document's path once the given step has filled the working folder.
    virtual void OpenCardFile(const std::function<void()>& unpack) = 0;
    // Reads the card list from the card folder again; nothing is selected afterwards.
    virtual void ReadList() = 0;
    // Selects the listed card with this file name, or nothing; opens nothing. True when found.
    virtual bool SelectCard(const QString& fileName, Qt::CaseSensitivity cs = Qt::CaseSensitive) = 0;
    // The open card's file at the path was deleted: the list is read again and the card views
    // close, nothing of the card left to print or edit.
    virtual void OpenCardDeleted(const QString& path) = 0;
    // The selected card's file name, or empty when nothing is selected.
    virtual QString SelectedName() const = 0;

    // Where the views of the card stand, so that a reload puts them back.
    struct ViewPlace {
        int row = -1;
        int gridTop = 0;
        int notesTop = 0;
    };
    virtual ViewPlace CurrentViewPlace() const = 0;
    virtual void RestoreViewPlace(const ViewPlace& place) = 0;
};

#pragma once

#include <QString>
#include <QStringList>

// What the search window needs from the card desk, which the main window provides.
class SearchDesk {
public:
    virtual ~SearchDesk() = default;

    // The card files of the card list, in its order.
    virtual QStringList ListedNames() const = 0;
    // The file name of the card open in the editor, or empty when none is open.
    virtual QString openCardFileName() const = 0;
    // Selects the listed card and opens it as a double-click in the list does, save question
    // included; only selects it when it is the card already open.
    virtual void openListedCard(const QString& fileName) = 0;
    // In the open card: puts the cursor on a row of the table, or selects a range of the notes,
    // where a line break counts one character.
    virtual void goToTableRow(int row) = 0;
    virtual void selectNotesRange(qsizetype start, qsizetype length) = 0;
    // What the editor holds of the open card now, unsaved edits included: its table's lines and its
    // notes, a line break as one character.
    virtual QStringList openCardRows() const = 0;
    virtual QString openCardNotes() const = 0;
};

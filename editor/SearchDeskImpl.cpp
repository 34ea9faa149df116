// The main window's side of the search window: the card list, the open card, and the way to a match.
#include "editor/Unit1.h"

#include "app/ConnectGuarded.h"
#include "cards/CardDocument.h"
#include "cards/CardName.h"
#include "cards/Unit8.h"
#include "editor/FileListBox.h"
#include "editor/KeyValueGrid.h"
#include "editor/NotesEdit.h"

#include <QMenu>
#include <QTextCursor>

void TForm1::connectSearch()
{
    // Every reading of the card list, also the first one after start-up and one that found the same
    // names, reaches the index: it compares each card's file with what it holds.
    const auto listed = [this] {
        if (SearchForm)
            SearchForm->CardsListed(List->items());
    };
    connect(List->model(), &QAbstractItemModel::modelReset, this, listed);
    connect(List, &FileListBox::namesReadAgain, this, listed);
    // The program's own writes reach it at once.
    connect(this, &TForm1::cardFilesChanged, this, [](const QStringList& paths) {
        if (SearchForm)
            for (const QString& path : paths)
                SearchForm->CardWritten(FileNamePart(path));
    });
    connectGuarded(Search1, &QAction::triggered, this, [] {
        if (SearchForm)
            SearchForm->ShowModeless();
    });
}

QString TForm1::openCardFileName() const
{
    // The editing menu is enabled exactly while a card is open in the editor.
    return Edit1->isEnabled() ? FileNamePart(m_document->path()) : QString();
}

void TForm1::openListedCard(const QString& fileName)
{
    const int row = List->findItem(fileName);
    if (row < 0)
        return;
    List->setCurrentRow(row);
    List->scrollTo(List->model()->index(row, 0));
    activateWindow();
    if (openCardFileName() != fileName)
        ListDblClick();
    // The card just opened is what the user looks at next; the search window stays open behind.
    raise();
    activateWindow();
}

QStringList TForm1::openCardRows() const
{
    return m_document->rows();
}

QString TForm1::openCardNotes() const
{
    return m_document->notes();
}

void TForm1::goToTableRow(int row)
{
    if (row < 0 || row >= ListB->lineCount())
        return;
    ListB->setCurrentLine(row);
    ListB->setFocus();
}

void TForm1::selectNotesRange(qsizetype start, qsizetype length)
{
    QTextCursor cursor = Memo1->textCursor();
    cursor.setPosition(Memo1->documentPosition(start));
    cursor.setPosition(Memo1->documentPosition(start + length), QTextCursor::KeepAnchor);
    Memo1->setTextCursor(cursor);
    Memo1->setFocus();
    Memo1->ensureCursorVisible();
}

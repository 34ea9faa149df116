// The main window for the keyboard and for screen readers: moving between its parts, opening a
// card by Enter, the picture command in the menu, the notes' menu, the names and roles of the
// toolbar, and the full names of cut card names.
#include "editor/Unit1.h"

#include "app/Accessible.h"
#include "app/ConnectGuarded.h"
#include "editor/CardListTips.h"
#include "editor/FileListBox.h"
#include "editor/KeyValueGrid.h"
#include "editor/KeyboardNavigation.h"
#include "editor/NotesEdit.h"
#include "editor/NotesMenu.h"

#include <QLabel>
#include <QMenu>

void TForm1::connectAccess()
{
    // The toolbar's panels group its buttons; the lines between them only divide.
    SetAccessibleRole(Panel2, QAccessible::ToolBar);
    Panel2->setAccessibleName(QStringLiteral("Karty"));
    SetAccessibleRole(Panel3, QAccessible::ToolBar);
    Panel3->setAccessibleName(QStringLiteral("Úpravy karty"));
    SetAccessibleRole(Panel1, QAccessible::ToolBar);
    Panel1->setAccessibleName(QStringLiteral("Program"));
    SetAccessibleRole(Bevel1, QAccessible::Separator);
    SetAccessibleRole(Bevel2, QAccessible::Separator);

    // Enter opens the card the list's focus frame is on: the list taken by F6 or Ctrl+Tab frames its
    // first card without selecting it.
    new KeyboardNavigation(
        this, {List, ListB, Memo1}, [this] { return List->selectedRow() >= 0 || List->currentRow() >= 0; },
        [this] {
            if (List->selectedRow() < 0)
                List->setCurrentRow(List->currentRow());
            ListDblClick();
        });

    // The picture is otherwise chosen only by a click on it. It follows the editing menu.
    Picture1 = new QAction(QStringLiteral("Vybrat obrázek…"), Edit1);
    // Before "Historie karty…": the commands on the card's content first.
    Edit1->insertAction(CardHistory1, Picture1);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    connectGuarded(Picture1, &QAction::triggered, this, &TForm1::Image1Click);

    NotesMenuCommands notes;
    constexpr int undoKey = (Qt::CTRL | Qt::Key_Z).toCombined();
    notes.canUndo = [this] { return Edit1->isEnabled() && Undo1->isEnabled() && Memo1->canUndoOnce(); };
    notes.undo = [this] { runMenuKey(undoKey); };
    for (const MenuKey& entry : std::as_const(m_keys))
        if (entry.key != undoKey)
            notes.programKeys.append(QKeySequence(entry.key));
    InstallNotesMenu(Memo1, std::move(notes));

    ShowCutNamesAsTips(List);
}

void TForm1::showWelcome(bool visible)
{
    // Covered by the card views while a card is open: not there for a screen reader either.
    for (QLabel* label : {Label1, Label2, Label3, Label4, Label5, Label6, Label8, Label9})
        label->setVisible(visible);
}

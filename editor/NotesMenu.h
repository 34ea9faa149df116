#pragma once

#include <QKeySequence>
#include <QList>

#include <functional>

class QMenu;
class NotesEdit;

// What the notes' pop-up menu offers in the program's own terms.
struct NotesMenuCommands {
    // Whether the program's undo (Ctrl+Z) would undo now, and that undo itself.
    std::function<bool()> canUndo;
    std::function<void()> undo;
    // The keys that the main window gives a meaning of its own: an item shown with one of them
    // loses the key from its caption.
    QList<QKeySequence> programKeys;
};

// The text editor's standard pop-up menu, with the program's one-step undo instead of the
// editor's own (and no redo, which the program does not have).
QMenu* MakeNotesMenu(NotesEdit* notes, const NotesMenuCommands& commands);

// Shows that menu on the notes' context-menu request from now on.
void InstallNotesMenu(NotesEdit* notes, NotesMenuCommands commands);

#include "editor/NotesMenu.h"

#include "app/AppError.h"
#include "editor/NotesEdit.h"

#include <QAction>
#include <QMenu>

namespace {

// The key an item shows after its tab, if any.
QKeySequence shownKey(const QAction* action)
{
    const qsizetype tab = action->text().indexOf(u'\t');
    return tab < 0 ? QKeySequence() : QKeySequence::fromString(action->text().mid(tab + 1), QKeySequence::NativeText);
}

bool isEditorAction(const QAction* action, const char16_t* name, QKeySequence::StandardKey key)
{
    if (action->objectName() == QString::fromUtf16(name))
        return true;
    const QKeySequence shown = shownKey(action);
    return !shown.isEmpty() && QKeySequence::keyBindings(key).contains(shown);
}

} // namespace

QMenu* MakeNotesMenu(NotesEdit* notes, const NotesMenuCommands& commands)
{
    QMenu* menu = notes->createStandardContextMenu();
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || action->menu())
            continue;
        if (isEditorAction(action, u"edit-redo", QKeySequence::Redo)) {
            menu->removeAction(action);
            action->deleteLater();
        } else if (isEditorAction(action, u"edit-undo", QKeySequence::Undo)) {
            // The editor's own undo is switched off; this one is what Ctrl+Z runs.
            action->disconnect();
            action->setEnabled(commands.canUndo());
            QObject::connect(action, &QAction::triggered, notes, [undo = commands.undo] { guarded(undo); });
        } else if (const QKeySequence key = shownKey(action); !key.isEmpty() && commands.programKeys.contains(key)) {
            action->setText(action->text().left(action->text().indexOf(u'\t')));
        }
    }
    return menu;
}

void InstallNotesMenu(NotesEdit* notes, NotesMenuCommands commands)
{
    notes->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(notes, &QWidget::customContextMenuRequested, notes,
                     [notes, commands = std::move(commands)](const QPoint& pos) {
                         QMenu* menu = MakeNotesMenu(notes, commands);
                         menu->setAttribute(Qt::WA_DeleteOnClose);
                         menu->popup(notes->viewport()->mapToGlobal(pos));
                     });
}

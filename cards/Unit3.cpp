#include "cards/Unit3.h"

#include "app/AppError.h"
#include "app/AppState.h"
#include "app/Dialogs.h"
#include "app/WindowColor.h"
#include "cards/CardArchive.h"
#include "cards/CardDesk.h"
#include "cards/CardList.h"
#include "cards/CardName.h"
#include "cards/NewFile.h"
#include "cards/PlatformFs.h"

#include <QLineEdit>

TAdd* Add = nullptr;

namespace {

// Makes the card file, empty, only when no file of its name (in any letter case) is there at this
// moment; false when one is. An empty name is a card name here (".krt"), so the card writer, which
// refuses it, is not the one to make it. A file that cannot be made at all is left to the writing
// of the card, which then fails at its own step as it always has.
bool claimCardFile(const QString& target)
{
    const QString folder = target.left(target.lastIndexOf(u'/') + 1);
    if (CardFileExists(folder, FileNamePart(target)))
        return false;
    try {
        // Beside its place, so that the move that refuses an existing file stays on one file system.
        NewFile file(target, FileRole::UserFile, QString());
        return file.commitIfAbsent();
    } catch (const AppError&) {
        return true;
    }
}

} // namespace

TAdd::TAdd(QWidget* parent, CardDesk& desk)
    : NameDialog(parent, desk,
                 {QStringLiteral("Nový soubor"), 253, 79, QStringLiteral("Jméno:"), 55, QRect(88, 44, 76, 30),
                  QStringLiteral("Přidat"), QStyle::SP_FileDialogNewFolder, QRect(176, 44, 73, 30)})
{
    Add = this;
    setObjectName(QStringLiteral("Add"));
    RunFormCreate();
}

void TAdd::FormCreate()
{
    Edit1->clear();
    SetWindowColorFromSettings(this);
}

void TAdd::CreateCard()
{
    const QString name = Edit1->text();
    // Also keeps a name from leading out of the card folder.
    if (const QString refusal = NameRefusal(name); !refusal.isEmpty()) {
        dialogs().message(refusal);
        return;
    }
    const QString target = CardFilePath(name);
    if (CardFileExists(CardFolder(), name + QString::fromUtf16(CardSuffix))) {
        dialogs().message(QStringLiteral("Soubor: \"") + target + QStringLiteral("\" již existuje!"));
        return;
    }

    // The open card is left as an opening leaves it, so that its unsaved changes are not lost.
    if (!m_desk.LeaveCard())
        return;
    // The name is taken now, before the editor is emptied: another copy of the program may have
    // made a card of that name while the save question was open.
    if (!claimCardFile(target)) {
        dialogs().message(QStringLiteral("Soubor: \"") + target + QStringLiteral("\" již existuje!"));
        return;
    }

    // Working files left under this name (a card deleted while open) must not become the new
    // card's, or its first save would pack their picture. The rest of the working folder stays.
    for (const QString& path : {WorkingTablePath(name), WorkingNotesPath(name), WorkingPicturePath(name)})
        if (const EntryKind kind = entryKindOf(path); kind == EntryKind::File || kind == EntryKind::Link)
            removeEntry(path);
    m_desk.BeginNewCard(name);

    // No members: the card opens empty, and its first save writes its own. What it replaces is
    // the empty file that claimed the name just now: nothing for the history to keep.
    PackCard({}, 3, target, VersionRule::None);
    m_desk.CardCreated(target);
    hide();
}

#include "cards/Unit3.h"

#include "app/AppError.h"
#include "app/AppState.h"
#include "app/Dialogs.h"
#include "app/WindowColor.h"
#include "cards/CardArchive.h"
#include "cards/CardDesk.h"
#include "cards/CardList.h"
#include "cards/CardName.h"
#include "cards/PlatformFs.h"

#include <QLineEdit>

TAdd* Add = nullptr;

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

    // Working files left under this name (a card deleted while open) must not become the new
    // card's, or its first save would pack their picture. The rest of the working folder stays.
    for (const QString& path : {WorkingTablePath(name), WorkingNotesPath(name), WorkingPicturePath(name)})
        if (const EntryKind kind = entryKindOf(path); kind == EntryKind::File || kind == EntryKind::Link)
            removeEntry(path);
    m_desk.BeginNewCard(name);

    // No members: the card opens empty, and its first save writes its own.
    PackCard({}, 3, target);
    m_desk.CardCreated(target);
    hide();
}

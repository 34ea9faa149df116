#include "cards/Unit3.h"

#include "app/AppError.h"
#include "app/AppState.h"
#include "app/Dialogs.h"
#include "app/UiFont.h"
#include "app/WindowColor.h"
#include "cards/CardArchive.h"
#include "cards/CardList.h"
#include "cards/CardName.h"
#include "cards/DialogControls.h"
#include "cards/PlatformFs.h"
#include "editor/KeyValueGrid.h"
#include "editor/NotesEdit.h"
#include "editor/Unit1.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

TAdd* Add = nullptr;

TAdd::TAdd(QWidget* parent) : KForm(parent, QStringLiteral("Nový soubor"), 253, 79)
{
    Add = this;
    setFont(UiFont(11));

    Label7 = MakeDialogLabel(this, QStringLiteral("Jméno:"), 8, 8, 55, 20, 16);
    Edit1 = new QLineEdit(this);
    Edit1->setGeometry(80, 8, 169, 21);
    Edit1->installEventFilter(this);
    SpeedButton3 = MakeDialogButton(this, QStringLiteral("Zrušit"), QStyle::SP_DialogCancelButton, 88, 44, 76, 30, 13);
    SpeedButton2 =
        MakeDialogButton(this, QStringLiteral("Přidat"), QStyle::SP_FileDialogNewFolder, 176, 44, 73, 30, 11);
    setFocusProxy(Edit1);

    connect(SpeedButton2, &QToolButton::clicked, this, [this] { guarded([this] { SpeedButton2Click(); }); });
    connect(SpeedButton3, &QToolButton::clicked, this, [this] { guarded([this] { SpeedButton3Click(); }); });
    RunFormCreate();
}

void TAdd::FormCreate()
{
    Edit1->clear();
    SetWindowColorFromSettings(this);
}

void TAdd::FormShow()
{
    Edit1->clear();
    Edit1->setFocus();
}

void TAdd::SpeedButton2Click()
{
    CreateCard();
}

void TAdd::SpeedButton3Click()
{
    hide();
}

void TAdd::Edit1KeyPress(QChar key)
{
    if (key == QChar(13))
        CreateCard();
    if (key == QChar(27))
        hide();
}

void TAdd::FormKeyPress(QChar key)
{
    Edit1KeyPress(key);
}

void TAdd::CreateCard()
{
    AppState& app = App();
    const QString name = Edit1->text();
    // A card lives in the card folder: a name must not lead out of it.
    if (name.contains(u'/') || name.contains(u'\\') || name.contains(QChar(0))) {
        dialogs().message(QStringLiteral("Neplatné jméno souboru: \"") + name + u'"');
        return;
    }
    const QString target = CardFilePath(name);
    if (CardFileExists(app.ProgramDir + QStringLiteral("FILES/"), name + QStringLiteral(".krt"))) {
        dialogs().message(QStringLiteral("Soubor: \"") + target + QStringLiteral("\" již existuje!"));
        return;
    }

    // The open card is left as an opening leaves it, so that its unsaved changes are not lost.
    Form1->LeaveCard();

    app.CardPath = target;
    app.CardName = name;
    Form1->setWindowTitle(QString::fromUtf16(AppTitle) + QStringLiteral(" - ") + name);
    // Working files left under this name (a card deleted while open) must not become the new
    // card's, or its first save would pack their picture. The rest of the working folder stays.
    for (const QString& path : {WorkingTablePath(name), WorkingNotesPath(name), WorkingPicturePath(name)})
        if (const EntryKind kind = entryKindOf(path); kind == EntryKind::File || kind == EntryKind::Link)
            removeEntry(path);
    Form1->ListB->clearLines();
    Form1->Memo1->clearText();
    Form1->ListB->setLines({QStringLiteral("=")});
    Form1->Image1->clear();
    guarded([&app] { Form1->LoadPicture(app.ProgramDir + QStringLiteral("nselect.bmp")); });

    // No members: the card opens empty, and its first save writes its own.
    PackCard({}, 3, target);
    Form1->ReadList();
    hide();
}

void TAdd::keyPressEvent(QKeyEvent* event)
{
    const QChar key = KeyPressChar(event);
    if (!key.isNull())
        guarded([this, key] { FormKeyPress(key); });
    KForm::keyPressEvent(event);
}

bool TAdd::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        const QChar key = KeyPressChar(static_cast<QKeyEvent*>(event));
        if (key == QChar(13) || key == QChar(27)) {
            guarded([this, key] { Edit1KeyPress(key); });
            // Handled here: it must not reach the window's own handler as well.
            return true;
        }
    }
    return KForm::eventFilter(watched, event);
}

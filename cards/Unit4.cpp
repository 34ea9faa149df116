#include "cards/Unit4.h"

#include "app/AppError.h"
#include "app/AppState.h"
#include "app/ConnectGuarded.h"
#include "app/Controls.h"
#include "app/Dialogs.h"
#include "app/UiFont.h"
#include "app/WindowColor.h"
#include "cards/CardDesk.h"
#include "cards/CardList.h"
#include "cards/CardName.h"

#include <QFileInfo>
#include <QLabel>
#include <QToolButton>

#include <algorithm>

TVymazat* Vymazat = nullptr;

namespace {

// Anything but a folder: whatever stands at the card's path is what the deletion removes.
bool existsAndIsNoFolder(const QString& path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.exists() && !info.isDir();
}

QString quoted(const QString& path)
{
    return u'"' + path + u'"';
}

} // namespace

// The caption's doubled "t" and its space before "?" are kept as they stand, on purpose.
TVymazat::TVymazat(QWidget* parent, CardDesk& desk)
    : KForm(parent, QStringLiteral("Odsttranit ?"), 189, 123), m_desk(desk)
{
    Vymazat = this;
    setFont(UiFont(11));

    Label7 = MakeDialogLabel(this, QStringLiteral("Label7"), QStringLiteral("Opravdu chcete odstranit tento soubor?"),
                             8, 8, 174, 32, 13, true);
    Label7->setWordWrap(true);
    // Wrapped within its designed width; a wider desktop font may need a third line.
    Label7->setGeometry(8, 8, 174, std::max(32, Label7->heightForWidth(174)));
    Label1 = MakeDialogLabel(this, QStringLiteral("Label1"), QString(), 16, 54, 21, 13, 11);
    SpeedButton1 = MakeToolButton(this, QStringLiteral("SpeedButton1"), QStringLiteral("Ne"), QStyle::SP_DialogNoButton,
                                  QRect(8, 83, 65, 30), 11);
    SpeedButton3 = MakeToolButton(this, QStringLiteral("SpeedButton3"), QStringLiteral("Ano"),
                                  QStyle::SP_DialogYesButton, QRect(112, 83, 65, 30), 11);
    // The window itself takes the keys: it has no control that takes the focus.
    setFocusPolicy(Qt::StrongFocus);

    setObjectName(QStringLiteral("Vymazat"));

    connectGuarded(SpeedButton3, &QToolButton::clicked, this, &TVymazat::SpeedButton3Click);
    connectGuarded(SpeedButton1, &QToolButton::clicked, this, &TVymazat::SpeedButton1Click);
    RunFormCreate();
}

void TVymazat::FormCreate()
{
    SetWindowColorFromSettings(this);
}

void TVymazat::FormShow()
{
    Label1->setText(FileNamePart(App().CardPath));
    Label1->adjustSize();
    setFocus();
}

void TVymazat::SpeedButton3Click()
{
    DeleteCard();
}

void TVymazat::SpeedButton1Click()
{
    hide();
}

void TVymazat::FormKeyPress(QChar key)
{
    if (key == EnterKey)
        DeleteCard();
    if (key == EscKey)
        hide();
}

void TVymazat::DeleteCard()
{
    const QString path = App().CardPath;
    if (!existsAndIsNoFolder(path)) {
        dialogs().message(QStringLiteral("Chyba: soubor ") + quoted(path) + QStringLiteral(" neexistuje."));
        return;
    }
    const CardRemoval removal = RemoveCardFile(path);
    // Unsaved changes of the deleted card are dropped there: no file is left to take them.
    m_desk.OpenCardDeleted(path);
    hide();
    if (existsAndIsNoFolder(path))
        dialogs().message(QStringLiteral("Chyba: soubor ") + quoted(path) + QStringLiteral(" stále existuje."));
    else if (removal == CardRemoval::IntoTrash)
        dialogs().message(QStringLiteral("Kartu ") + quoted(CardNameOf(path)) +
                          QStringLiteral(" nelze uložit do historie; byla přesunuta do koše."));
}

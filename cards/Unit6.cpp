#include "cards/Unit6.h"

#include "app/AppError.h"
#include "app/Dialogs.h"
#include "app/UiFont.h"
#include "app/WindowColor.h"
#include "cards/DialogControls.h"
#include "editor/FileListBox.h"
#include "editor/Unit1.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>

#include <algorithm>

Thledat* hledat = nullptr;

Thledat::Thledat(QWidget* parent) : KForm(parent, QStringLiteral("Najít soubor"), 255, 76)
{
    hledat = this;
    setFont(UiFont(11));

    Label7 = MakeDialogLabel(this, QStringLiteral("Hledat:"), 8, 8, 54, 20, 16);
    Edit1 = new QLineEdit(this);
    Edit1->setGeometry(80, 8, 169, 21);
    Edit1->installEventFilter(this);
    SpeedButton3 = MakeDialogButton(this, QStringLiteral("Zrušit"), QStyle::SP_DialogCancelButton, 80, 36, 81, 30, 13);
    SpeedButton2 =
        MakeDialogButton(this, QStringLiteral("Hledat"), QStyle::SP_FileDialogContentsView, 176, 36, 73, 30, 11);
    setFocusProxy(Edit1);

    connect(SpeedButton2, &QToolButton::clicked, this, [this] { guarded([this] { SpeedButton2Click(); }); });
    connect(SpeedButton3, &QToolButton::clicked, this, [this] { guarded([this] { SpeedButton3Click(); }); });
    RunFormCreate();
}

void Thledat::FormCreate()
{
    SetWindowColorFromSettings(this);
}

void Thledat::FormShow()
{
    Edit1->clear();
    Edit1->setFocus();
}

void Thledat::SpeedButton2Click()
{
    FindCard();
}

void Thledat::SpeedButton3Click()
{
    hide();
}

void Thledat::Edit1KeyPress(QChar key)
{
    if (key == QChar(13))
        FindCard();
    if (key == QChar(27))
        hide();
}

void Thledat::FormKeyPress(QChar key)
{
    Edit1KeyPress(key);
}

void Thledat::FindCard()
{
    QString t = Edit1->text();
    // The extension counts only when its "." lies in the last part of a path.
    const qsizetype dot = t.lastIndexOf(u'.');
    const qsizetype cut = std::max(t.lastIndexOf(u'\\'), t.lastIndexOf(u':'));
    const QString extension = dot > cut ? t.mid(dot) : QString();
    if (QLocale().toUpper(extension) != QStringLiteral(".KRT")) {
        t += QStringLiteral(".krt");
        Edit1->setText(t);
    }

    FileListBox* list = Form1->List;
    const int found = list->findItem(t, Qt::CaseInsensitive);
    if (found < 0)
        dialogs().message(QStringLiteral("Soubor nenalezen - ") + t);

    // Selecting from here opens nothing: the list opens a card only on a double-click.
    if (found >= 0) {
        list->setCurrentRow(found);
    } else {
        list->setCurrentRow(-1);
    }
    hide();
}

void Thledat::keyPressEvent(QKeyEvent* event)
{
    const QChar key = KeyPressChar(event);
    if (!key.isNull())
        guarded([this, key] { FormKeyPress(key); });
    KForm::keyPressEvent(event);
}

bool Thledat::eventFilter(QObject* watched, QEvent* event)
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

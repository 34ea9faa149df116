/*
 * Builds a small window for typing a card's name and leads keys and clicks to one of two ends:
 * Act(), which the derived class supplies, or hiding the window. While the edit has the focus, the
 * event filter catches Enter and Esc; keys that reach the form come through FormKeyPress to the
 * same handler. Hiding does not destroy the window, so FormShow prepares it for each new use.
 */
#include "cards/NameDialog.h"

#include "app/AppError.h"
#include "app/ConnectGuarded.h"
#include "app/Controls.h"
#include "app/UiFont.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

NameDialog::NameDialog(QWidget* parent, CardDesk& desk, const Layout& layout)
    : KForm(parent, layout.caption, layout.width, layout.height), m_desk(desk)
{
    setFont(UiFont(11));

    Label7 = MakeDialogLabel(this, QStringLiteral("Label7"), layout.label, 8, 8, layout.labelWidth, 20, 16);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(80, 8, 169, 21);
    // Without this, eventFilter would not see the keys pressed in the edit.
    Edit1->installEventFilter(this);
    // A screen reader names the edit by its label.
    Edit1->setAccessibleName(layout.label.chopped(layout.label.endsWith(u':') ? 1 : 0));
    SpeedButton3 = MakeToolButton(this, QStringLiteral("SpeedButton3"), QStringLiteral("Zrušit"),
                                  QStyle::SP_DialogCancelButton, layout.cancel, 13);
    SpeedButton2 = MakeToolButton(this, QStringLiteral("SpeedButton2"), layout.action, layout.actionIcon,
                                  layout.actionGeometry, 11);
    // Focus given to the window itself goes on to the edit, so typing can start at once.
    setFocusProxy(Edit1);

    connectGuarded(SpeedButton2, &QToolButton::clicked, this, &NameDialog::SpeedButton2Click);
    connectGuarded(SpeedButton3, &QToolButton::clicked, this, &NameDialog::SpeedButton3Click);
}

void NameDialog::FormShow()
{
    // The name typed last time would otherwise still be there.
    Edit1->clear();
    Edit1->setFocus();
}

void NameDialog::SpeedButton2Click()
{
    Act();
}

void NameDialog::SpeedButton3Click()
{
    hide();
}

void NameDialog::Edit1KeyPress(QChar key)
{
    if (key == EnterKey)
        Act();
    if (key == EscKey)
        hide();
}

void NameDialog::FormKeyPress(QChar key)
{
    Edit1KeyPress(key);
}

bool NameDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        const QChar key = KeyPressChar(static_cast<QKeyEvent*>(event));
        // Other keys go on to the base class and then to the edit, or nothing could be typed.
        if (key == EnterKey || key == EscKey) {
            guarded([this, key] { Edit1KeyPress(key); });
            // Handled here: it must not reach the window's own handler as well.
            return true;
        }
    }
    return KForm::eventFilter(watched, event);
}

/*
 * Gives small windows a fixed frame, placement and guarded steps. Subclasses fill in FormCreate,
 * FormShow and FormKeyPress, whose failures end in the error box instead of reaching Qt.
 */
#include "app/KForm.h"

#include "app/AppError.h"
#include "app/Colors.h"
#include "app/Controls.h"
#include "app/Dialogs.h"
#include "app/Placement.h"
#include "app/WindowColor.h"

#include <QKeyEvent>
#include <QShowEvent>

KForm::KForm(QWidget* parent, const QString& caption, int clientWidth, int clientHeight)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setWindowTitle(caption);
    setFixedSize(clientWidth, clientHeight);
    setSizeGripEnabled(false);
    // The designed colour, kept when the settings' colour cannot be read.
    SetWindowColor(this, MoneyGreen);
}

void KForm::setVisible(bool visible)
{
    // Where QDialog would place it on its first showing: it then leaves the window where it is.
    if (visible && !isVisible() && !testAttribute(Qt::WA_Moved))
        PlaceOverParent(this);
    QDialog::setVisible(visible);
}

void KForm::ShowModeless()
{
    setModal(false);
    show();
    raise();
    activateWindow();
}

namespace {
std::function<void(KForm*)> g_modalHook;
}

void KForm::setModalHook(std::function<void(KForm*)> hook)
{
    g_modalHook = std::move(hook);
}

void KForm::ShowModal()
{
    RunBeforeModalHook();
    if (g_modalHook) {
        g_modalHook(this);
        return;
    }
    exec();
}

// Called from KForm's own constructor, this would reach the empty FormCreate, since the subclass
// is not built yet.
void KForm::RunFormCreate()
{
    guarded([this] { FormCreate(); });
}

void KForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, as when a minimised window is restored, and
    // must not repeat FormShow.
    if (!event->spontaneous())
        guarded([this] { FormShow(); });
}

void KForm::keyPressEvent(QKeyEvent* event)
{
    if (const QChar key = KeyPressChar(event); !key.isNull())
        guarded([this, key] { FormKeyPress(key); });
    // Skipping QDialog keeps Esc from rejecting the dialog and Enter from pressing its default
    // button, even when FormKeyPress does nothing.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

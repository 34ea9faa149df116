/*
 * Implements the show functions of Dialogs with Qt's message, file and print dialogs, each run
 * modally on the stack and turned into a plain answer. The message boxes share runCentred for
 * placing and focus. Two-way questions are read from the result of exec(), while the recovery and
 * conflict questions compare the clicked button, since they have a third outcome or buttons of
 * their own. File dialogs give back a path, empty when cancelled.
 */
#include "app/QtDialogs.h"

#include "app/AppState.h"
#include "app/Placement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>

namespace {

// Message windows stand in the middle of the screen, owned by the window that was active, which
// takes the focus back when they close.
int runCentred(QMessageBox& box)
{
    // Read before exec(), since the box itself becomes the active window while it runs.
    QWidget* owner = QApplication::activeWindow();
    // PlaceOnScreen centres by the current size, so the box takes the size its text needs first.
    box.adjustSize();
    PlaceOnScreen(&box);
    const int result = box.exec();
    // A hidden owner is left alone, as it cannot take the focus.
    if (owner && owner->isVisible())
        owner->activateWindow();
    return result;
}

int show(QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, QString::fromUtf16(AppTitle), text, buttons, QApplication::activeWindow());
    // The texts carry card names and file paths, which may hold markup: shown as they are.
    box.setTextFormat(Qt::PlainText);
    // Only the Yes/No boxes need this: with a single OK button Qt uses that one for both Enter and
    // Esc.
    if (buttons & QMessageBox::Yes) {
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    }
    return runCentred(box);
}

// The recovery question. A message box takes Esc and its close button for its one No button;
// here they close it with no button pressed.
class RecoveryBox final : public QMessageBox {
public:
    explicit RecoveryBox(const QString& text)
        : QMessageBox(QMessageBox::NoIcon, QString::fromUtf16(AppTitle), text, QMessageBox::Yes | QMessageBox::No,
                      QApplication::activeWindow())
    {
        setTextFormat(Qt::PlainText);
        setDefaultButton(QMessageBox::Yes);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // The base class would click the escape button here; reject() ends exec() with
        // clickedButton() still null, which showRecoveryQuestion reads as Later.
        if (event->matches(QKeySequence::Cancel)) {
            event->accept();
            reject();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
    // Goes past QMessageBox::closeEvent on purpose, since that one records the escape button as
    // clicked; QDialog's only rejects.
    void closeEvent(QCloseEvent* event) override { QDialog::closeEvent(event); }
};

} // namespace

void QtDialogs::showMessage(const QString& text)
{
    show(QMessageBox::NoIcon, text, QMessageBox::Ok);
}

void QtDialogs::showError(const QString& text)
{
    show(QMessageBox::Critical, text, QMessageBox::Ok);
}

bool QtDialogs::showQuestion(const QString& text)
{
    return show(QMessageBox::NoIcon, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

RecoveryAnswer QtDialogs::showRecoveryQuestion(const QString& text)
{
    RecoveryBox box(text);
    runCentred(box);
    // The result of exec() is not used. Both buttons exist, so a null clickedButton() equals
    // neither and falls through to Later, which keeps the recovery copy.
    if (box.clickedButton() == box.button(QMessageBox::Yes))
        return RecoveryAnswer::Restore;
    if (box.clickedButton() == box.button(QMessageBox::No))
        return RecoveryAnswer::Discard;
    return RecoveryAnswer::Later;
}

ConflictAnswer QtDialogs::showConflict(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf16(AppTitle), text, QMessageBox::NoButton,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    // Buttons with their own text have no StandardButton value to compare with the result of
    // exec(), so the pointers are kept; the box owns the buttons.
    QPushButton* asNew = box.addButton(QStringLiteral("Uložit jako novou kartu"), QMessageBox::AcceptRole);
    QPushButton* overwrite = box.addButton(QStringLiteral("Přepsat"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Zrušit"), QMessageBox::RejectRole);
    box.setDefaultButton(asNew);
    // Esc and the window's close button count as a click on this one, so they end in Cancel.
    box.setEscapeButton(cancel);
    runCentred(box);
    if (box.clickedButton() == asNew)
        return ConflictAnswer::SaveAsNew;
    if (box.clickedButton() == overwrite)
        return ConflictAnswer::Overwrite;
    return ConflictAnswer::Cancel;
}

void SetUpOpenFileDialog(QFileDialog& dialog, const QString& filter)
{
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // One entry per choice: "A (*.a);;B (*)" becomes two, the first being selected at the start.
    dialog.setNameFilters(filter.split(QStringLiteral(";;")));
    // The choices show their names only ("BMP Obrázky", "Všechny soubory"); the patterns still
    // decide which files are listed.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
}

QString QtDialogs::showOpenFile(QWidget* parent, const QString& filter)
{
    QFileDialog dialog(parent);
    SetUpOpenFileDialog(dialog, filter);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    // value(0) gives an empty string for an empty list, where indexing would be out of range.
    return dialog.selectedFiles().value(0);
}

QString QtDialogs::showSaveFile(QWidget* parent, const QString& filter, const QString& suffix)
{
    QFileDialog dialog(parent);
    // AnyFile lets the user type a name that does not exist yet, which ExistingFile would refuse.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(filter.split(QStringLiteral(";;")));
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    // Added only to a name typed without a suffix: with "txt", "karta" becomes "karta.txt" and
    // "karta.bmp" stays.
    dialog.setDefaultSuffix(suffix);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}

bool QtDialogs::showPrintSetup(QWidget* parent, QPrinter& printer)
{
    // The dialog works on the caller's printer itself, so accepted settings are in it on return;
    // nothing is printed here.
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

/*
 * Puts the open card or the list of all cards into the application state as a print body and
 * heading, then opens the print window over it; a third command opens the printer set-up dialog.
 */
#include "print/PrintCommands.h"

#include "app/AppState.h"
#include "app/Dialogs.h"
#include "print/PrintDesk.h"
#include "print/PrintText.h"
#include "print/SharedPrinter.h"
#include "print/Unit7.h"

#include <QLabel>

namespace {

bool printersFound()
{
    if (!InstalledPrinters().isEmpty())
        return true;
    dialogs().message(QStringLiteral("Nenalezena žádná tiskárna!"));
    return false;
}

} // namespace

void Selecteditem1Click(const PrintDesk& desk)
{
    if (!printersFound())
        return;
    // Body and heading are in place before ShowModeless, because the window's FormShow builds its
    // preview from PrintBody.
    App().PrintBody = CardPrintBody(desk.OpenCardRows(), desk.OpenCardNotes());
    const QString name = desk.OpenCardName();
    PrintForm->SetTitle(QStringLiteral("Tisk: ") + name);
    App().PrintHeading = name;
    PrintForm->ShowModeless();
}

void Listofitems1Click(const PrintDesk& desk)
{
    if (!printersFound())
        return;
    App().PrintBody = ListPrintBody(desk.ListedNames());
    PrintForm->SetTitle(QStringLiteral("Tisk: Seznam všech"));
    App().PrintHeading = QStringLiteral("Seznam všech souborů");
    PrintForm->ShowModeless();
}

void Printsettings1Click(PrintDesk& desk)
{
    dialogs().printSetup(desk.DeskWindow(), SharedPrinter());
}

#include "print/PrintCommands.h"

#include "app/AppState.h"
#include "app/Dialogs.h"
#include "editor/FileListBox.h"
#include "editor/KeyValueGrid.h"
#include "editor/NotesEdit.h"
#include "editor/Unit1.h"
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

void Selecteditem1Click()
{
    if (!printersFound())
        return;
    App().PrintBody = CardPrintBody(Form1->ListB->lines(), Form1->Memo1->text());
    PrintForm->Label1->setText(QStringLiteral("Tisk: ") + App().CardName);
    App().PrintHeading = App().CardName;
    PrintForm->ShowModeless();
}

void Listofitems1Click()
{
    if (!printersFound())
        return;
    App().PrintBody = ListPrintBody(Form1->List->items());
    PrintForm->Label1->setText(QStringLiteral("Tisk: Seznam všech"));
    App().PrintHeading = QStringLiteral("Seznam všech souborů");
    PrintForm->ShowModeless();
}

void Printsettings1Click()
{
    dialogs().printSetup(Form1, SharedPrinter());
}

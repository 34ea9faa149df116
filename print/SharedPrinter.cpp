/*
 * Keeps the program's one printer object in step with the selected printer's name in the
 * application state. Both ways of selecting first check that no job is running, then store the
 * name and pass it to the printer object. A PrintingScope holds the flag that blocks them.
 */
#include "print/SharedPrinter.h"

#include "app/AppError.h"
#include "app/AppState.h"

#include <QPrinter>
#include <QPrinterInfo>

namespace {

void checkNotBusy()
{
    if (App().Printing)
        throw AppError(QStringLiteral("Printing in progress"));
}

// The set-up dialog can send the printer's output to a file; the printer chosen for a job must
// receive it instead.
void printToPrinter(const QString& name)
{
    QPrinter& printer = SharedPrinter();
    if (!printer.outputFileName().isEmpty())
        printer.setOutputFileName(QString());
    printer.setPrinterName(name);
}

} // namespace

QPrinter& SharedPrinter()
{
    static QPrinter printer(QPrinter::HighResolution);
    return printer;
}

const QStringList& InstalledPrinters()
{
    // Filled once, so a position taken from this list stays valid for SelectPrinter() for the
    // whole run.
    static const QStringList printers = QPrinterInfo::availablePrinterNames();
    return printers;
}

int DefaultPrinterIndex()
{
    const QString name = QPrinterInfo::defaultPrinterName();
    if (name.isEmpty())
        return -1;
    return int(InstalledPrinters().indexOf(name));
}

void SelectPrinter(int index)
{
    checkNotBusy();
    const QStringList& printers = InstalledPrinters();
    // Checked before anything is stored, so a bad position leaves the earlier selection in force.
    if (index < 0 || index >= printers.size())
        throw AppError(QStringLiteral("Printer selection out of range"));
    App().SelectedPrinter = printers.at(index);
    printToPrinter(App().SelectedPrinter);
}

void SelectDefaultPrinter()
{
    checkNotBusy();
    const QString name = QPrinterInfo::defaultPrinterName();
    if (name.isEmpty())
        throw AppError(QStringLiteral("There is no default printer"));
    App().SelectedPrinter = name;
    printToPrinter(name);
}

bool SelectedPrinterReady()
{
    // QPrinter ignores the name of a printer that is not installed.
    const QString& selected = App().SelectedPrinter;
    // An empty name means nothing has been selected yet, and the printer object is used as it
    // stands.
    return selected.isEmpty() || SharedPrinter().printerName() == selected;
}

PrintingScope::PrintingScope()
{
    // A plain flag, not a count: the end of one scope clears it, so scopes must not overlap.
    App().Printing = true;
}

PrintingScope::~PrintingScope()
{
    App().Printing = false;
}

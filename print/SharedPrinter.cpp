#include "print/SharedPrinter.h"

#include "app/AppError.h"

#include <QPrinter>
#include <QPrinterInfo>

namespace {

bool g_busy = false;
QString g_selected; // the printer the program selected last

void checkNotBusy()
{
    if (g_busy)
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
    if (index < 0 || index >= printers.size())
        throw AppError(QStringLiteral("Printer selection out of range"));
    g_selected = printers.at(index);
    printToPrinter(g_selected);
}

void SelectDefaultPrinter()
{
    checkNotBusy();
    const QString name = QPrinterInfo::defaultPrinterName();
    if (name.isEmpty())
        throw AppError(QStringLiteral("There is no default printer"));
    g_selected = name;
    printToPrinter(name);
}

bool SelectedPrinterReady()
{
    // QPrinter ignores the name of a printer that is not installed.
    return g_selected.isEmpty() || SharedPrinter().printerName() == g_selected;
}

bool PrinterBusy()
{
    return g_busy;
}

void SetPrinterBusy(bool busy)
{
    g_busy = busy;
}

#include "print/SharedPrinter.h"

#include "app/AppError.h"

#include <QPrinter>
#include <QPrinterInfo>

namespace {

bool g_busy = false;

void checkNotBusy() {
    if (g_busy)
        throw AppError(QStringLiteral("Printing in progress"));
}

} // namespace

QPrinter& SharedPrinter() {
    static QPrinter printer(QPrinter::HighResolution);
    return printer;
}

const QStringList& InstalledPrinters() {
    static const QStringList printers = QPrinterInfo::availablePrinterNames();
    return printers;
}

int PrinterIndex() {
    const QString name = SharedPrinter().printerName();
    if (name.isEmpty())
        return -1;
    return int(InstalledPrinters().indexOf(name));
}

void SelectPrinter(int index) {
    checkNotBusy();
    const QStringList& printers = InstalledPrinters();
    if (index < 0 || index >= printers.size())
        throw AppError(QStringLiteral("Printer selection out of range"));
    SharedPrinter().setPrinterName(printers.at(index));
}

void SelectDefaultPrinter() {
    checkNotBusy();
    const QString name = QPrinterInfo::defaultPrinterName();
    if (name.isEmpty())
        throw AppError(QStringLiteral("There is no default printer"));
    SharedPrinter().setPrinterName(name);
}

bool PrinterBusy() {
    return g_busy;
}

void SetPrinterBusy(bool busy) {
    g_busy = busy;
}

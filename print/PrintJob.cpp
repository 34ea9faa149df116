#include "print/PrintJob.h"

#include "app/AppError.h"
#include "app/Dialogs.h"
#include "print/PageLayout.h"
#include "print/SharedPrinter.h"

#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

QString PrintFailedText() {
    return QStringLiteral("Nastala chyba. Zkontrolujte prosím, jestli je vaše tiskárna připojena.");
}

bool PrintTextJob(QPrinter& printer, const QString& text) {
    // A queue removed since the list was read would swallow the job without a word.
    if (printer.outputFormat() == QPrinter::NativeFormat &&
        !QPrinterInfo::availablePrinterNames().contains(printer.printerName()))
        return false;
    printer.setDocName(QString());
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    bool written = true;
    try {
        PageLayout layout(painter, printer);
        layout.write(text);
    } catch (const AppError&) {
        written = false;
    }
    const bool closed = painter.end();
    return written && closed && printer.printerState() != QPrinter::Error;
}

void SendToPrinter(const QString& text) {
    SetPrinterBusy(true);
    const bool ok = SelectedPrinterReady() && PrintTextJob(SharedPrinter(), text);
    SetPrinterBusy(false);
    if (!ok)
        dialogs().message(PrintFailedText());
}

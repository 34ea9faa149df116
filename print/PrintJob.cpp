#include "print/PrintJob.h"

#include "app/AppError.h"
#include "app/Dialogs.h"
#include "print/PageLayout.h"
#include "print/SharedPrinter.h"

#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#ifdef KT_HAVE_CUPS
#include <cups/cups.h>
#endif

namespace {

// Qt hands the finished job to CUPS and drops the answer, so a queue that refuses jobs would pass
// for success. The answer is still CUPS's last status on this thread.
bool jobAccepted(const QPrinter& printer)
{
#ifdef KT_HAVE_CUPS
    if (printer.outputFormat() == QPrinter::NativeFormat)
        return cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE;
#else
    Q_UNUSED(printer);
#endif
    return true;
}

} // namespace

QString PrintFailedText()
{
    return QStringLiteral("Nastala chyba. Zkontrolujte prosím, jestli je vaše tiskárna připojena.");
}

bool PrintTextJob(QPrinter& printer, const QString& text)
{
    // A queue removed since it was chosen would swallow the job without a word.
    if (printer.outputFormat() == QPrinter::NativeFormat &&
        !QPrinterInfo::availablePrinterNames().contains(printer.printerName()))
        return false;
    printer.setDocName(QString());
    // The page is the printable area: Qt's own default margins would come on top of the printer's.
    const QPageLayout pageLayout = printer.pageLayout();
    printer.setPageMargins(pageLayout.minimumMargins(), pageLayout.units());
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
    return written && closed && printer.printerState() != QPrinter::Error && jobAccepted(printer);
}

void SendToPrinter(const QString& text)
{
    bool ok = false;
    {
        const PrintingScope printing;
        ok = SelectedPrinterReady() && PrintTextJob(SharedPrinter(), text);
    }
    if (!ok)
        dialogs().message(PrintFailedText());
}

#pragma once

#include <QStringList>

class QPrinter;

// The one printer object of the program: the printer set-up dialog acts on it from the main
// window and from the settings window, and printing uses it.
QPrinter& SharedPrinter();

// The installed printers' names, read when first needed and kept for the rest of the run:
// printers added or removed later are seen at the next start.
const QStringList& InstalledPrinters();

// The position of the system's default printer, looked up now, in InstalledPrinters(); -1 when no
// default printer exists or it is not in the list.
int DefaultPrinterIndex();

// Makes the printer at a position of InstalledPrinters() the current one. Throws AppError while a
// job is being printed or when there is no printer at that position.
void SelectPrinter(int index);

// Makes the system's default printer, looked up now, the current one. Throws AppError while a job
// is being printed or when no default printer exists.
void SelectDefaultPrinter();

// False when the printer last selected has gone since the list was read: the printer object then
// still holds the one before, which must not receive the job.
bool SelectedPrinterReady();

// Marks a job as being handed to the printer for as long as it lives, however it ends: the
// printer cannot be changed meanwhile.
class PrintingScope final {
public:
    PrintingScope();
    ~PrintingScope();
    PrintingScope(const PrintingScope&) = delete;
    PrintingScope& operator=(const PrintingScope&) = delete;
};

#pragma once

#include <QString>

class QPrinter;

// The message shown when a job cannot be opened, written or closed.
QString PrintFailedText();

// Prints text as one job without a title on the shared printer; a failure shows PrintFailedText()
// and nothing else.
void SendToPrinter(const QString& text);

// Prints text as one job on a printer, laid out as plain text. False when the job could not be
// opened, written or closed.
bool PrintTextJob(QPrinter& printer, const QString& text);

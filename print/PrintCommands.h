#pragma once

class PrintDesk;

// The main window's print commands, for the cards the desk shows. Connect them through
// connectGuarded().

// Shows the print window for the open card: its table lines, a lone CR, then its notes.
void Selecteditem1Click(const PrintDesk& desk);
// Shows the print window for the list of all cards.
void Listofitems1Click(const PrintDesk& desk);
// Runs the printer set-up dialog on the shared printer.
void Printsettings1Click(PrintDesk& desk);

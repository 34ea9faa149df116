#pragma once

// The main window's print commands. Connect them through connectGuarded().

// Shows the print window for the open card: its table lines, a lone CR, then its notes.
void Selecteditem1Click();
// Shows the print window for the list of all cards.
void Listofitems1Click();
// Runs the printer set-up dialog on the shared printer.
void Printsettings1Click();

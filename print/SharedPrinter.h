#pragma once

class QPrinter;

// The one printer object of the program: the printer set-up dialog acts on it from the main
// window and from the settings window, and printing uses it.
QPrinter& SharedPrinter();

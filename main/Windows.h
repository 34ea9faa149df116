#pragma once

// The composition: the one place that knows every window.

// Creates the seven windows in their order: the main window first, then the settings, About,
// new card, delete card, find card and print windows. Each is reachable through its global
// instance while its creation step runs. From then on RecolourWindows (app/WindowColor.h) sets the
// background colour of the main window and of the settings, About, new card, delete card and find
// card windows; the print window keeps its own.
void CreateWindows();

// Destroys them again (for tests; the program ends without it).
void DestroyWindows();

#pragma once

// Creates the seven windows in their order: the main window first, then the settings, About,
// new card, delete card, find card and print windows. Each is reachable through its global
// instance while its creation step runs.
void CreateWindows();

// Sets the background colour of the main window and of the settings, About, new card, delete card
// and find card windows; the print window keeps its own.
void RecolourWindows(int color);

// Destroys them again (for tests; the program ends without it).
void DestroyWindows();

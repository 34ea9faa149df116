#pragma once

// Creates the seven windows in their order: the main window first, then the settings, About,
// new card, delete card, find card and print windows. Each is reachable through its global
// instance while its creation step runs.
void CreateWindows();

// Destroys them again (for tests; the program ends without it).
void DestroyWindows();

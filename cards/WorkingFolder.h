#pragma once

// Deletes the files and symbolic links directly in App().TempDir (never what a link points to);
// sub-folders and their contents stay. Never fails and reports nothing.
void ClearTempDir();

#pragma once

#include <QString>

// Deletes the files and symbolic links directly in App().TempDir (never what a link points to);
// sub-folders and their contents stay. Never fails and reports nothing.
void ClearTempDir();

// Which copy of the program works where, so that no copy empties another's working files. The copy
// holding the lock TEMP.lock in the program's folder (a kernel lock, held while it runs; the file
// names the holder) works in TEMP/ itself. A copy that starts while another holds it works in a
// folder of its own inside TEMP/, named after its owner (OwnerIdentity::tag) and locked by the
// owner.lock inside it, which ClearTempDir of any copy leaves alone. A lock or folder whose owner has
// gone (OwnerHasGone) is taken or removed; what other computers own stays. Returns the working
// folder, ending with "/". A claim this process made before is released first.
QString ClaimWorkingFolder(const QString& programDir);

// At the end of a run: the folder of its own, if any, is removed with what it holds, and the lock
// is released.
void ReleaseWorkingFolder();

// What the name of a copy's own working folder begins with, its owner's tag following.
inline constexpr char16_t CopyFolderPrefix[] = u".kartoteka-copy-";

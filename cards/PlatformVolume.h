#pragma once

#include <QString>

// Whether the folder lies on a disk of this computer, where the system reports changes to files
// and a file's size and time are current. False for a network share or a FUSE mount (sshfs, say),
// and when the folder's file system cannot be asked: there a change is only seen by looking.
bool IsLocalFolder(const QString& folder);

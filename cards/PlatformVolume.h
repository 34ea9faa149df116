#pragma once

#include "cards/PlatformFs.h"

#include <QString>

// True when the folder lies on a file system of this computer, where the kernel's lock and the
// change notices see every process using it; false on a network or FUSE file system, or when it
// cannot be told.
bool FolderIsLocal(const QString& folder);
// Tests stand in a network folder for a local one: 1 every folder is local, 0 none is, -1 ask the
// system (the default).
void SetFolderIsLocalForTests(int answer);

// The identity of the folder at the path (links followed): device and inode, volume serial and file
// index on Windows. False when no folder is there.
bool FolderIdentityOf(const QString& path, quint64* device, quint64* inode);

// The identity of an open file (its descriptor, as QFile::handle gives it), as fileIdentityOf gives
// it for a path. False when it cannot be told.
bool OpenFileIdentity(int fd, FileIdentity* identity);

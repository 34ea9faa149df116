#pragma once

#include <QString>

// Replacing a file while keeping the one it replaced, as cheaply as the file system allows: a hard
// link to it made first, then the two swapped in one step where the system can (the file swapped
// out is exactly the one that was there at that moment: when another program wrote it an instant
// before, that one is kept), else renamed over; a copy where there are no links.

enum class KeptBy { Nothing, Exchange, Link, Copy };

struct KeepingReplace {
    QString failure;          // why the file could not be replaced; empty on success
    bool crossDevice = false; // the replace failed because the two lie on different file systems
    KeptBy keptBy = KeptBy::Nothing;
    QString keepFailure; // why the replaced file could not be kept (the replace went on without it)
};

// Moves `from` over `to` (a file, never a link: the caller resolves links). The file that was at
// `to`, when there was one, ends at `keepAs`, which must not exist; its folder must exist. When the
// replace fails, nothing is kept and `to` is as it was.
KeepingReplace replaceKeeping(const QString& from, const QString& to, const QString& keepAs);

// Moves the file to the new place (same file system: a rename; else a synced copy and the original
// removed), never over an existing file. The system's reason when it fails; nothing moved then.
QString moveToNewPlace(const QString& from, const QString& to);

// Copies the file into a new file at the place, synced, made under a temporary name beside it and
// renamed in; never over an existing file. The system's reason when it fails; nothing left then.
QString copyToNewPlace(const QString& from, const QString& to);

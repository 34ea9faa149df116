#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

class KernelLock;

// A recovery copy keeps the open card's unsaved table, notes and picture so that a crash loses
// at most the last moments of work. Each running program keeps its copy in a folder of its own,
// RECOVERY/<id>/ in the program's folder, and holds the kernel lock on RECOVERY/<id>.lock (the file
// names its owner) for as long as it runs. A copy is taken only when its owner has gone
// (OwnerHasGone): on a shared folder another computer's copy is never taken. The folder holds:
//   copy.krt         an archive in the card format: the header member recovery.hdr and the card's
//                    table and notes members, named as in the card file;
//   picture-<n>.bmp  the working picture, when the card has one; kept out of the archive so that
//                    it is written again only when it changes.
// Every file is written whole beside its place and renamed over it, the picture before the
// archive that names it, so a crash leaves the previous copy or the new one.

// The folder of all copies: the program's folder + "RECOVERY/".
QString RecoveryFolder(const QString& programDir);

// What the header of a copy records.
struct RecoveryHeader {
    QString cardFile;       // the card file's name in FILES/
    QDateTime time;         // when the state was taken, UTC
    QString pictureFile;    // the picture's name in the copy's folder; empty when there is none
    qint64 pictureSize = 0; // its size and SHA-1, checked before it is used
    QByteArray pictureHash; // hexadecimal
    QByteArray source;      // the card file the edits were made on (CardStamp::toLine); may be empty
};

// True for a name a copy may give its card: a card file name in FILES/, nothing that leads out.
bool IsRecoverableCardFile(const QString& fileName);

// The bytes of copy.krt. Throws AppError when the archive cannot be made.
QByteArray FormatCopyArchive(const RecoveryHeader& header, const QByteArray& table, const QByteArray& notes);

// A copy left by a program that no longer runs, locked by this one while it decides.
struct LeftoverCopy {
    LeftoverCopy();
    ~LeftoverCopy();
    LeftoverCopy(LeftoverCopy&&) noexcept;
    LeftoverCopy& operator=(LeftoverCopy&&) noexcept;

    QString folder; // the copy's folder, ending with "/"
    std::unique_ptr<KernelLock> lock;
    RecoveryHeader header;
    QByteArray table; // the working-file bytes, as the editor wrote them
    QByteArray notes;
    int pictureNumber = -1; // n of picture-<n>.bmp, -1 when there is none
};

struct LeftoverScan {
    std::vector<LeftoverCopy> copies; // newest first
    int damagedRemoved = 0;           // damaged or foreign copies found and removed
};

// Looks through RECOVERY/ for copies that no running program holds. A copy another running
// program holds is left alone; locks and folders without a copy are tidied away; a copy that
// cannot be read whole and checked (by the same readers that open a card) is removed. Never
// follows a link, never reads more than a copy may hold, and looks at a bounded number of entries.
LeftoverScan FindLeftoverCopies(const QString& recoveryFolder);

// Reads and checks one copy's folder; throws AppError when it is damaged or foreign.
void ReadCopyFolder(LeftoverCopy& copy);

// Writes the copy's table, notes and picture as the card's working files. Throws AppError.
void RestoreCopy(const LeftoverCopy& copy, const QString& tablePath, const QString& notesPath,
                 const QString& picturePath);

// Takes the lock file of a copy (made when missing) when its owner has gone, and names this
// process in it; null when a running program holds it or it cannot be made.
std::unique_ptr<KernelLock> TakeCopyLock(const QString& lockPath);

// Removes the copy's files and folder, then releases its lock.
void DiscardCopy(LeftoverCopy& copy);
// Releases the lock and leaves the copy for a later start.
void ReleaseCopy(LeftoverCopy& copy);

// Copies a picture file whole (at most MaxCopyPictureBytes) through a new file at the target;
// gives its size and its SHA-1 in hexadecimal. Throws AppError.
qint64 CopyPictureFile(const QString& from, const QString& to, QByteArray* sha1Hex);

// Removes the files and links directly in a folder (never what a link points to), copy.krt
// first, so that a removal cut short never leaves an archive naming a missing picture.
void EmptyCopyFolder(const QString& folder);

// Limits of what a copy may hold.
inline constexpr qint64 MaxCopyArchiveBytes = qint64(256) << 20;
inline constexpr qint64 MaxCopyTextBytes = qint64(256) << 20;
inline constexpr qint64 MaxCopyPictureBytes = qint64(512) << 20;

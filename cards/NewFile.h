#pragma once

#include "cards/CardHistory.h"
#include "cards/PlatformFs.h"
#include "cards/PlatformLock.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// What a written file is to the user, which decides how its final place is treated.
enum class FileRole {
    // A file the user keeps and may have made a link or read-only: a card file, config.txt, the
    // scratch file. A link is written through into its target and stays a link; a file without
    // any write bit is not replaced; a replaced file keeps its permission bits.
    UserFile,
    // A file of the program's own that holds the user's edits: a working file in TEMP/ (the save
    // writes the table and notes there, the picture command the picture) or the recovery copy. Its
    // temporary file lies beside it, and a link at its place is replaced, never followed.
    WorkingFile,
    // A working file unpacked from a card: as a working file, but not synced. It is a copy of a
    // card file that is on the disk, made anew at every opening; syncing it would protect nothing
    // and make every opening wait for the disk.
    UnpackedFile,
};

// A file written whole under a temporary name and moved to its final place only when complete
// and on the disk: the new file is synced before the rename and its folder after it (but for an
// UnpackedFile). The temporary file of a user's file is written in the working folder
// (App().TempDir) when one is set, so that a killed write leaves nothing in the card folder;
// where the final place lies on another file system, it is then copied beside it first. A
// failure leaves neither a partial file nor a stray temporary one. Failures throw
// CannotCreateFile with the path given.
class NewFile final {
public:
    explicit NewFile(QString target, FileRole role = FileRole::UserFile);
    // As above, but the temporary file of a user's file lies in tempFolder, or beside its final place
    // when that is empty; App() is not read, so any thread may write this way.
    NewFile(QString target, FileRole role, const QString& tempFolder);
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    void write(const char* data, qint64 size);
    // Moves the write position within what is written so far (the archive writer goes back to
    // fill in a header).
    void seek(qint64 position);
    qint64 pos() const { return m_temp.pos(); }
    // A card file: the file this write replaces goes into the card's history first, by the rule.
    void keepVersion(VersionRule rule) { m_versionRule = rule; }
    void commit();
    // As commit, but only when nothing is at the final place at that moment: otherwise the
    // temporary file is removed, nothing changes and it returns false.
    bool commitIfAbsent();

private:
    void open(FileRole role, const QString& tempFolder);
    void finishTemp();
    [[noreturn]] void fail(const QString& reason);
    void moveAcross();
    // Moves the complete file over the final place, keeping the replaced file as m_versionPath.
    QString place(const QString& from, bool* crossDevice);

    QString m_target; // as given, for messages
    QString m_final;  // where the file lands: the target, or the end of the links at it
    QFile m_temp;
    KernelLock m_hold;      // keeps the temporary file locked up to its rename
    FileIdentity m_written; // of the file that goes into place, taken before its rename
    int m_keepBits = -1;    // the permission bits of the file replaced
    bool m_sync = true;
    bool m_committed = false;
    VersionRule m_versionRule = VersionRule::None;
    QString m_versionPath; // where the replaced file goes; empty: nowhere
    bool m_versionKept = false;
};

// The identity (PlatformFs FileIdentity) of the file the latest commit on this thread put in place,
// taken from it before it was renamed there, when that commit's target was the path (links
// followed). False when this thread's latest commit went elsewhere.
bool WrittenIdentity(const QString& path, FileIdentity* identity);

void WriteNewFile(const QString& path, const QByteArray& bytes, FileRole role = FileRole::UserFile);

// The whole file; throws CannotOpenFile.
QByteArray ReadWorkingFile(const QString& path);

// Whether new files are synced to the disk. Always on in the program; the benchmark turns it off
// to measure what syncing costs.
void SetWriteSync(bool on);

// The name of a temporary file of this process, begins with TempFilePrefix and goes on with its
// owner's tag (OwnerIdentity::tag). A killed write leaves such a file behind; RemoveLeftoverTempFiles
// tells it from a user's file by the whole pattern, and from a file being written by its lock.
inline constexpr char16_t TempFilePrefix[] = u".kartoteka-tmp-";
QString TempFileName();

// Removes the temporary files that a killed write of an earlier run left: in the program's folder,
// TEMP/ and the folders that the links at config.txt and the scratch file lead to, and that of the
// scratch file the settings name (empty when they name none). The card folder
// is not read for it: with 100,000 cards that alone would slow the start, and no temporary file is
// written there but for an instant when it lies on another file system than TEMP/. Only a file whose
// owner has gone (OwnerHasGone) is removed: never one of another computer.
void RemoveLeftoverTempFiles(const QString& programDir, const QString& scratchInSettings);

#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QFile;

// Which file a card was opened from or saved to, so that a file changed under us is noticed before
// it is overwritten. Size, time, device and inode are quick hints (network file systems and FAT
// renumber the last two); the hash of the file's bytes decides. The content digest covers what the
// user sees of the card (table, notes, picture), so that the same card written again with other
// archive bytes (member times, level) is no change.
struct CardStamp {
    QString path; // empty: nothing remembered
    qint64 size = -1;
    qint64 modifiedMs = 0;
    quint64 device = 0;
    quint64 inode = 0;
    QByteArray hash;    // SHA-1 of the file's bytes, hexadecimal
    QByteArray content; // CardContentDigest, hexadecimal

    bool isEmpty() const { return path.isEmpty(); }
    // One line of text for the recovery copy's header, and back; an unreadable line gives an empty
    // stamp for the path.
    QByteArray toLine() const;
    static CardStamp fromLine(const QString& path, const QByteArray& line);
};

// What a check of the card file found.
enum class CardFileState {
    Unchanged,  // the same bytes, or the same content written again
    Changed,    // other content: an outside change
    Vanished,   // no file there any more
    Unreadable, // changed, but its content could not be read (half written, say)
};

// The stamp of the card file as it is now, with the content digest given (taken from the working
// files that hold the same card). Throws AppError when the file cannot be read.
CardStamp StampCardFile(const QString& path, const QByteArray& content);

// The same in two steps, so that the hashing may run on another thread: the file's identity as it
// is now (throws AppError when there is no file), then the hash of its bytes, which stays empty when
// the file changed meanwhile (never throws).
CardStamp IdentifyCardFile(const QString& path);
void HashCardFile(CardStamp& stamp);

// A card file held open from before it is read, so that its stamp is of the file actually read, even
// when the path is given another file meanwhile (a sync tool's rename).
struct HeldCardFile {
    std::shared_ptr<QFile> file;
    CardStamp stamp; // its identity when opened; hash and content empty
    bool isEmpty() const { return !file; }
};
// Opens the card file and unpacks it into the folder (UnpackCard). Throws AppError.
HeldCardFile UnpackHeldCard(const QString& cardPath, const QString& folder);
// Tests replace the card file at the moment it has just been read.
void SetAfterCardReadForTests(std::function<void(const QString& cardPath)> hook);
// The hash of the held file's bytes, read through its own descriptor, into stamp (whose identity
// is the held one); left empty when the file changed while it was read. Any thread; never throws.
void HashHeldCardFile(const HeldCardFile& held, CardStamp& stamp);

// The identity of a card file this thread has just written: that of the file as it was written,
// before it was renamed into place, so that a file put there by someone else right after is not
// taken for it. Throws AppError when there is no file.
CardStamp IdentifyWrittenCardFile(const QString& path);

// Compares the card file with the stamp. When it is the same card, *now receives its current stamp.
// Reads the file only when a quick hint differs or the folder is not local (FolderIsLocal); unpacks
// it (into a folder of its own under the working folder) only when its bytes differ. A stamp without
// either hash (taken before they were made) knows the file by its identity alone: any other
// identity is a change. Never throws.
CardFileState CheckCardFile(const CardStamp& stamp, CardStamp* now = nullptr);

// The digest of a card's table, notes and picture as working files; a missing table or notes file
// counts as an empty one. Throws AppError when one cannot be read.
QByteArray WorkingContentDigest(const QString& table, const QString& notes, const QString& picture);

// The digest of a card file's content, as WorkingContentDigest gives it for its working files.
// Throws AppError.
QByteArray CardContentDigest(const QString& cardPath);
// The same, unpacked into a folder of its own under scratchFolder; reads no App() state, so any
// thread may call it.
QByteArray CardContentDigest(const QString& cardPath, const QString& scratchFolder);

// The first name "name (2)", "name (3)" … for which the folder holds no entry "<that>.krt" in any
// letter case, and under which every file of the card fits (CardNameFits): the end of a long name
// makes room for the number. Throws AppError when none is free within a bound.
QString FreeCardName(const QString& folder, const QString& name);

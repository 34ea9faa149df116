#pragma once

#include <QByteArray>
#include <QString>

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
    // The change time: a tool that writes other bytes and sets the old modification time back
    // cannot set it. Not kept in the line (0 there), so a stamp read back is checked by its hash.
    qint64 changedNs = 0;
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

// Compares the card file with the stamp. When it is the same card, *now receives its current stamp.
// Reads the file only when a quick hint differs; unpacks it (into a folder of its own under the
// working folder) only when its bytes differ. Never throws.
CardFileState CheckCardFile(const CardStamp& stamp, CardStamp* now = nullptr);

// The digest of a card's table, notes and picture as working files; a missing table or notes file
// counts as an empty one. Throws AppError when one cannot be read.
QByteArray WorkingContentDigest(const QString& table, const QString& notes, const QString& picture);

// The digest of a card file's content, as WorkingContentDigest gives it for its working files.
// Throws AppError.
QByteArray CardContentDigest(const QString& cardPath);

// The first name "name (2)", "name (3)" … for which the folder holds no entry "<that>.krt" in any
// letter case. Throws AppError when none is free within a bound.
QString FreeCardName(const QString& folder, const QString& name);

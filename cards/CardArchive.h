#pragma once

#include "cards/CardHistory.h"
#include "cards/NotesText.h"
#include "cards/Picture.h"
#include "cards/TableText.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <ctime>

// What a card file may hold: far more than any real card, little enough that opening any card
// stays within about 1 GB of memory and a few seconds. README.md says why each is what it is.
// libzip reads the whole list of members when it opens an archive.
inline constexpr quint64 MaxCardMembers = 65535;
inline constexpr quint64 MaxMemberListBytes = quint64(4) << 20;
// The card's own members, as stored and as unpacked: table and notes as their readers take them,
// the picture as large as the image reader decodes at all (PictureByteCapacity()).
inline constexpr quint64 MaxTableMemberBytes = quint64(TableByteCapacity);
inline constexpr quint64 MaxNotesMemberBytes = quint64(NotesCapacity);
// Together: less than the three at their own limits, so that they never all come at once.
inline constexpr quint64 MaxUnpackedBytes = quint64(192) << 20;

// One working file to pack, under the member name it takes in the card file.
struct PackPair {
    QString workingFile;
    QString memberName;
};

class NewFile;

// The writer of the latest PackCard, kept in App().CardWriter: the members it recorded and the
// level it was given. It holds no file open once PackCard has returned. WriteCard writes through
// one of its own.
class ArchiveWriter final {
public:
    struct Member {
        QString workingFile; // empty for a member written from memory
        QString memberName;
        quint64 size = 0;
        std::time_t lastWrite = 0;
        quint8 system = 0;
        quint32 attributes = 0;
        QByteArray bytes; // the member's bytes when it has no working file
    };

    // Records the working file as it is now; throws CannotOpenFile when it cannot be read.
    void AddFile(const QString& workingFile, const QString& memberName);
    // Records a member written from the bytes, with the time and attributes it is to carry.
    void AddBytes(const QByteArray& bytes, const QString& memberName, std::time_t lastWrite, quint8 system,
                  quint32 attributes);
    void SetLevel(quint32 level) { m_level = level; }
    // Writes every recorded member, Deflate at the level, into a new archive that replaces the
    // target only once it is complete and synced; the card file it replaces goes into the card's
    // history by the rule.
    void Save(const QString& target, VersionRule keep = VersionRule::Always) const;
    // Writes the archive into the new file, which the caller then commits; the target is named
    // in messages.
    void WriteTo(NewFile& out, const QString& target) const;

    const QList<Member>& members() const { return m_members; }
    quint32 level() const { return m_level; }

private:
    QList<Member> m_members;
    quint32 m_level = 6;
};

// Extracts the card's own members (table, notes, picture) of the card file into the folder under
// their working-file names (see CardArchive.cpp for how they are chosen); other members are left
// in the card file. A card beyond the limits above is refused before anything is written.
// Failures throw AppError; the members written before a failure stay.
void UnpackCard(const QString& cardPath, const QString& folder);

// Packs the pairs whose working files exist, in order, into the target at the level; the new
// writer replaces App().CardWriter. The target is written as NewFile writes a user's file: synced,
// through a link, never over a read-only file. Failures throw AppError and leave the old target
// as it was. The card file replaced goes into the card's history first, by the rule.
void PackCard(const QList<PackPair>& pairs, quint32 level, const QString& target,
              VersionRule keep = VersionRule::Always);

// The card's own members read into memory with the same limits and checks as UnpackCard; the
// picture only when asked for. Failures throw AppError.
struct CardMembers {
    QStringList table;
    QString notes; // lines separated by CR LF
    QByteArray picture;
};
CardMembers ReadCardMembers(const QString& cardPath, bool withPicture);

// The table's rows and the notes of a card file, read into memory with the same limits and checks as
// UnpackCard; the picture is not read. Failures throw AppError.
struct CardTexts {
    QStringList table;
    QString notes; // lines separated by CR LF
};
CardTexts ReadCardTexts(const QString& cardPath);

// The bytes of a card file's own members, as UnpackCard would write them as working files, read
// into memory with the same limits and checks; the card's name picks the members (a version of a
// card lies under another file name). Any thread. Failures throw AppError.
struct CardMemberBytes {
    QByteArray table;
    QByteArray notes;
    QByteArray picture;
    bool hasTable = false;
    bool hasNotes = false;
    bool hasPicture = false;
};
CardMemberBytes ReadCardMemberBytes(const QString& cardPath, const QString& cardName);

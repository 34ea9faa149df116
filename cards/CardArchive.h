#pragma once

#include <QList>
#include <QString>

#include <ctime>

// One working file to pack, under the member name it takes in the card file.
struct PackPair {
    QString workingFile;
    QString memberName;
};

// The writer of the latest PackCard, kept in App().CardWriter: the members it recorded and the
// level it was given. It holds no file open once PackCard has returned.
class ArchiveWriter final {
public:
    struct Member {
        QString workingFile;
        QString memberName;
        quint64 size = 0;
        std::time_t lastWrite = 0;
        quint8 system = 0;
        quint32 attributes = 0;
    };

    // Records the working file as it is now; throws CannotOpenFile when it cannot be read.
    void AddFile(const QString& workingFile, const QString& memberName);
    void SetLevel(quint32 level) { m_level = level; }
    // Writes every recorded member, Deflate at the level, into a new archive that replaces the
    // target only once it is complete.
    void Save(const QString& target) const;

    const QList<Member>& members() const { return m_members; }
    quint32 level() const { return m_level; }

private:
    QList<Member> m_members;
    quint32 m_level = 6;
};

// Extracts every file member of the card file into the folder (see CardArchive.cpp for the names
// it writes). Failures throw AppError; the members written before a failure stay.
void UnpackCard(const QString& cardPath, const QString& folder);

// Packs the pairs whose working files exist, in order, into the target at the level; the new
// writer replaces App().CardWriter. Failures throw AppError and leave the old target as it was.
void PackCard(const QList<PackPair>& pairs, quint32 level, const QString& target);

#pragma once

#include "app/AppError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// A whole card in memory.
struct CardContent {
    QStringList table;  // the table's lines, "key=value", as the table file holds them
    QString notes;      // the notes, lines separated by CR LF
    QByteArray picture; // the picture member's bytes (a BMP); empty: the card has no picture
};

enum class CardWriteMode { Replace, CreateNew };

struct CardWriteOptions {
    quint32 level = 2; // Deflate level: 2 as a save writes, 3 as a new card
    CardWriteMode mode = CardWriteMode::Replace;
    bool keepVersion = true; // the replaced card file goes into the card's history first
    // CreateNew looks for the name in every letter case in the folder. A caller that writes many
    // cards lists the folder once itself and turns this off: the look costs a reading of the whole
    // folder per card. The exact name stays exclusive either way.
    bool caseBlindCheck = true;
};

// Writes cardFolder + name + ".krt" with the members name + ".tbl", name + ".txt" and, when the
// picture is not empty, name + "1.bmp": whole and durable (temporary file beside the target, never
// in TEMP/; synced; renamed into place; folder synced); a link is written through, a read-only file
// refused, as the other card writes do. CreateNew creates the file exclusively: when a file of that
// name exists at the moment of writing (blind to letter case), it throws CardExists and changes
// nothing. Any thread may call it; it reads no App() state. Failures throw AppError with the texts
// the other writers use; nothing is written that UnpackCard would refuse.
void WriteCard(const QString& cardFolder, const QString& name, const CardContent& content,
               const CardWriteOptions& options = {});

// Thrown by CreateNew when the card file is there already; carries the path that was to be written.
class CardExists final : public AppError {
public:
    explicit CardExists(const QString& path);
    const QString& path() const noexcept { return m_path; }

private:
    QString m_path;
};

// The whole card (table, notes, picture bytes) read into memory through the same bounded reading
// and checks as UnpackCard. Any thread. Throws AppError.
CardContent ReadCard(const QString& cardFile);

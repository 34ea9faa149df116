#pragma once

// Opens a card file's bytes as the program does: unpack into the working folder, then read the
// card's table, notes and picture from there. Afterwards nothing may lie outside the working folder
// and no symbolic link inside it.

#include "FuzzSupport.h"

#include "app/AppError.h"
#include "cards/CardArchive.h"
#include "cards/NotesText.h"
#include "cards/Picture.h"
#include "cards/TableText.h"

#include <QDirIterator>
#include <QFileInfo>

#include <exception>

namespace fuzz {

inline void openCardBytes(const QByteArray& card)
{
    const QString root = scratchFolder();
    const QString files = root + QStringLiteral("/FILES/");
    const QString temp = root + QStringLiteral("/TEMP/");
    QDir(temp).removeRecursively();
    QDir().mkpath(temp);
    QDir().mkpath(files);
    const QString cardPath = files + QStringLiteral("Karta.krt");
    writeFile(cardPath, card);

    // Every failure is a message at the handler boundary, the out-of-memory one included.
    try {
        UnpackCard(cardPath, temp);
        for (const char* suffix : {".tbl", ".txt", "1.bmp"}) {
            const QString working = temp + QStringLiteral("Karta") + QString::fromLatin1(suffix);
            if (!QFileInfo(working).isFile())
                continue;
            try {
                if (working.endsWith(u".tbl"))
                    (void)ReadTableFile(working);
                else if (working.endsWith(u".txt"))
                    (void)ReadNotesFile(working);
                else
                    (void)ReadBitmapFile(working);
            } catch (const AppError&) {
            }
        }
    } catch (const AppError&) {
    } catch (const std::exception&) {
    }

    const QStringList top = QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (top != QStringList({QStringLiteral("FILES"), QStringLiteral("TEMP")}))
        broken("a member was written outside the working folder");
    if (QDir(files).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot) !=
        QStringList(QStringLiteral("Karta.krt")))
        broken("a member was written into the card folder");
    if (QFileInfo::exists(QStringLiteral("/kt-fuzz-escape")))
        broken("a member was written at an absolute path");
    QDirIterator it(temp, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().isSymLink())
            broken("a symbolic link was made from a member");
    }
}

} // namespace fuzz

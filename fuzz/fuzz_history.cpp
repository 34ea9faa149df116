// What the card history reads from files anyone may have written: a version's name (the first
// line), its info file (the rest), and the version itself as a card. An info file written back
// reads the same; a version is read within the card's bounds or refused.
#include "FuzzSupport.h"

#include "app/AppError.h"
#include "cards/CardArchive.h"
#include "cards/CardHistory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype end = bytes.indexOf('\n');
    const QString name = QString::fromUtf8(end < 0 ? bytes : bytes.left(end));
    VersionInfo info;
    if (ParseVersionName(name, &info) && !info.when.isValid())
        fuzz::broken("a version name read without a valid time");

    VersionInfo read;
    ParseVersionInfo(end < 0 ? QByteArray() : bytes.mid(end + 1), &read);
    if (read.rowsAdded < 0 || read.rowsRemoved < 0 || read.rowsChanged < 0)
        fuzz::broken("a negative count of rows");
    VersionInfo again;
    ParseVersionInfo(FormatVersionInfo(read), &again);
    if (read.described && (again.digest != read.digest || again.damaged != read.damaged))
        fuzz::broken("an info file written and read again differs");
    if (again.rowsAdded != read.rowsAdded || again.rowsRemoved != read.rowsRemoved ||
        again.rowsChanged != read.rowsChanged || again.notesChanged != read.notesChanged ||
        again.pictureChanged != read.pictureChanged)
        fuzz::broken("a summary written and read again differs");

    const QString path = fuzz::scratchFolder() + QStringLiteral("/version.krt");
    fuzz::writeFile(path, bytes);
    try {
        const CardMemberBytes members = ReadCardMemberBytes(path, QStringLiteral("Karta"));
        if (quint64(members.table.size() + members.notes.size() + members.picture.size()) > MaxUnpackedBytes)
            fuzz::broken("a version read beyond the card's bounds");
    } catch (const AppError&) {
    } catch (const std::bad_alloc&) {
        fuzz::broken("a version's reading ran out of memory");
    }
    return 0;
}

/*
 * Keeps the edits of a card as a folder holding a small zip archive (header, table, notes) and,
 * beside it, the picture, and finds such folders again at a later start. FormatCopyArchive makes
 * the archive's bytes in memory; FindLeftoverCopies locks each copy it finds, has ReadCopyFolder
 * check it and returns the good ones still locked. RestoreCopy then writes a copy out as working
 * files, and DiscardCopy or ReleaseCopy ends the hold on it. What is read from disk may be
 * damaged: the checks throw, and the scan turns that into a removal and a count. A copy's lock has
 * to be held for as long as its folder is read or emptied.
 */
#include "cards/RecoveryCopy.h"

#include "app/AppError.h"
#include "cards/CardName.h"
#include "cards/NewFile.h"
#include "cards/NotesText.h"
#include "cards/Picture.h"
#include "cards/PlatformFs.h"
#include "cards/PlatformLock.h"
#include "cards/PlatformVolume.h"
#include "cards/ProgramFolder.h"
#include "cards/TableText.h"
#include "cards/ZipHandles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <zip.h>

#include <algorithm>
#include <vector>

namespace {

constexpr char HeaderMember[] = "recovery.hdr";
// parseHeader compares this whole line, so changing it makes the scan treat earlier copies as
// damaged and remove them.
constexpr char HeaderMagic[] = "Pernivak Kartoteka recovery 1";
constexpr qsizetype MaxHeaderBytes = 4096;
// A folder full of entries must not hold up the start: only so many are looked at each time.
constexpr int MaxEntriesLooked = 4096;
// Counts ids found, not copies accepted: those locked by a running program use up places too.
constexpr int MaxCopiesLooked = 32;

// Never shown: a damaged copy is reported by one short message of its own.
AppError damaged(const char* what)
{
    return AppError(QStringLiteral("Damaged recovery copy: ") + QString::fromLatin1(what));
}

// parseHeader finds the lines by position, so their order is part of the format.
QByteArray formatHeader(const RecoveryHeader& h)
{
    QByteArray text = HeaderMagic;
    text += "\ncard=" + h.cardFile.toUtf8();
    text += "\ntime=" + QByteArray::number(h.time.toMSecsSinceEpoch());
    text += "\npicture=";
    // Without a picture the line stays as a bare "picture=", which keeps the line count. With one
    // it holds name, size and hash with single spaces between, so the name itself can have none.
    if (!h.pictureFile.isEmpty())
        text += h.pictureFile.toUtf8() + ' ' + QByteArray::number(h.pictureSize) + ' ' + h.pictureHash;
    text += '\n';
    if (!h.source.isEmpty())
        text += "source=" + h.source + '\n';
    return text;
}

RecoveryHeader parseHeader(const QByteArray& bytes)
{
    // The closing line break shows that the header was not cut short at its end.
    if (bytes.size() > MaxHeaderBytes || !bytes.endsWith('\n'))
        throw damaged("header");
    // Stateless makes a character cut off at the end an error, instead of being held back for a
    // next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        throw damaged("header encoding");
    // The last line break is cut off first; otherwise a header of four lines would split into
    // five, the last one empty.
    const QStringList lines = text.left(text.size() - 1).split(u'\n');
    // The fifth line, the card file the edits were made on, is missing in copies of older versions.
    if ((lines.size() != 4 && lines.size() != 5) || lines.at(0) != QLatin1String(HeaderMagic) ||
        !lines.at(1).startsWith(u"card=") || !lines.at(2).startsWith(u"time=") || !lines.at(3).startsWith(u"picture="))
        throw damaged("header lines");
    if (lines.size() == 5 && !lines.at(4).startsWith(u"source="))
        throw damaged("header lines");

    RecoveryHeader h;
    h.cardFile = lines.at(1).mid(5);
    // Checked before the name is used to work out the names of the other members.
    if (!IsRecoverableCardFile(h.cardFile))
        throw damaged("card name");

    // Fifteen digits cannot overflow toLongLong, but they still reach to about the year 33658, so
    // the year is tested as well.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,15}$"));
    const QString time = lines.at(2).mid(5);
    if (!digits.match(time).hasMatch())
        throw damaged("time");
    h.time = QDateTime::fromMSecsSinceEpoch(time.toLongLong(), Qt::UTC);
    if (!h.time.isValid() || h.time.date().year() > 9999)
        throw damaged("time");

    const QString picture = lines.at(3).mid(8);
    if (!picture.isEmpty()) {
        static const QRegularExpression pattern(QStringLiteral("^(\\S+) ([0-9]{1,12}) ([0-9a-f]{40})$"));
        const QRegularExpressionMatch m = pattern.match(picture);
        // The picture's name is later joined to the copy's folder, so a name that
        // RecoveryPictureNumber does not know stops here.
        if (!m.hasMatch() || RecoveryPictureNumber(m.captured(1)) < 0)
            throw damaged("picture line");
        h.pictureFile = m.captured(1);
        h.pictureSize = m.captured(2).toLongLong();
        h.pictureHash = m.captured(3).toLatin1();
        if (h.pictureSize > MaxCopyPictureBytes)
            throw damaged("picture size");
    }
    if (lines.size() == 5)
        h.source = lines.at(4).mid(7).toLatin1();
    return h;
}

// Returns the whole member or throws. The limit is put to the declared size before memory is set
// aside, so a small archive that declares a huge member costs nothing.
QByteArray readMember(zip_t* archive, zip_uint64_t index, qint64 limit)
{
    zip_stat_t st;
    // libzip marks in `valid` which fields it filled in; the size means nothing without its mark.
    if (zip_stat_index(archive, index, 0, &st) < 0 || !(st.valid & ZIP_STAT_SIZE) || st.size > quint64(limit))
        throw damaged("member size");
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        throw damaged("encrypted member");
    ZipMember file(zip_fopen_index(archive, index, 0));
    if (!file)
        throw damaged("member");
    QByteArray bytes(qsizetype(st.size), Qt::Uninitialized);
    qint64 got = 0;
    // One call may give fewer bytes than asked. Nothing more before the declared size is reached
    // means a member cut short.
    while (got < bytes.size()) {
        const zip_int64_t n = zip_fread(file.get(), bytes.data() + got, zip_uint64_t(bytes.size() - got));
        if (n <= 0)
            throw damaged("member data");
        got += n;
    }
    // Reading on to the end is what makes the library check the member's CRC.
    char extra;
    // Only 0, the end, is right: 1 means that the member is longer than declared, and a negative
    // result is a read or CRC error.
    if (zip_fread(file.get(), &extra, 1) != 0)
        throw damaged("member data");
    return bytes;
}

QByteArray hashFile(const QString& path, qint64 expectedSize)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() != expectedSize)
        throw damaged("picture file");
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // The size is compared again through the position, which finds a file that grew or shrank
    // while it was being hashed.
    if (!hash.addData(&file) || file.pos() != expectedSize)
        throw damaged("picture file");
    return hash.result().toHex();
}

// Lets the lock go and removes its file: nothing is left that it guards.
void dropLock(LeftoverCopy& copy)
{
    if (copy.lock)
        copy.lock->release(true);
    copy.lock.reset();
}

// rmdir takes only an empty folder, so a subfolder, which EmptyCopyFolder leaves alone, makes this
// return false and the folder stays.
bool removeCopyFolder(const QString& folder)
{
    EmptyCopyFolder(folder);
    return QDir().rmdir(folder);
}

} // namespace

QString RecoveryFolder(const QString& programDir)
{
    return InProgramFolder(programDir, RecoveryFolderName);
}

// The shortest name accepted is ".krt" itself, and "A.KRT" passes too. The length is counted in
// UTF-16 units, not in bytes.
bool IsRecoverableCardFile(const QString& fileName)
{
    // Whatever else a card file's name holds is its own: "\" and ":" are ordinary characters here.
    return fileName.size() >= 4 && fileName.size() <= 255 && fileName.endsWith(u".krt", Qt::CaseInsensitive) &&
           FileNamePart(fileName) == fileName && !fileName.contains(QChar(0));
}

// The table and notes members are named after the card. ReadCopyFolder works out the same names
// from the header, so the naming must change in both places together.
QByteArray FormatCopyArchive(const RecoveryHeader& header, const QByteArray& table, const QByteArray& notes)
{
    const QString name = CardNameOf(header.cardFile);
    const QByteArray head = formatHeader(header);
    const QByteArray names[3] = {HeaderMember, (name + QString::fromUtf16(TableSuffix)).toUtf8(),
                                 (name + QString::fromUtf16(NotesSuffix)).toUtf8()};
    // libzip borrows these bytes and reads them only in zip_close, so the three arrays must live
    // until then.
    const QByteArray* data[3] = {&head, &table, &notes};

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) {
        zip_error_fini(&error);
        throw AppError(QStringLiteral("Cannot make the recovery copy"));
    }
    // The archive is made in memory, so that the file is then written as every other file is.
    ZipArchive archive(zip_open_from_source(buffer, ZIP_TRUNCATE, &error));
    zip_error_fini(&error);
    // The archive owns the buffer only once it has opened; after a failure it is still ours to
    // free.
    if (!archive) {
        zip_source_free(buffer);
        throw AppError(QStringLiteral("Cannot make the recovery copy"));
    }
    // Kept past the archive's end, to read back what it wrote.
    zip_source_keep(buffer);
    // Gives back the extra reference on every way out, the throws below included.
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> keep(buffer, &zip_source_free);
    for (int i = 0; i < 3; ++i) {
        zip_source_t* source = zip_source_buffer(archive.get(), data[i]->constData(), zip_uint64_t(data[i]->size()), 0);
        if (!source)
            throw AppError(QStringLiteral("Cannot make the recovery copy"));
        const zip_int64_t index = zip_file_add(archive.get(), names[i].constData(), source, ZIP_FL_ENC_UTF_8);
        // As with the buffer, a source passes to the archive only when adding it succeeds.
        if (index < 0) {
            zip_source_free(source);
            throw AppError(QStringLiteral("Cannot make the recovery copy"));
        }
        // The fastest level: the copy is written often and read once at most.
        zip_set_file_compression(archive.get(), zip_uint64_t(index), ZIP_CM_DEFLATE, 1);
    }
    if (zip_close(archive.get()) < 0)
        throw AppError(QStringLiteral("Cannot make the recovery copy"));
    // A successful zip_close has already freed the handle, so the wrapper must let go of it or it
    // would be freed twice.
    archive.release();

    zip_stat_t st;
    if (zip_source_stat(buffer, &st) < 0 || !(st.valid & ZIP_STAT_SIZE) || zip_source_open(buffer) < 0)
        throw AppError(QStringLiteral("Cannot make the recovery copy"));
    QByteArray bytes(qsizetype(st.size), Qt::Uninitialized);
    const zip_int64_t n = zip_source_read(buffer, bytes.data(), st.size);
    zip_source_close(buffer);
    if (n != zip_int64_t(st.size))
        throw AppError(QStringLiteral("Cannot make the recovery copy"));
    return bytes;
}

LeftoverCopy::LeftoverCopy() = default;
LeftoverCopy::~LeftoverCopy() = default;
LeftoverCopy::LeftoverCopy(LeftoverCopy&&) noexcept = default;
LeftoverCopy& LeftoverCopy::operator=(LeftoverCopy&&) noexcept = default;

// Needs copy.folder set, with its closing "/". The other fields are filled only after all checks
// have passed, so a throw leaves them as they were.
void ReadCopyFolder(LeftoverCopy& copy)
{
    const QString path = copy.folder + QString::fromUtf16(RecoveryArchiveName);
    if (entryKindOf(path) != EntryKind::File)
        throw damaged("archive kind");
    QByteArray bytes;
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.size() > MaxCopyArchiveBytes)
            throw damaged("archive size");
        // One byte more than the limit is asked for, so that a file which grew after the size test
        // is still noticed.
        bytes = file.read(MaxCopyArchiveBytes + 1);
        if (bytes.size() > MaxCopyArchiveBytes || file.error() != QFileDevice::NoError)
            throw damaged("archive size");
    }

    zip_error_t error;
    zip_error_init(&error);
    // The archive reads straight from `bytes`, which is declared before it and so outlives it.
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    ZipArchive archive(source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr);
    zip_error_fini(&error);
    if (!archive) {
        if (source)
            zip_source_free(source);
        throw damaged("archive");
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    // Three entries, with each of the three expected names found exactly once, leave no room for a
    // foreign member.
    if (count != 3)
        throw damaged("member count");
    auto find = [&](const QByteArray& name) {
        zip_int64_t found = -1;
        for (zip_int64_t i = 0; i < count; ++i) {
            // The raw bytes are compared with the UTF-8 names, without libzip guessing at a
            // character set.
            const char* raw = zip_get_name(archive.get(), zip_uint64_t(i), ZIP_FL_ENC_RAW);
            if (raw && name == raw) {
                if (found >= 0)
                    throw damaged("member twice");
                found = i;
            }
        }
        if (found < 0)
            throw damaged("member missing");
        return zip_uint64_t(found);
    };

    // The header comes first because the names of the other two members follow from it.
    RecoveryHeader header = parseHeader(readMember(archive.get(), find(HeaderMember), MaxHeaderBytes));
    const QString name = CardNameOf(header.cardFile);
    QByteArray table =
        readMember(archive.get(), find((name + QString::fromUtf16(TableSuffix)).toUtf8()), MaxCopyTextBytes);
    QByteArray notes =
        readMember(archive.get(), find((name + QString::fromUtf16(NotesSuffix)).toUtf8()), MaxCopyTextBytes);

    int number = -1;
    if (!header.pictureFile.isEmpty()) {
        number = RecoveryPictureNumber(header.pictureFile);
        const QString picture = copy.folder + header.pictureFile;
        if (entryKindOf(picture) != EntryKind::File || hashFile(picture, header.pictureSize) != header.pictureHash)
            throw damaged("picture");
    }

    // Checked by the readers that open a card, with their limits, before anything is offered.
    try {
        // The results are thrown away; only whether the readers throw matters.
        ParseTable(table);
        ParseNotes(notes);
        if (number >= 0)
            ReadBitmapFile(copy.folder + header.pictureFile);
    } catch (const std::exception&) {
        throw damaged("content");
    }

    copy.header = std::move(header);
    copy.table = std::move(table);
    copy.notes = std::move(notes);
    copy.pictureNumber = number;
}

// The ids are collected in full before the first lock is taken, because the second loop makes and
// removes entries in the very folder being listed.
LeftoverScan FindLeftoverCopies(const QString& recoveryFolder)
{
    LeftoverScan scan;
    const QString base = recoveryFolder.endsWith(u'/') ? recoveryFolder : recoveryFolder + u'/';
    if (entryKindOf(base.left(base.size() - 1)) != EntryKind::Directory)
        return scan;

    // A folder "0123456789abcdef" and its "0123456789abcdef.lock" give the same id, so a pair is
    // handled once, and either one is found without the other.
    static const QRegularExpression idPattern(QStringLiteral("^([0-9a-f]{16})(\\.lock)?$"));
    QStringList ids;
    QDirIterator it(base, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (int looked = 0; it.hasNext() && looked < MaxEntriesLooked && ids.size() < MaxCopiesLooked; ++looked) {
        it.next();
        const QRegularExpressionMatch m = idPattern.match(it.fileName());
        if (m.hasMatch() && !ids.contains(m.captured(1)))
            ids.append(m.captured(1));
    }

    for (const QString& id : ids) {
        LeftoverCopy copy;
        // This makes the lock file when there was none, so the ways out below that give up a copy
        // also have to drop its lock.
        copy.lock = TakeCopyLock(base + RecoveryLockName(id));
        // Held by a running program (or not ours to take): left alone.
        if (!copy.lock)
            continue;
        copy.folder = base + id + u'/';
        switch (entryKindOf(base + id)) {
        case EntryKind::Missing:
            // A lock without a folder guards nothing; it is cleared away and not counted as
            // damage.
            dropLock(copy);
            continue;
        case EntryKind::Directory:
            break;
        default:
            removeEntry(base + id);
            dropLock(copy);
            ++scan.damagedRemoved;
            continue;
        }
        // A first write or a removal that was cut short: nothing to offer.
        if (entryKindOf(copy.folder + QString::fromUtf16(RecoveryArchiveName)) == EntryKind::Missing) {
            DiscardCopy(copy);
            continue;
        }
        try {
            ReadCopyFolder(copy);
        } catch (const std::exception&) {
            // The lock is still held here, so no other copy of the program can take the folder
            // while it is removed.
            DiscardCopy(copy);
            ++scan.damagedRemoved;
            continue;
        }
        // The lock moves along with the copy and stays held while the result lives.
        scan.copies.push_back(std::move(copy));
    }
    // Newest first; copies of the same time keep the order in which they were found.
    std::stable_sort(scan.copies.begin(), scan.copies.end(),
                     [](const LeftoverCopy& a, const LeftoverCopy& b) { return a.header.time > b.header.time; });
    return scan;
}

// Returns the number of bytes copied. Size and hash are taken from the very bytes written, so they
// hold for the new file even if the source changes afterwards.
qint64 CopyPictureFile(const QString& from, const QString& to, QByteArray* sha1Hex)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        throw CannotOpenFile(from, in.errorString());
    if (in.size() > MaxCopyPictureBytes)
        throw CannotOpenFile(from, QStringLiteral("File too large"));
    QCryptographicHash hash(QCryptographicHash::Sha1);
    NewFile out(to, FileRole::WorkingFile);
    QByteArray buffer(qsizetype(1) << 20, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0)
            throw CannotOpenFile(from, in.errorString());
        if (n == 0)
            break;
        total += n;
        // The first size test spares a useless copy; this one catches a source that grows while it
        // is read.
        if (total > MaxCopyPictureBytes)
            throw CannotOpenFile(from, QStringLiteral("File too large"));
        hash.addData(QByteArrayView(buffer.constData(), n));
        out.write(buffer.constData(), n);
    }
    out.commit();
    if (sha1Hex)
        *sha1Hex = hash.result().toHex();
    return total;
}

// Table and notes come from memory, as they were checked. The picture is read from the disk again,
// so its size and hash are compared once more.
void RestoreCopy(const LeftoverCopy& copy, const QString& tablePath, const QString& notesPath,
                 const QString& picturePath)
{
    WriteNewFile(tablePath, copy.table, FileRole::WorkingFile);
    WriteNewFile(notesPath, copy.notes, FileRole::WorkingFile);
    if (copy.pictureNumber >= 0) {
        QByteArray hash;
        const qint64 size = CopyPictureFile(copy.folder + copy.header.pictureFile, picturePath, &hash);
        // Changed since it was checked: the working picture is not the copy's.
        if (size != copy.header.pictureSize || hash != copy.header.pictureHash) {
            removeEntry(picturePath);
            throw damaged("picture changed");
        }
    }
}

void EmptyCopyFolder(const QString& folder)
{
    const QString base = folder.endsWith(u'/') ? folder : folder + u'/';
    if (entryKindOf(base.left(base.size() - 1)) != EntryKind::Directory)
        return;
    // The archive goes first: a removal cut short after this leaves a folder without one, which
    // the scan clears away silently. The other way round, an archive without its picture would be
    // counted as damaged.
    removeEntry(base + QString::fromUtf16(RecoveryArchiveName));
    const QStringList names =
        QDir(base).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString path = base + name;
        const EntryKind kind = entryKindOf(path);
        // Subfolders are not entered or removed; a link is removed as an entry of its own.
        if (kind == EntryKind::File || kind == EntryKind::Link || kind == EntryKind::Other)
            removeEntry(path);
    }
}

// The folder goes before the lock, so that nobody can take the copy halfway through. With no
// folder set, only the lock is dropped.
void DiscardCopy(LeftoverCopy& copy)
{
    if (!copy.folder.isEmpty())
        removeCopyFolder(copy.folder);
    dropLock(copy);
}

void ReleaseCopy(LeftoverCopy& copy)
{
    // Left for a later start that is no longer this process's: the lock names nobody.
    if (copy.lock) {
        // Must come before the release, as writing needs the open file. An empty line lets
        // OwnerHasGone free the copy for the next taker; this process's own line could keep it
        // back while the process runs, where the kernel lock does not reach.
        copy.lock->writeOwner(QByteArray());
        copy.lock->release();
    }
    copy.lock.reset();
}

// Gives null when the owner may still be running or the new owner's line cannot be written; the
// file is then closed but not removed.
std::unique_ptr<KernelLock> TakeCopyLock(const QString& lockPath)
{
    auto lock = std::make_unique<KernelLock>();
    const KernelLock::State state = lock->take(lockPath, true);
    // A lock that is busy or failed is not open and reads as naming nobody. OwnerHasGone looks at
    // the state first, so this is not mistaken for an abandoned lock.
    const OwnerIdentity owner = OwnerIdentity::fromLine(lock->readOwner());
    const qsizetype slash = lockPath.lastIndexOf(u'/');
    // In a local folder, holding the lock is enough to judge an owner on this computer gone, even
    // if its process id is in use again. Elsewhere the process id decides, and only within the
    // same scope.
    if ((!OwnerHasGone(state, FolderIsLocal(lockPath.left(slash + 1)), owner)) ||
        !lock->writeOwner(OwnerIdentity::self().toLine()))
        return nullptr;
    return lock;
}

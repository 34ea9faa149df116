#include "cards/CardStamp.h"

#include "app/AppError.h"
#include "app/AppState.h"
#include "cards/CardArchive.h"
#include "cards/CardName.h"
#include "cards/NewFile.h"
#include "cards/PlatformFs.h"
#include "cards/PlatformVolume.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>

namespace {

// Files are hashed in pieces of 1 MiB, so a large one is never held whole in memory.
constexpr qint64 HashChunk = qint64(1) << 20;
// Far more copies of one name than anyone makes; beyond it the choice is refused, not searched.
constexpr int MaxFreeNameTries = 10000;

// Adds the file's bytes to the hash; a missing file adds nothing when allowed to be missing.
void addFile(QCryptographicHash& hash, const QString& path, bool mayBeMissing, qint64* size = nullptr)
{
    QFile file(path);
    if (!file.exists() && mayBeMissing) {
        if (size)
            *size = -1;
        return;
    }
    if (const QString reason = openForReading(file, path); !reason.isEmpty())
        throw CannotOpenFile(path, reason);
    qint64 total = 0;
    QByteArray chunk;
    for (;;) {
        chunk = file.read(HashChunk);
        if (chunk.isEmpty())
            break;
        total += chunk.size();
        hash.addData(chunk);
    }
    if (file.error() != QFileDevice::NoError)
        throw CannotOpenFile(path, file.errorString());
    if (size)
        *size = total;
}

QByteArray fileHash(const QString& path)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    addFile(hash, path, false);
    return hash.result().toHex();
}

// Each part's own hash goes into the digest, so that no two different cards join into the same bytes.
QByteArray partHash(const QString& path, bool* present)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    qint64 size = 0;
    addFile(hash, path, true, &size);
    *present = size >= 0;
    return hash.result();
}

} // namespace

QByteArray CardStamp::toLine() const
{
    if (isEmpty())
        return {};
    // Six fields with single spaces between them. An empty hash still leaves six parts for
    // fromLine to split, but it refuses them, as each digest must have 40 digits.
    return QByteArray::number(size) + ' ' + QByteArray::number(modifiedMs) + ' ' + QByteArray::number(device) + ' ' +
           QByteArray::number(inode) + ' ' + hash + ' ' + content;
}

CardStamp CardStamp::fromLine(const QString& path, const QByteArray& line)
{
    const QList<QByteArray> parts = line.split(' ');
    CardStamp stamp;
    if (parts.size() != 6)
        return stamp;
    bool ok[4] = {};
    stamp.size = parts[0].toLongLong(&ok[0]);
    stamp.modifiedMs = parts[1].toLongLong(&ok[1]);
    stamp.device = parts[2].toULongLong(&ok[2]);
    stamp.inode = parts[3].toULongLong(&ok[3]);
    auto isHex = [](const QByteArray& text) {
        return text.size() == 40 && std::all_of(text.begin(), text.end(), [](char c) {
                   return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
               });
    };
    // Both hashes may be missing: the file's identity was recorded before they were made.
    const bool identityOnly = parts[4].isEmpty() && parts[5].isEmpty();
    if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || stamp.size < 0 ||
        (!identityOnly && (!isHex(parts[4]) || !isHex(parts[5]))))
        return CardStamp();
    stamp.hash = parts[4];
    stamp.content = parts[5];
    stamp.path = path;
    return stamp;
}

namespace {

CardStamp stampOf(const QString& path, const FileIdentity& id)
{
    CardStamp stamp;
    stamp.path = path;
    stamp.size = id.size;
    stamp.modifiedMs = id.modifiedNs / 1000000;
    stamp.device = id.device;
    stamp.inode = id.inode;
    return stamp;
}

} // namespace

CardStamp IdentifyCardFile(const QString& path)
{
    FileIdentity id;
    if (!fileIdentityOf(path, &id))
        throw CannotOpenFile(path, QStringLiteral("The file is missing"));
    return stampOf(path, id);
}

void HashCardFile(CardStamp& stamp)
{
    // Cleared first, so that each early return leaves the hash empty rather than one from an
    // earlier call.
    stamp.hash.clear();
    QByteArray hash;
    try {
        hash = fileHash(stamp.path);
    } catch (const AppError&) {
        return;
    }
    FileIdentity after;
    // Written again since it was identified: the hints must not vouch for bytes that were not hashed.
    if (!fileIdentityOf(stamp.path, &after) || after.size != stamp.size ||
        after.modifiedNs / 1000000 != stamp.modifiedMs || after.inode != stamp.inode || after.device != stamp.device)
        return;
    stamp.hash = hash;
}

namespace {

std::function<void(const QString&)>& afterReadHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

} // namespace

void SetAfterCardReadForTests(std::function<void(const QString&)> hook)
{
    afterReadHook() = std::move(hook);
}

HeldCardFile UnpackHeldCard(const QString& cardPath, const QString& folder)
{
    HeldCardFile held;
    auto file = std::make_shared<QFile>();
    FileIdentity id;
    // Not there or not readable: the unpacking says why, in its own words. Held so that it may still
    // be replaced or removed meanwhile, as on Linux.
    if (openForReading(*file, cardPath).isEmpty() && OpenFileIdentity(file->handle(), &id)) {
        held.file = std::move(file);
        held.stamp = stampOf(cardPath, id);
    }
    UnpackCard(cardPath, folder);
    // A copy: the hook may set another in its place.
    if (const auto hook = afterReadHook())
        hook(cardPath);
    return held;
}

void HashHeldCardFile(const HeldCardFile& held, CardStamp& stamp)
{
    stamp.hash.clear();
    if (held.isEmpty() || !held.file->seek(0))
        return;
    QCryptographicHash hash(QCryptographicHash::Sha1);
    QByteArray chunk;
    for (;;) {
        chunk = held.file->read(HashChunk);
        if (chunk.isEmpty())
            break;
        hash.addData(chunk);
    }
    FileIdentity after;
    // Written in place while it was read: these bytes may not be those unpacked.
    if (held.file->error() != QFileDevice::NoError || !OpenFileIdentity(held.file->handle(), &after) ||
        after.size != held.stamp.size || after.modifiedNs / 1000000 != held.stamp.modifiedMs)
        return;
    stamp.hash = hash.result().toHex();
}

CardStamp IdentifyWrittenCardFile(const QString& path)
{
    FileIdentity id;
    if (WrittenIdentity(path, &id))
        return stampOf(path, id);
    return IdentifyCardFile(path);
}

CardStamp StampCardFile(const QString& path, const QByteArray& content)
{
    CardStamp stamp = IdentifyCardFile(path);
    HashCardFile(stamp);
    stamp.content = content;
    return stamp;
}

CardFileState CheckCardFile(const CardStamp& stamp, CardStamp* now)
{
    FileIdentity id;
    if (!fileIdentityOf(stamp.path, &id))
        return CardFileState::Vanished;
    const bool sameIdentity = id.size == stamp.size && id.modifiedNs / 1000000 == stamp.modifiedMs &&
                              id.device == stamp.device && id.inode == stamp.inode;
    // A stamp taken before its hashes were made knows the file by its identity alone.
    if (stamp.hash.isEmpty() && stamp.content.isEmpty() && !sameIdentity)
        return CardFileState::Changed;
    // A network or FUSE file system serves an old size, time and inode for seconds after another
    // computer's write: there only the bytes tell, where they are known.
    const qsizetype slash = stamp.path.lastIndexOf(u'/');
    const bool bytesKnown = !stamp.hash.isEmpty();
    if (sameIdentity && (bytesKnown ? FolderIsLocal(stamp.path.left(slash + 1)) : stamp.content.isEmpty())) {
        if (now)
            *now = stamp;
        return CardFileState::Unchanged;
    }
    try {
        CardStamp current = StampCardFile(stamp.path, QByteArray());
        if (!stamp.hash.isEmpty() && current.hash == stamp.hash) {
            current.content = stamp.content;
            if (now)
                *now = current;
            return CardFileState::Unchanged;
        }
        current.content = CardContentDigest(stamp.path);
        if (current.content != stamp.content)
            return CardFileState::Changed;
        if (now)
            *now = current;
        return CardFileState::Unchanged;
    } catch (const AppError&) {
        return CardFileState::Unreadable;
    } catch (const std::bad_alloc&) {
        return CardFileState::Unreadable;
    }
}

QByteArray WorkingContentDigest(const QString& table, const QString& notes, const QString& picture)
{
    // The order of the parts is built into the digest: changing it would make the digests kept in
    // saved stamps stop matching.
    QCryptographicHash digest(QCryptographicHash::Sha1);
    bool present = false;
    digest.addData(partHash(table, &present));
    digest.addData(partHash(notes, &present));
    const QByteArray pictureHash = partHash(picture, &present);
    // The mark tells a card without a picture from one whose picture file is empty. It has to
    // follow the picture's partHash directly, since each call overwrites the flag.
    digest.addData(present ? QByteArrayView("P") : QByteArrayView("-"));
    digest.addData(pictureHash);
    return digest.result().toHex();
}

QByteArray CardContentDigest(const QString& cardPath)
{
    return CardContentDigest(cardPath, App().TempDir);
}

QByteArray CardContentDigest(const QString& cardPath, const QString& scratchFolder)
{
    const QString base = scratchFolder.isEmpty() ? QDir::tempPath() + u'/' : scratchFolder;
    QTemporaryDir folder(base + QStringLiteral(".check-XXXXXX"));
    if (!folder.isValid())
        throw CannotCreateFile(base, folder.errorString());
    const QString dir = folder.path() + u'/';
    UnpackCard(cardPath, dir);
    const WorkingFiles files = WorkingFilesIn(dir, CardNameOf(cardPath));
    return WorkingContentDigest(files.table, files.notes, files.picture);
}

QString FreeCardName(const QString& folder, const QString& name)
{
    QSet<QString> taken;
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries)
        taken.insert(entry.toCaseFolded());
    for (int n = 2; n < MaxFreeNameTries; ++n) {
        const QString number = QStringLiteral(" (%1)").arg(n);
        // Every member must fit under the new name: a long name gives up its end to the number,
        // never half of a character.
        QString base = name;
        while (!base.isEmpty() && !CardNameFits(base + number)) {
            base.chop(1);
            if (!base.isEmpty() && base.back().isHighSurrogate())
                base.chop(1);
        }
        if (base.isEmpty())
            break;
        const QString candidate = base + number;
        if (!taken.contains((candidate + QString::fromUtf16(CardSuffix)).toCaseFolded()))
            return candidate;
    }
    throw AppError(QStringLiteral("Chyba: pro kartu \"%1\" se nenašlo volné jméno.").arg(name));
}

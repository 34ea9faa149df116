#include "cards/CardHistory.h"

#include "app/AppError.h"
#include "app/AsyncTask.h"
#include "cards/CardArchive.h"
#include "cards/CardList.h"
#include "cards/CardName.h"
#include "cards/CardStamp.h"
#include "cards/NewFile.h"
#include "cards/PlatformFs.h"
#include "cards/PlatformLinks.h"
#include "cards/ProgramFolder.h"
#include "cards/TableText.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

namespace {

constexpr qsizetype MaxInfoBytes = 4096;
const QLatin1StringView DeletedMark("-smazana");
const QLatin1StringView TimeFormat("yyyyMMdd-HHmmss-zzz");

// The last part of a folder path that ends with "/".
QString lastPart(const QString& folder)
{
    return FileNamePart(folder.endsWith(u'/') ? folder.chopped(1) : folder);
}

QString infoPathOf(const QString& versionPath)
{
    return versionPath.chopped(qsizetype(std::size(VersionSuffix)) - 1) + QString::fromUtf16(VersionInfoSuffix);
}

void removeVersion(const QString& versionPath)
{
    removeEntry(versionPath);
    removeEntry(infoPathOf(versionPath));
}

// The card name a version's members carry: its folder's name without ".krt".
QString cardNameOfVersion(const QString& versionPath)
{
    return CardNameOf(lastPart(FolderPart(versionPath)));
}

// As WorkingContentDigest gives it for the same members as working files.
QByteArray digestOf(const CardMemberBytes& m)
{
    QCryptographicHash digest(QCryptographicHash::Sha1);
    digest.addData(QCryptographicHash::hash(m.table, QCryptographicHash::Sha1));
    digest.addData(QCryptographicHash::hash(m.notes, QCryptographicHash::Sha1));
    digest.addData(m.hasPicture ? QByteArrayView("P") : QByteArrayView("-"));
    digest.addData(QCryptographicHash::hash(m.picture, QCryptographicHash::Sha1));
    return digest.result().toHex();
}

// What the newer table did to the older: the rows both keep at their start and end are the same;
// of the rest, those both keep in the same order (their longest common run of rows, not
// necessarily adjacent) are the same too. Of the rows left on each side, as many as both have count
// as changed, the others as added or removed. A middle too large to compare row by row is all
// changed, added or removed.
void compareRows(const QStringList& older, const QStringList& newer, VersionInfo* info)
{
    qsizetype front = 0;
    const qsizetype shorter = std::min(older.size(), newer.size());
    while (front < shorter && older[front] == newer[front])
        ++front;
    qsizetype back = 0;
    while (back < shorter - front && older[older.size() - 1 - back] == newer[newer.size() - 1 - back])
        ++back;
    const qsizetype olderRest = older.size() - front - back;
    const qsizetype newerRest = newer.size() - front - back;
    qsizetype kept = 0;
    constexpr qsizetype MaxCells = qsizetype(1) << 22;
    if (olderRest > 0 && newerRest > 0 && olderRest <= MaxCells / newerRest) {
        // Longest common subsequence, one row of the table at a time.
        std::vector<qsizetype> previous(size_t(newerRest) + 1, 0), current(size_t(newerRest) + 1, 0);
        for (qsizetype i = 0; i < olderRest; ++i) {
            const QString& row = older[front + i];
            for (qsizetype j = 0; j < newerRest; ++j)
                current[size_t(j) + 1] = row == newer[front + j] ? previous[size_t(j)] + 1
                                                                 : std::max(previous[size_t(j) + 1], current[size_t(j)]);
            std::swap(previous, current);
        }
        kept = previous[size_t(newerRest)];
    }
    const qsizetype onlyOlder = olderRest - kept;
    const qsizetype onlyNewer = newerRest - kept;
    const qsizetype changed = std::min(onlyOlder, onlyNewer);
    info->rowsChanged = int(changed);
    info->rowsAdded = int(onlyNewer - changed);
    info->rowsRemoved = int(onlyOlder - changed);
}

void readInfo(VersionInfo* info)
{
    QFile file(infoPathOf(info->path));
    if (file.open(QIODevice::ReadOnly))
        ParseVersionInfo(file.read(MaxInfoBytes), info);
}

void writeInfo(const VersionInfo& info)
{
    const QByteArray text = FormatVersionInfo(info);
    QSaveFile file(infoPathOf(info.path));
    // Without it the version stays listed, only without its summary; the pruning tries again.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        qWarning().noquote() << "The description of a card version cannot be written:" << file.errorString();
}

// Whether a is the newer of two versions of one card. In one millisecond a deletion is the newer:
// nothing of the card comes after it, and a save just before it may share its time.
bool newerVersion(const VersionInfo& a, const VersionInfo& b)
{
    if (a.when != b.when)
        return a.when > b.when;
    if (a.deleted != b.deleted)
        return a.deleted;
    return a.path > b.path;
}

// The versions' names in the folder, newest first, without their info files.
QList<VersionInfo> versionNames(const QString& folder)
{
    QList<VersionInfo> versions;
    forEachRegularFile(folder, QLatin1StringView(".krt"), [&](QStringView name) {
        VersionInfo info;
        if (ParseVersionName(name.toString(), &info)) {
            info.path = folder + name.toString();
            versions.append(info);
        }
    });
    std::sort(versions.begin(), versions.end(), newerVersion);
    return versions;
}

QStringList subfolders(const QString& folder)
{
    return QDir(folder).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
}

Async::SerialTasks& historyTasks()
{
    // The pool first, so that it is destroyed after the tasks that run on it.
    Async::Pool();
    static Async::SerialTasks tasks;
    return tasks;
}

std::mutex g_failureMutex;
QString g_failure;
bool g_failureTaken = false;

} // namespace

QString HistoryFolderOf(const QString& cardPath)
{
    const QString cardFolder = FolderPart(cardPath);
    return FolderPart(cardFolder.chopped(1)) + QString::fromUtf16(HistoryFolderName);
}

QString CardHistoryFolder(const QString& cardPath)
{
    // A card file's name always ends in ".krt": never "." or "..", and never holds a "/".
    return HistoryFolderOf(cardPath) + FileNamePart(cardPath) + u'/';
}

QString VersionFileName(const QDateTime& whenUtc, bool deleted)
{
    // The computer, the process and random characters: two copies, two computers on a shared
    // folder and cloned computers never meet on one name.
    static const QString host = HostTag();
    return whenUtc.toUTC().toString(TimeFormat) + u'Z' + (deleted ? QString(DeletedMark) : QString()) + u'_' +
           QString::number(QCoreApplication::applicationPid()) + u'_' +
           QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')) + u'_' + host +
           QString::fromUtf16(VersionSuffix);
}

bool ParseVersionName(const QString& fileName, VersionInfo* info)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("([0-9]{8}-[0-9]{6}-[0-9]{3})Z(-smazana)?_[0-9]{1,18}_[0-9a-f]{8}_(.+)\\.krt")));
    const QRegularExpressionMatch match = pattern.match(fileName);
    if (!match.hasMatch())
        return false;
    // Read as UTC directly: a local time may not exist at a clock change.
    const QString stamp = match.captured(1);
    const QDateTime when(QDate::fromString(stamp.left(8), QStringLiteral("yyyyMMdd")),
                         QTime::fromString(stamp.mid(9), QStringLiteral("HHmmss-zzz")), Qt::UTC);
    if (!when.isValid())
        return false;
    info->when = when;
    info->deleted = match.hasCaptured(2);
    info->host = match.captured(3);
    return true;
}

QByteArray FormatVersionInfo(const VersionInfo& info)
{
    QByteArray text = "digest " + (info.damaged ? QByteArray("damaged") : info.digest) + '\n';
    text += "rows " + QByteArray::number(info.rowsAdded) + ' ' + QByteArray::number(info.rowsRemoved) + ' ' +
            QByteArray::number(info.rowsChanged) + '\n';
    text += QByteArray("notes ") + (info.notesChanged ? '1' : '0') + '\n';
    text += QByteArray("picture ") + (info.pictureChanged ? '1' : '0') + '\n';
    return text;
}

void ParseVersionInfo(const QByteArray& text, VersionInfo* info)
{
    static const QRegularExpression hex(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{40}")));
    // A count from a file of anyone's: never below nothing.
    auto count = [](const QByteArray& digits) { return std::max(0, digits.toInt()); };
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2 && parts[0] == "digest" &&
            (parts[1] == "damaged" || hex.match(QString::fromLatin1(parts[1])).hasMatch())) {
            info->damaged = parts[1] == "damaged";
            info->digest = info->damaged ? QByteArray() : parts[1];
            info->described = true;
        } else if (parts.size() == 4 && parts[0] == "rows") {
            info->rowsAdded = count(parts[1]);
            info->rowsRemoved = count(parts[2]);
            info->rowsChanged = count(parts[3]);
        } else if (parts.size() == 2 && parts[0] == "notes") {
            info->notesChanged = parts[1] == "1";
        } else if (parts.size() == 2 && parts[0] == "picture") {
            info->pictureChanged = parts[1] == "1";
        }
    }
}

QList<VersionInfo> ListVersions(const QString& cardHistoryFolder)
{
    QList<VersionInfo> versions = versionNames(cardHistoryFolder);
    for (VersionInfo& v : versions) {
        readInfo(&v);
        v.size = QFileInfo(v.path).size();
    }
    return versions;
}

QString PlanVersion(const QString& cardPath, VersionRule rule, const QDateTime& nowUtc, QString* failure)
{
    if (rule == VersionRule::None || entryKindOf(resolveLinks(cardPath)) != EntryKind::File)
        return {};
    const QString folder = CardHistoryFolder(cardPath);
    if (rule == VersionRule::Thinned) {
        const QList<VersionInfo> versions = versionNames(folder);
        // A newest version "from the future" (another computer's clock) does not stop versions.
        const qint64 age = versions.isEmpty() ? -1 : versions.first().when.secsTo(nowUtc);
        if (age >= 0 && age < VersionIntervalSecs)
            return {};
    }
    if (const QString reason = makeFolder(folder); !reason.isEmpty()) {
        if (failure)
            *failure = reason;
        return {};
    }
    return folder + VersionFileName(nowUtc, false);
}

void VersionMade(const QString& versionPath, const QString& cardPath)
{
    PostHistoryTask([versionPath, cardPath] { DescribeVersion(versionPath, cardPath); });
    SchedulePruning(FolderPart(FolderPart(cardPath).chopped(1)));
}

void DescribeVersion(const QString& versionPath, const QString& newerPath)
{
    VersionInfo info;
    info.path = versionPath;
    if (!ParseVersionName(FileNamePart(versionPath), &info) || entryKindOf(versionPath) != EntryKind::File)
        return;
    const QString cardName = cardNameOfVersion(versionPath);
    CardMemberBytes older;
    try {
        older = ReadCardMemberBytes(versionPath, cardName);
        info.digest = digestOf(older);
        // A card file without any member was only created, never saved: it needs no version.
        if (!info.deleted && !older.hasTable && !older.hasNotes && !older.hasPicture) {
            removeVersion(versionPath);
            return;
        }
    } catch (const std::exception&) {
        info.damaged = true;
    }
    if (!info.damaged && !newerPath.isEmpty()) {
        try {
            const bool newerIsVersion = FolderPart(newerPath) == FolderPart(versionPath);
            const CardMemberBytes newer =
                ReadCardMemberBytes(newerPath, newerIsVersion ? cardName : CardNameOf(newerPath));
            // A save that changed nothing leaves nothing worth keeping.
            if (!info.deleted && digestOf(newer) == info.digest) {
                removeVersion(versionPath);
                return;
            }
            compareRows(ParseTable(older.table), ParseTable(newer.table), &info);
            info.notesChanged = older.notes != newer.notes;
            info.pictureChanged = older.hasPicture != newer.hasPicture || older.picture != newer.picture;
        } catch (const std::exception&) {
            // The newer state cannot be read: the version stays, without a summary.
        }
    }
    if (!info.damaged && !info.deleted) {
        // Kept only when it differs from the newest version kept before it.
        const QList<VersionInfo> versions = ListVersions(FolderPart(versionPath));
        for (const VersionInfo& v : versions) {
            if (v.path == versionPath || newerVersion(v, info))
                continue;
            if (v.described && !v.damaged && v.digest == info.digest) {
                removeVersion(versionPath);
                return;
            }
            break;
        }
    }
    writeInfo(info);
}

QString MoveCardIntoHistory(const QString& cardPath)
{
    const QString folder = CardHistoryFolder(cardPath);
    if (const QString reason = makeFolder(folder); !reason.isEmpty())
        return reason;
    const QString version = folder + VersionFileName(QDateTime::currentDateTimeUtc(), true);
    if (entryKindOf(cardPath) == EntryKind::Link) {
        // A link is the user's: the card it leads to is what the history keeps, and the link goes.
        if (const QString reason = copyToNewPlace(resolveLinks(cardPath), version); !reason.isEmpty())
            return reason;
        if (!removeEntry(cardPath)) {
            removeEntry(version);
            return systemErrorText(errno);
        }
    } else if (const QString reason = moveToNewPlace(cardPath, version); !reason.isEmpty()) {
        return reason;
    }
    syncFolder(folder);
    syncFolder(FolderPart(cardPath));
    PostHistoryTask([version] { DescribeVersion(version, QString()); });
    return {};
}

QList<DeletedCard> ListDeletedCards(const QString& historyFolder, const QString& cardFolder)
{
    QList<DeletedCard> cards;
    for (const QString& name : subfolders(historyFolder)) {
        const QList<VersionInfo> versions = versionNames(historyFolder + name + u'/');
        if (versions.isEmpty() || !versions.first().deleted)
            continue;
        DeletedCard card;
        card.fileName = name;
        card.version = versions.first();
        readInfo(&card.version);
        if (!card.version.described) {
            try {
                ReadCardMemberBytes(card.version.path, CardNameOf(name));
            } catch (const std::exception&) {
                card.version.damaged = true;
            }
        }
        card.recreated = CardFileExists(cardFolder, name);
        cards.append(card);
    }
    std::sort(cards.begin(), cards.end(),
              [](const DeletedCard& a, const DeletedCard& b) { return a.version.when > b.version.when; });
    return cards;
}

QString RestoreDeletedCard(const DeletedCard& card, const QString& cardFolder)
{
    const QString name = CardNameOf(card.fileName);
    ReadCardMemberBytes(card.version.path, name);
    const QString targetName = CardFileExists(cardFolder, card.fileName) ? FreeCardName(cardFolder, name) : name;
    const QString target = cardFolder + targetName + QString::fromUtf16(CardSuffix);
    if (const QString reason = copyToNewPlace(card.version.path, target); !reason.isEmpty())
        throw CannotCreateFile(target, reason);
    syncFolder(cardFolder);
    // The card is back: its deletion is an ordinary earlier state now.
    QString unmarked = card.version.path;
    unmarked.replace(unmarked.lastIndexOf(DeletedMark), DeletedMark.size(), QString());
    if (moveToNewPlace(card.version.path, unmarked).isEmpty())
        moveToNewPlace(infoPathOf(card.version.path), infoPathOf(unmarked));
    return target;
}

void RestoreVersion(const QString& versionPath, const QString& cardPath)
{
    ReadCardMemberBytes(versionPath, cardNameOfVersion(versionPath));
    QFile source(versionPath);
    if (!source.open(QIODevice::ReadOnly))
        throw CannotOpenFile(versionPath, source.errorString());
    NewFile out(cardPath, FileRole::UserFile);
    out.keepVersion(VersionRule::Always);
    QByteArray chunk;
    while (!(chunk = source.read(qint64(1) << 20)).isEmpty())
        out.write(chunk.constData(), chunk.size());
    if (source.error() != QFileDevice::NoError)
        throw CannotOpenFile(versionPath, source.errorString());
    out.commit();
}

QString RemoveCardHistory(const QString& historyFolder, const QString& fileName)
{
    if (fileName.isEmpty() || fileName.contains(u'/') || fileName == u"." || fileName == u"..")
        return systemErrorText(EINVAL);
    const QString folder = historyFolder + fileName;
    if (!removeTree(folder) && entryKindOf(folder) != EntryKind::Missing)
        return systemErrorText(errno);
    return {};
}

void PruneHistory(const QString& historyFolder, const QString& cardFolder, const QDateTime& nowUtc,
                  const HistoryLimits& limits)
{
    const QDateTime ageLimit = nowUtc.addDays(-limits.maxAgeDays);
    const QDateTime deletedLimit = nowUtc.addDays(-limits.deletedKeepDays);
    QList<VersionInfo> candidates;
    qint64 total = 0;
    for (const QString& name : subfolders(historyFolder)) {
        const QString folder = historyFolder + name + u'/';
        QList<VersionInfo> versions = ListVersions(folder);
        // A version whose description was cut short (the program ended) is described now.
        bool described = false;
        for (qsizetype i = 0; i < versions.size(); ++i)
            if (!versions[i].described) {
                const QString card = cardFolder + name;
                DescribeVersion(versions[i].path, i > 0                                     ? versions[i - 1].path
                                                  : versions[i].deleted                     ? QString()
                                                  : entryKindOf(card) != EntryKind::Missing ? card
                                                                                            : QString());
                described = true;
            }
        if (described)
            versions = ListVersions(folder);
        for (qsizetype i = 0; i < versions.size(); ++i) {
            const VersionInfo& v = versions[i];
            if (i > 0 && v.when < ageLimit) {
                removeVersion(v.path);
                continue;
            }
            total += v.size;
            const bool isProtected = i == 0 && !(v.deleted && v.when < deletedLimit);
            if (!isProtected)
                candidates.append(v);
        }
        if (versionNames(folder).isEmpty())
            removeTree(folder);
    }
    // The card folder is measured only when the history is larger than the extra bytes alone: a
    // folder of many cards is then not read through at every start and save.
    if (total <= limits.extraBytes)
        return;
    qint64 cardBytes = 0;
    forEachRegularFile(cardFolder, QLatin1StringView(".krt"),
                       [&](QStringView name) { cardBytes += QFileInfo(cardFolder + name.toString()).size(); });
    const qint64 limit = cardBytes + limits.extraBytes;
    std::sort(candidates.begin(), candidates.end(),
              [](const VersionInfo& a, const VersionInfo& b) { return a.when < b.when; });
    for (const VersionInfo& v : std::as_const(candidates)) {
        if (total <= limit)
            break;
        removeVersion(v.path);
        total -= v.size;
        const QString folder = FolderPart(v.path);
        if (versionNames(folder).isEmpty())
            removeTree(folder);
    }
}

void SchedulePruning(const QString& programDir)
{
    const QString history = InProgramFolder(programDir, HistoryFolderName);
    const QString cards = InProgramFolder(programDir, CardFolderName);
    PostHistoryTask([history, cards] { PruneHistory(history, cards, QDateTime::currentDateTimeUtc()); }, 1);
}

void PostHistoryTask(std::function<void()> task, int key)
{
    historyTasks().post(std::move(task), key);
}

bool WaitForHistoryTasks(int milliseconds)
{
    return historyTasks().waitForIdle(milliseconds);
}

void NoteHistoryFailure(const QString& reason)
{
    const std::lock_guard<std::mutex> guard(g_failureMutex);
    if (g_failure.isEmpty())
        g_failure = reason.isEmpty() ? QStringLiteral("Unknown error") : reason;
}

QString TakeHistoryFailure()
{
    const std::lock_guard<std::mutex> guard(g_failureMutex);
    if (g_failure.isEmpty() || g_failureTaken)
        return {};
    g_failureTaken = true;
    return g_failure;
}

QString VersionTimeText(const QDateTime& whenUtc)
{
    return whenUtc.toLocalTime().toString(QStringLiteral("d. M. yyyy H:mm"));
}

QString OtherComputerText(const QString& host)
{
    static const QString self = HostTag();
    return host == self ? QString() : QString::fromUtf8(QByteArray::fromPercentEncoding(host.toUtf8()));
}

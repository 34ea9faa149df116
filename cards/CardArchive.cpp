#include "cards/CardArchive.h"

#include "app/AppError.h"
#include "app/AppState.h"
#include "cards/CardName.h"
#include "cards/NewFile.h"
#include "cards/PlatformFs.h"
#include "cards/ZipHandles.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Sizes are recorded as 32-bit values in a card file: nothing larger is packed or unpacked.
constexpr quint64 MaxMemberSize = 0xFFFFFFFFull;

QString fileTooLarge()
{
    return QStringLiteral("File too large");
}

// libzip's own text, without trailing blanks and full stops.
QString libraryText(zip_error_t* error)
{
    QString text = QString::fromLocal8Bit(zip_error_strerror(error));
    while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'.'))
        text.chop(1);
    return text;
}

QString libraryText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    QString text = libraryText(&error);
    zip_error_fini(&error);
    return text;
}

AppError libraryError(zip_error_t* error)
{
    return AppError(libraryText(error));
}

// ---- Packing ----

// What a libzip callback source keeps: the error it reports to libzip, and an exception thrown
// while it answered, kept for the caller, since a C library must never see one. `Source` answers
// the commands other than ZIP_SOURCE_ERROR in its `answer`.
template <typename Source> struct CallbackSource {
    zip_error_t error{};
    std::exception_ptr failure;

    CallbackSource() { zip_error_init(&error); }
    ~CallbackSource() { zip_error_fini(&error); }
    CallbackSource(const CallbackSource&) = delete;
    CallbackSource& operator=(const CallbackSource&) = delete;

    static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        auto* self = static_cast<Source*>(state);
        try {
            if (command == ZIP_SOURCE_ERROR)
                return zip_error_to_data(&self->error, data, length);
            return self->answer(data, length, command);
        } catch (...) {
            self->failure = std::current_exception();
            zip_error_set(&self->error, ZIP_ER_INTERNAL, 0);
            return -1;
        }
    }
};

// Feeds one working file, or a member's bytes in memory, to libzip, so that a file that cannot be
// opened is reported by its path.
struct WorkingFileSource final : CallbackSource<WorkingFileSource> {
    const ArchiveWriter::Member* member = nullptr;
    QFile file;
    QBuffer buffer;
    QIODevice* device = nullptr;
    QString openFailure; // the system's reason, when the file could not be opened

    zip_int64_t answer(void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        switch (command) {
        case ZIP_SOURCE_OPEN:
            if (member->workingFile.isEmpty()) {
                buffer.setData(member->bytes);
                device = &buffer;
                if (!buffer.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
                    openFailure = buffer.errorString();
            } else {
                device = &file;
                openFailure = openForReading(file, member->workingFile, QIODevice::Unbuffered);
            }
            if (!openFailure.isEmpty()) {
                zip_error_set(&error, ZIP_ER_OPEN, 0);
                return -1;
            }
            return 0;
        case ZIP_SOURCE_READ: {
            const qint64 n = device->read(static_cast<char*>(data), qint64(length));
            if (n < 0) {
                zip_error_set(&error, ZIP_ER_READ, 0);
                return -1;
            }
            return n;
        }
        case ZIP_SOURCE_CLOSE:
            device->close();
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            st->size = member->size;
            st->mtime = member->lastWrite;
            return sizeof(*st);
        }
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
};

// The card file as libzip writes it: a new archive, written into our own temporary file, which
// is synced and renamed over the card file only after libzip has finished. libzip's own file
// writer renames its temporary file without a sync and under a name that a user's file may have.
struct ArchiveTarget final : CallbackSource<ArchiveTarget> {
    NewFile* out = nullptr;
    qint64 size = 0;

    zip_int64_t answer(void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        switch (command) {
        case ZIP_SOURCE_STAT:
            // No archive to read: libzip starts a new one.
            zip_error_set(&error, ZIP_ER_READ, ENOENT);
            return -1;
        case ZIP_SOURCE_BEGIN_WRITE:
        case ZIP_SOURCE_COMMIT_WRITE:
        case ZIP_SOURCE_ROLLBACK_WRITE:
        case ZIP_SOURCE_REMOVE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_WRITE:
            out->write(static_cast<const char*>(data), qint64(length));
            size = std::max(size, out->pos());
            return zip_int64_t(length);
        case ZIP_SOURCE_SEEK_WRITE: {
            const zip_int64_t to =
                zip_source_seek_compute_offset(zip_uint64_t(out->pos()), zip_uint64_t(size), data, length, &error);
            if (to < 0)
                return -1;
            out->seek(to);
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE:
            return out->pos();
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                                  ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE,
                                                  ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE,
                                                  ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
        default:
            // Reading back is never needed: the archive is always new.
            zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
};

// An archive with no members is only its end record; libzip would delete the file instead.
QByteArray emptyArchive()
{
    QByteArray bytes(22, '\0');
    bytes[0] = 'P';
    bytes[1] = 'K';
    bytes[2] = 5;
    bytes[3] = 6;
    return bytes;
}

// ---- Unpacking ----

// The Central European DOS code page, bytes 128 to 255: Windows archivers store member names in it.
constexpr std::array<char16_t, 128> Cp852High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x016F, 0x0107, 0x00E7, 0x0142, 0x00EB, 0x0150, 0x0151, 0x00EE,
    0x0179, 0x00C4, 0x0106, 0x00C9, 0x0139, 0x013A, 0x00F4, 0x00F6, 0x013D, 0x013E, 0x015A, 0x015B, 0x00D6,
    0x00DC, 0x0164, 0x0165, 0x0141, 0x00D7, 0x010D, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x0104, 0x0105, 0x017D,
    0x017E, 0x0118, 0x0119, 0x00AC, 0x017A, 0x010C, 0x015F, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x00C1, 0x00C2, 0x011A, 0x015E, 0x2563, 0x2551, 0x2557, 0x255D, 0x017B, 0x017C, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x0102, 0x0103, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x00A4, 0x0111, 0x0110, 0x010E, 0x00CB, 0x010F, 0x0147, 0x00CD, 0x00CE, 0x011B, 0x2518, 0x250C,
    0x2588, 0x2584, 0x0162, 0x016E, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x0143, 0x0144, 0x0148, 0x0160, 0x0161,
    0x0154, 0x00DA, 0x0155, 0x0170, 0x00FD, 0x00DD, 0x0163, 0x00B4, 0x00AD, 0x02DD, 0x02DB, 0x02C7, 0x02D8,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x02D9, 0x0171, 0x0158, 0x0159, 0x25A0, 0x00A0};

// A stored name as text: UTF-8 when it is valid UTF-8 (flagged or not), otherwise code page 852.
QString memberNameText(const char* raw)
{
    const QByteArray bytes(raw);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    text.resize(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes.at(i));
        text[i] = QChar(b < 128 ? char16_t(b) : Cp852High[b - 128]);
    }
    return text;
}

// The plain file name a member is stored under, or an empty text when it is no plain file at the
// top of the archive: a folder entry, a name inside a folder, an absolute name, and on Windows a
// drive or a backslash path. Only such members can be the card's own. Elsewhere ":" and "\" are
// ordinary characters of a card's name, and so of its members' names.
QString topLevelName(const QString& name)
{
    if (name.isEmpty())
        return {};
#ifdef Q_OS_WIN
    if (name.contains(u'\\') || name.contains(u':'))
        return {};
#endif
    QStringList parts;
    for (const QString& part : name.split(u'/'))
        if (!part.isEmpty() && part != u".")
            parts.append(part);
    if (parts.size() != 1 || parts.front() == u".." || name.startsWith(u'/') || name.endsWith(u'/'))
        return {};
    return parts.front();
}

struct Entry {
    zip_uint64_t index = 0;
    QString name; // the plain name at the top of the archive; empty: never one of the card's
    quint64 size = 0;
    quint64 compressedSize = 0;
};

quint16 get16(const QByteArray& in, qsizetype at)
{
    return quint16(quint8(in[at]) | (quint8(in[at + 1]) << 8));
}
quint32 get32(const QByteArray& in, qsizetype at)
{
    return get16(in, at) | (quint32(get16(in, at + 2)) << 16);
}
quint64 get64(const QByteArray& in, qsizetype at)
{
    return get32(in, at) | (quint64(get32(in, at + 4)) << 32);
}

// True when the card file's list of members stays within what a card may hold. libzip reads the
// whole list into memory when it opens an archive, so a list of millions of members would cost
// gigabytes and minutes before any member is looked at. It takes any end record in the last
// 64 KiB of the file, and the zip64 record one points to, so each of them is checked.
bool directoryWithinLimits(QFile& file)
{
    constexpr qint64 EndRecord = 22;
    constexpr qint64 Zip64Locator = 20;
    constexpr qint64 Zip64Record = 56;
    const qint64 size = file.size();
    const qint64 tailStart = std::max<qint64>(0, size - (0xFFFF + EndRecord));
    if (!file.seek(tailStart))
        return true; // libzip reports what is wrong with such a file
    const QByteArray tail = file.read(size - tailStart);
    const QByteArray endMagic("PK\x05\x06", 4);
    for (qsizetype at = tail.lastIndexOf(endMagic); at >= 0; at = at > 0 ? tail.lastIndexOf(endMagic, at - 1) : -1) {
        if (at + EndRecord > tail.size())
            continue;
        const quint32 members = get16(tail, at + 10);
        const quint32 listSize = get32(tail, at + 12);
        // A value of all ones says "see the zip64 record"; libzip may take either, so both count.
        bool zip64 = false;
        if (at >= Zip64Locator && tail.mid(at - Zip64Locator, 4) == QByteArray("PK\x06\x07", 4)) {
            const quint64 recordAt = get64(tail, at - Zip64Locator + 8);
            if (recordAt < quint64(size) && file.seek(qint64(recordAt))) {
                const QByteArray record = file.read(Zip64Record);
                if (record.size() == Zip64Record && record.startsWith(QByteArray("PK\x06\x06", 4))) {
                    zip64 = true;
                    if (get64(record, 32) > MaxCardMembers || get64(record, 40) > MaxMemberListBytes)
                        return false;
                }
            }
        }
        if ((members > MaxCardMembers && !(zip64 && members == 0xFFFF)) ||
            (listSize > MaxMemberListBytes && !(zip64 && listSize == 0xFFFFFFFFu)))
            return false;
    }
    return true;
}

QString megabytes(quint64 bytes)
{
    return QString::number(bytes / (1024 * 1024));
}

AppError memberTooLarge(const QString& cardPath, const QString& member, quint64 limit)
{
    return CannotOpenFile(cardPath, QStringLiteral("Member \"%1\" is larger than %2 MB").arg(member, megabytes(limit)));
}

// What a text member will be once read: the table's rows and their lengths, the notes' lines and
// characters with every line break as CR LF. Counted while the member is unpacked, so that a card
// the editor could not take is refused here, where the editor is left as after any failed opening.
class TextMeasure {
public:
    enum class Kind { None, Table, Notes };
    explicit TextMeasure(Kind kind) : m_kind(kind) {}

    // Why the text is beyond what the editor takes; empty while it is within.
    QString add(const char* data, qsizetype n)
    {
        if (m_kind == Kind::None || m_ended)
            return {};
        for (qsizetype i = 0; i < n; ++i) {
            const char c = data[i];
            if (c == '\0') {
                m_ended = true; // a NUL ends the text
                break;
            }
            const bool lineBreak = c == '\r' || (c == '\n' && !m_afterCr);
            if (lineBreak) {
                ++m_breaks;
                m_lineLength = 0;
            } else if (c != '\n') {
                ++m_lineLength;
            }
            // Every line break is kept as CR LF: a lone CR or LF counts as two characters.
            m_characters += lineBreak ? 2 : c == '\n' ? 0 : 1;
            m_afterCr = c == '\r';
            if (m_kind == Kind::Table && m_lineLength > quint64(TableLineCapacity))
                return QStringLiteral("has a row longer than %1 characters").arg(TableLineCapacity);
        }
        // A table row is a line with its break, or the last line without one.
        const quint64 rows = m_breaks + (m_lineLength > 0 ? 1 : 0);
        if (m_kind == Kind::Table && rows > quint64(TableRowCapacity))
            return QStringLiteral("has more than %1 rows").arg(TableRowCapacity);
        if (m_kind == Kind::Notes && m_breaks + 1 > quint64(NotesLineCapacity))
            return QStringLiteral("has more than %1 lines").arg(NotesLineCapacity);
        if (m_kind == Kind::Notes && m_characters > quint64(NotesCapacity))
            return QStringLiteral("has more than %1 characters").arg(NotesCapacity);
        return {};
    }

private:
    Kind m_kind;
    quint64 m_breaks = 0;
    quint64 m_lineLength = 0;
    quint64 m_characters = 0;
    bool m_afterCr = false;
    bool m_ended = false;
};

// Reads a member whole into the sink, measured and checked against its recorded size.
void readMember(zip_t* archive, const Entry& entry, TextMeasure& measure,
                const std::function<AppError(const QString&)>& overLimit,
                const std::function<void(const char*, qint64)>& sink)
{
    ZipMember member(zip_fopen_index(archive, entry.index, 0));
    if (!member)
        throw libraryError(zip_get_error(archive));
    std::vector<char> buffer(std::size_t(256) * 1024);
    quint64 total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(member.get(), buffer.data(), buffer.size());
        if (n < 0)
            throw libraryError(zip_file_get_error(member.get()));
        if (n == 0)
            break;
        total += quint64(n);
        // Data beyond the recorded size is damage, not content.
        if (total > entry.size)
            throw AppError(libraryText(ZIP_ER_INCONS));
        if (const QString reason = measure.add(buffer.data(), n); !reason.isEmpty())
            throw overLimit(reason);
        sink(buffer.data(), n);
    }
    if (total != entry.size)
        throw AppError(libraryText(ZIP_ER_INCONS));
}

void extract(zip_t* archive, const Entry& entry, const QString& target, TextMeasure& measure,
             const std::function<AppError(const QString&)>& overLimit)
{
    // A copy of the card, not the user's file: a link in its place is replaced, never followed.
    NewFile out(target, FileRole::UnpackedFile);
    readMember(archive, entry, measure, overLimit, [&out](const char* data, qint64 n) { out.write(data, n); });
    out.commit();
}

// The member that is the card's own of one kind (table, notes, picture), or none.
const Entry* ownMember(const std::vector<Entry>& entries, const QString& wanted, const QString& suffix)
{
    // Members are extracted in order and looked up without regard to letter case, so of several
    // copies of the name the last one is the card's.
    const Entry* chosen = nullptr;
    for (const Entry& e : entries)
        if (!e.name.isEmpty() && e.name.compare(wanted, Qt::CaseInsensitive) == 0)
            chosen = &e;
    if (chosen)
        return chosen;
    // A card file renamed outside the program still carries its old member names: when only one
    // name of the kind is there, that member is the card's.
    const Entry* onlyName = nullptr;
    for (const Entry& e : entries) {
        if (e.name.isEmpty() || !e.name.endsWith(suffix, Qt::CaseInsensitive))
            continue;
        if (onlyName && onlyName->name.compare(e.name, Qt::CaseInsensitive) != 0)
            return nullptr;
        onlyName = &e;
    }
    return onlyName;
}

// ---- The steps of UnpackCard ----

// What can be checked before libzip reads the card file: that it opens, is not empty and lists no
// more members than a card may hold.
void checkCardFile(const QString& cardPath)
{
    QFile probe;
    if (const QString reason = openForReading(probe, cardPath); !reason.isEmpty())
        throw CannotOpenFile(cardPath, reason);
    // libzip would take an empty file for an empty archive; it is a damaged card.
    if (probe.size() == 0)
        throw AppError(libraryText(ZIP_ER_NOZIP));
    if (!directoryWithinLimits(probe))
        throw CannotOpenFile(cardPath, QStringLiteral("It lists more members than a card may hold"));
}

ZipArchive openCardArchive(const QString& cardPath)
{
    QString reason;
    zip_source_t* source = readingZipSource(cardPath, &reason);
    if (!source)
        throw CannotOpenFile(cardPath, reason);
    zip_error_t error;
    zip_error_init(&error);
    ZipArchive archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    if (archive) {
        zip_error_fini(&error);
        return archive;
    }
    zip_source_free(source);
    const int code = zip_error_code_zip(&error);
    const AppError e =
        code == ZIP_ER_OPEN ? CannotOpenFile(cardPath, systemErrorText(zip_error_code_system(&error)))
        // libzip says "No such file" when a size marked as kept in a zip64 field has no such field.
        : code == ZIP_ER_NOENT
            ? AppError(libraryText(ZIP_ER_INCONS) + QStringLiteral(": the sizes recorded for a member are damaged"))
            : libraryError(&error);
    zip_error_fini(&error);
    throw e;
}

// Every member of the archive in stored order, named only when it is a plain file at the top.
std::vector<Entry> readEntries(zip_t* archive)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    std::vector<Entry> entries;
    entries.reserve(std::size_t(std::max<zip_int64_t>(count, 0)));
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW, &st) < 0)
            throw libraryError(zip_get_error(archive));
        Entry entry;
        entry.index = zip_uint64_t(i);
        entry.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        entry.compressedSize = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
        zip_uint8_t system = 0;
        zip_uint32_t bits = 0;
        zip_file_get_external_attributes(archive, entry.index, 0, &system, &bits);
        if (!isLinkMember(system, bits) && !isFolderMember(system, bits))
            entry.name = topLevelName(memberNameText(st.name));
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The three kinds of member a card has, each with its working-file suffix and its limit.
struct MemberKind {
    QString suffix;
    quint64 limit;
    TextMeasure::Kind text;
};

std::array<MemberKind, 3> memberKinds()
{
    return {MemberKind{QString::fromUtf16(TableSuffix), MaxTableMemberBytes, TextMeasure::Kind::Table},
            MemberKind{QString::fromUtf16(NotesSuffix), MaxNotesMemberBytes, TextMeasure::Kind::Notes},
            MemberKind{QString::fromUtf16(PictureSuffix), quint64(PictureByteCapacity()), TextMeasure::Kind::None}};
}

// One member to unpack, and the working file it becomes.
struct OwnMember {
    const Entry* entry;
    QString workingName;
    TextMeasure::Kind text;
};

// Only the card's own three members are unpacked, each under the exact working-file name,
// whatever the letter case stored: the editor then finds them on any file system, and no
// member of one card can take the place of another card's working file. That also bounds
// what a card can unpack, however many members point at the same data. Returned in stored order;
// a member or all of them beyond their limits refuse the card.
std::vector<OwnMember> chooseOwnMembers(const std::vector<Entry>& entries, const QString& cardPath,
                                        const QString& cardName)
{
    std::vector<OwnMember> own;
    quint64 total = 0;
    for (const MemberKind& kind : memberKinds()) {
        const QString wanted = cardName + kind.suffix;
        const Entry* e = ownMember(entries, wanted, kind.suffix);
        if (!e)
            continue;
        if (std::max(e->size, e->compressedSize) > kind.limit)
            throw memberTooLarge(cardPath, wanted, kind.limit);
        total += e->size;
        own.push_back({e, wanted, kind.text});
    }
    if (total > MaxUnpackedBytes)
        throw CannotOpenFile(
            cardPath, QStringLiteral("Its members are larger than %1 MB together").arg(megabytes(MaxUnpackedBytes)));
    std::sort(own.begin(), own.end(),
              [](const OwnMember& a, const OwnMember& b) { return a.entry->index < b.entry->index; });
    return own;
}

// The folder the working files go to, made when missing and cleared of folders in their place;
// returned ending in "/".
QString prepareFolder(const QString& folder, const QString& cardName)
{
    const QString base = folder.endsWith(u'/') ? folder : folder + u'/';
    if (!QFileInfo(base).isDir())
        if (const QString reason = makeFolder(base); !reason.isEmpty())
            throw CannotCreateFile(base, reason);
    // A folder where a working file belongs (an older version unpacked members inside folders)
    // would keep the card from opening and saving; it is no file of the user's.
    for (const MemberKind& kind : memberKinds())
        if (const QString path = base + cardName + kind.suffix; entryKindOf(path) == EntryKind::Directory)
            removeTree(path);
    return base;
}

void extractOwnMember(zip_t* archive, const OwnMember& member, const QString& base, const QString& cardPath)
{
    TextMeasure measure(member.text);
    extract(archive, *member.entry, base + member.workingName, measure, [&](const QString& reason) {
        return CannotOpenFile(cardPath, QStringLiteral("Member \"%1\" %2").arg(member.workingName, reason));
    });
}

} // namespace

void ArchiveWriter::AddFile(const QString& workingFile, const QString& memberName)
{
    QFile file;
    if (const QString reason = openForReading(file, workingFile); !reason.isEmpty())
        throw CannotOpenFile(workingFile, reason);
    const QFileInfo info(workingFile);
    const ZipAttributes attributes = zipAttributesOf(workingFile);
    m_members.append({workingFile, memberName, quint64(file.size()),
                      std::time_t(info.lastModified().toSecsSinceEpoch()), attributes.system, attributes.bits,
                      QByteArray()});
}

void ArchiveWriter::AddBytes(const QByteArray& bytes, const QString& memberName, std::time_t lastWrite, quint8 system,
                             quint32 attributes)
{
    m_members.append({QString(), memberName, quint64(bytes.size()), lastWrite, system, attributes, bytes});
}

void ArchiveWriter::Save(const QString& target, VersionRule keep) const
{
    // The card file the user keeps: a link is written through, a read-only file is refused.
    NewFile out(target, FileRole::UserFile);
    out.keepVersion(keep);
    WriteTo(out, target);
    out.commit();
}

void ArchiveWriter::WriteTo(NewFile& out, const QString& target) const
{
    for (const Member& m : m_members)
        if (m.size > MaxMemberSize)
            throw CannotCreateFile(target, fileTooLarge());
    if (m_members.isEmpty()) {
        const QByteArray bytes = emptyArchive();
        out.write(bytes.constData(), bytes.size());
        return;
    }

    // Declared before the archive, so that they outlive it: discarding it calls them back.
    ArchiveTarget destination;
    destination.out = &out;
    std::vector<std::unique_ptr<WorkingFileSource>> sources;

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* targetSource = zip_source_function_create(&ArchiveTarget::callback, &destination, &error);
    zip_t* opened = targetSource ? zip_open_from_source(targetSource, ZIP_CREATE | ZIP_TRUNCATE, &error) : nullptr;
    if (!opened) {
        if (targetSource)
            zip_source_free(targetSource);
        const AppError e = libraryError(&error);
        zip_error_fini(&error);
        throw e;
    }
    zip_error_fini(&error);
    ZipArchive archive(opened);

    for (const Member& m : m_members) {
        auto state = std::make_unique<WorkingFileSource>();
        state->member = &m;
        zip_source_t* source = zip_source_function(archive.get(), &WorkingFileSource::callback, state.get());
        if (!source)
            throw libraryError(zip_get_error(archive.get()));
        sources.push_back(std::move(state));
        const QByteArray name = m.memberName.toUtf8();
        const zip_int64_t index = zip_file_add(archive.get(), name.constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            throw libraryError(zip_get_error(archive.get()));
        }
        const auto i = zip_uint64_t(index);
        if (zip_set_file_compression(archive.get(), i, ZIP_CM_DEFLATE, m_level) < 0 ||
            zip_file_set_mtime(archive.get(), i, m.lastWrite, 0) < 0 ||
            zip_file_set_external_attributes(archive.get(), i, 0, m.system, m.attributes) < 0)
            throw libraryError(zip_get_error(archive.get()));
    }

    if (zip_close(archive.get()) != 0) {
        if (destination.failure)
            std::rethrow_exception(destination.failure);
        for (const auto& source : sources) {
            if (!source->openFailure.isEmpty())
                throw CannotOpenFile(source->member->workingFile, source->openFailure);
            if (source->failure)
                std::rethrow_exception(source->failure);
        }
        throw libraryError(zip_get_error(archive.get()));
    }
    archive.release();
}

void PackCard(const QList<PackPair>& pairs, quint32 level, const QString& target, VersionRule keep)
{
    auto writer = std::make_shared<ArchiveWriter>();
    App().CardWriter = writer;
    for (const PackPair& pair : pairs)
        if (QFileInfo(pair.workingFile).isFile())
            writer->AddFile(pair.workingFile, pair.memberName);
    writer->SetLevel(level);
    writer->Save(target, keep);
}

void UnpackCard(const QString& cardPath, const QString& folder)
{
    checkCardFile(cardPath);
    const ZipArchive archive = openCardArchive(cardPath);
    const std::vector<Entry> entries = readEntries(archive.get());
    const QString cardName = CardNameOf(cardPath);
    const std::vector<OwnMember> own = chooseOwnMembers(entries, cardPath, cardName);
    const QString base = prepareFolder(folder, cardName);
    for (const OwnMember& member : own)
        extractOwnMember(archive.get(), member, base, cardPath);
}

CardMembers ReadCardMembers(const QString& cardPath, bool withPicture)
{
    checkCardFile(cardPath);
    const ZipArchive archive = openCardArchive(cardPath);
    const std::vector<Entry> entries = readEntries(archive.get());
    const QString cardName = CardNameOf(cardPath);
    CardMembers card;
    for (const OwnMember& member : chooseOwnMembers(entries, cardPath, cardName)) {
        if (member.text == TextMeasure::Kind::None && !withPicture)
            continue;
        TextMeasure measure(member.text);
        QByteArray bytes;
        bytes.reserve(qsizetype(member.entry->size));
        readMember(
            archive.get(), *member.entry, measure,
            [&](const QString& reason) {
                return CannotOpenFile(cardPath, QStringLiteral("Member \"%1\" %2").arg(member.workingName, reason));
            },
            [&bytes](const char* data, qint64 n) { bytes.append(data, n); });
        if (member.text == TextMeasure::Kind::Table)
            card.table = ParseTable(bytes);
        else if (member.text == TextMeasure::Kind::Notes)
            card.notes = ParseNotes(bytes);
        else
            card.picture = std::move(bytes);
    }
    return card;
}

CardTexts ReadCardTexts(const QString& cardPath)
{
    CardMembers card = ReadCardMembers(cardPath, false);
    return {std::move(card.table), std::move(card.notes)};
}

CardMemberBytes ReadCardMemberBytes(const QString& cardPath, const QString& cardName)
{
    checkCardFile(cardPath);
    const ZipArchive archive = openCardArchive(cardPath);
    const std::vector<Entry> entries = readEntries(archive.get());
    CardMemberBytes members;
    for (const OwnMember& member : chooseOwnMembers(entries, cardPath, cardName)) {
        TextMeasure measure(member.text);
        QByteArray* bytes = member.text == TextMeasure::Kind::Table   ? &members.table
                            : member.text == TextMeasure::Kind::Notes ? &members.notes
                                                                      : &members.picture;
        (member.text == TextMeasure::Kind::None ? members.hasPicture
         : bytes == &members.table              ? members.hasTable
                                                : members.hasNotes) = true;
        bytes->reserve(qsizetype(member.entry->size));
        readMember(
            archive.get(), *member.entry, measure,
            [&](const QString& reason) {
                return CannotOpenFile(cardPath, QStringLiteral("Member \"%1\" %2").arg(member.workingName, reason));
            },
            [bytes](const char* data, qint64 n) { bytes->append(data, n); });
    }
    return members;
}

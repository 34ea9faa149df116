#include "cards/CardArchive.h"

#include "app/AppError.h"
#include "app/AppState.h"
#include "cards/CardName.h"
#include "cards/NewFile.h"
#include "cards/PlatformFs.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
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

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct MemberCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using MemberFile = std::unique_ptr<zip_file_t, MemberCloser>;

// ---- Packing ----

// Feeds one working file to libzip, so that a file that cannot be opened is reported by its path.
struct WorkingFileSource {
    const ArchiveWriter::Member* member = nullptr;
    QFile file;
    zip_error_t error{};
    QString openFailure; // the system's reason, when the file could not be opened

    WorkingFileSource() { zip_error_init(&error); }
    ~WorkingFileSource() { zip_error_fini(&error); }
    WorkingFileSource(const WorkingFileSource&) = delete;
    WorkingFileSource& operator=(const WorkingFileSource&) = delete;

    static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        auto* self = static_cast<WorkingFileSource*>(state);
        switch (command) {
        case ZIP_SOURCE_OPEN:
            self->file.setFileName(self->member->workingFile);
            if (!self->file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
                self->openFailure = self->file.errorString();
                zip_error_set(&self->error, ZIP_ER_OPEN, 0);
                return -1;
            }
            return 0;
        case ZIP_SOURCE_READ: {
            const qint64 n = self->file.read(static_cast<char*>(data), qint64(length));
            if (n < 0) {
                zip_error_set(&self->error, ZIP_ER_READ, 0);
                return -1;
            }
            return n;
        }
        case ZIP_SOURCE_CLOSE:
            self->file.close();
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            st->size = self->member->size;
            st->mtime = self->member->lastWrite;
            return sizeof(*st);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&self->error, data, length);
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
};

// A failure while writing the target: where the system refused the file itself, say so by its path.
AppError targetError(zip_error_t* error, const QString& target)
{
    switch (zip_error_code_zip(error)) {
    case ZIP_ER_OPEN:
    case ZIP_ER_TMPOPEN:
    case ZIP_ER_RENAME:
        if (zip_error_code_system(error) != 0)
            return CannotCreateFile(target, systemErrorText(zip_error_code_system(error)));
        break;
    default:
        break;
    }
    return libraryError(error);
}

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

// The parts of a stored path that may be written inside the folder; empty when the member must be
// passed over: a folder entry, an absolute name, a ".." part, a drive or a backslash path.
QStringList safeParts(const QString& name)
{
    if (name.isEmpty() || name.startsWith(u'/') || name.endsWith(u'/') || name.contains(u'\\') || name.contains(u':'))
        return {};
    QStringList parts;
    for (const QString& part : name.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u"..")
            return {};
        if (part != u".")
            parts.append(part);
    }
    return parts;
}

struct Entry {
    zip_uint64_t index = 0;
    QString name;      // as stored, decoded
    QStringList parts; // where it goes; empty: passed over
    quint64 size = 0;
};

// Makes the sub-folders of the path inside the folder. A link in the way is replaced by a real
// folder, never followed.
void makeFolders(const QString& folder, const QStringList& parts, const QString& target)
{
    QString path = folder;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        path += parts.at(i);
        switch (entryKindOf(path)) {
        case EntryKind::Directory:
            break;
        case EntryKind::Link:
            removeEntry(path);
            [[fallthrough]];
        case EntryKind::Missing:
            if (const QString reason = makeFolder(path); !reason.isEmpty())
                throw CannotCreateFile(target, reason);
            break;
        default:
            throw CannotCreateFile(target, systemErrorText(ENOTDIR));
        }
        path += u'/';
    }
}

void extract(zip_t* archive, const Entry& entry, const QString& target)
{
    if (entry.size > MaxMemberSize)
        throw CannotCreateFile(target, fileTooLarge());
    MemberFile member(zip_fopen_index(archive, entry.index, 0));
    if (!member)
        throw libraryError(zip_get_error(archive));
    NewFile out(target);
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
        out.write(buffer.data(), n);
    }
    if (total != entry.size)
        throw AppError(libraryText(ZIP_ER_INCONS));
    out.commit();
}

} // namespace

void ArchiveWriter::AddFile(const QString& workingFile, const QString& memberName)
{
    QFile file(workingFile);
    if (!file.open(QIODevice::ReadOnly))
        throw CannotOpenFile(workingFile, file.errorString());
    const QFileInfo info(workingFile);
    const ZipAttributes attributes = zipAttributesOf(workingFile);
    m_members.append({workingFile, memberName, quint64(file.size()),
                      std::time_t(info.lastModified().toSecsSinceEpoch()), attributes.system, attributes.bits});
}

void ArchiveWriter::Save(const QString& target) const
{
    for (const Member& m : m_members)
        if (m.size > MaxMemberSize)
            throw CannotCreateFile(target, fileTooLarge());
    if (entryKindOf(target) == EntryKind::Directory)
        throw CannotCreateFile(target, systemErrorText(EISDIR));
    if (m_members.isEmpty()) {
        WriteNewFile(target, emptyArchive());
        return;
    }

    int code = 0;
    // libzip writes a temporary file beside the target and renames it over the target only
    // after the last byte is written, so a failure leaves the old card file whole.
    Archive archive(zip_open(libraryPath(target).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const AppError e = targetError(&error, target);
        zip_error_fini(&error);
        throw e;
    }

    std::vector<std::unique_ptr<WorkingFileSource>> sources;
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

    const bool written = zip_close(archive.get()) == 0;
    if (written) {
        archive.release();
    } else {
        for (const auto& source : sources)
            if (!source->openFailure.isEmpty())
                throw CannotOpenFile(source->member->workingFile, source->openFailure);
        throw targetError(zip_get_error(archive.get()), target);
    }
}

void PackCard(const QList<PackPair>& pairs, quint32 level, const QString& target)
{
    auto writer = std::make_shared<ArchiveWriter>();
    App().CardWriter = writer;
    for (const PackPair& pair : pairs)
        if (QFileInfo(pair.workingFile).isFile())
            writer->AddFile(pair.workingFile, pair.memberName);
    writer->SetLevel(level);
    writer->Save(target);
}

void UnpackCard(const QString& cardPath, const QString& folder)
{
    {
        QFile probe(cardPath);
        if (!probe.open(QIODevice::ReadOnly))
            throw CannotOpenFile(cardPath, probe.errorString());
        // libzip would take an empty file for an empty archive; it is a damaged card.
        if (probe.size() == 0)
            throw AppError(libraryText(ZIP_ER_NOZIP));
    }
    int code = 0;
    Archive archive(zip_open(libraryPath(cardPath).constData(), ZIP_RDONLY, &code));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const AppError e = code == ZIP_ER_OPEN
                               ? CannotOpenFile(cardPath, systemErrorText(zip_error_code_system(&error)))
                               : libraryError(&error);
        zip_error_fini(&error);
        throw e;
    }

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    std::vector<Entry> entries;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(archive.get(), zip_uint64_t(i), ZIP_FL_ENC_RAW, &st) < 0)
            throw libraryError(zip_get_error(archive.get()));
        Entry entry;
        entry.index = zip_uint64_t(i);
        entry.name = memberNameText(st.name);
        entry.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        zip_uint8_t system = 0;
        zip_uint32_t bits = 0;
        zip_file_get_external_attributes(archive.get(), entry.index, 0, &system, &bits);
        if (!isLinkMember(system, bits) && !isFolderMember(system, bits))
            entry.parts = safeParts(entry.name);
        entries.push_back(std::move(entry));
    }

    // The card's own three members are written under the exact working-file names, whatever the
    // letter case stored: the editor then finds them on any file system. A card file renamed
    // outside the program still carries its old member names; when a kind has no member named
    // after the card but exactly one top-level member of that kind, that one is the card's.
    const QString cardName = CardNameOf(cardPath);
    const std::array<QString, 3> suffixes = {QString::fromUtf16(TableSuffix), QString::fromUtf16(NotesSuffix),
                                             QString::fromUtf16(PictureSuffix)};
    std::vector<std::pair<const Entry*, QString>> own; // member, working-file name
    for (const QString& suffix : suffixes) {
        const QString wanted = cardName + suffix;
        const Entry* exact = nullptr;
        const Entry* anyCase = nullptr;
        const Entry* onlyOfKind = nullptr;
        int ofKind = 0;
        for (const Entry& e : entries) {
            if (e.parts.size() != 1)
                continue;
            const QString& name = e.parts.front();
            if (name == wanted && !exact)
                exact = &e;
            else if (name.compare(wanted, Qt::CaseInsensitive) == 0 && !anyCase)
                anyCase = &e;
            if (name.endsWith(suffix, Qt::CaseInsensitive)) {
                ++ofKind;
                onlyOfKind = &e;
            }
        }
        const Entry* chosen = exact ? exact : anyCase ? anyCase : ofKind == 1 ? onlyOfKind : nullptr;
        if (chosen)
            own.emplace_back(chosen, wanted);
    }

    const QString base = folder.endsWith(u'/') ? folder : folder + u'/';
    if (!QFileInfo(base).isDir())
        if (const QString reason = makeFolder(base); !reason.isEmpty())
            throw CannotCreateFile(base, reason);

    for (const Entry& e : entries) {
        if (e.parts.isEmpty())
            continue;
        QStringList parts = e.parts;
        const auto mine = std::find_if(own.begin(), own.end(), [&](const auto& o) { return o.first == &e; });
        if (mine != own.end()) {
            parts = QStringList{mine->second};
        } else if (parts.size() == 1 && std::any_of(own.begin(), own.end(), [&](const auto& o) {
                       return parts.front().compare(o.second, Qt::CaseInsensitive) == 0;
                   })) {
            // It differs from one of the card's own only in letter case and would take its place
            // where case does not count.
            continue;
        }
        const QString target = base + parts.join(u'/');
        makeFolders(base, parts, target);
        extract(archive.get(), e, target);
    }
}

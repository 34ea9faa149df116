#include "cards/PlatformFs.h"

#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <QDirIterator>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace {

fs::path nativePath(const QString& path)
{
#ifdef Q_OS_WIN
    return fs::path(path.toStdWString());
#else
    return fs::path(QFile::encodeName(path).toStdString());
#endif
}

// The Unix file type bits of the high half of a member's attributes.
constexpr quint32 UnixTypeMask = 0170000;
constexpr quint32 UnixLink = 0120000;
constexpr quint32 UnixDirectory = 0040000;
constexpr quint32 DosDirectory = 0x10;

} // namespace

EntryKind entryKindOf(const QString& path)
{
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(nativePath(path), ec);
    switch (st.type()) {
    case fs::file_type::not_found:
    case fs::file_type::none:
        return EntryKind::Missing;
    case fs::file_type::regular:
        return EntryKind::File;
    case fs::file_type::directory:
        return EntryKind::Directory;
    case fs::file_type::symlink:
        return EntryKind::Link;
    default:
        return EntryKind::Other;
    }
}

bool removeEntry(const QString& path)
{
    std::error_code ec;
    return fs::remove(nativePath(path), ec) && !ec;
}

QString moveOver(const QString& from, const QString& to)
{
    std::error_code ec;
    fs::rename(nativePath(from), nativePath(to), ec);
    return ec ? QString::fromLocal8Bit(ec.message().c_str()) : QString();
}

QString makeFolder(const QString& path)
{
    std::error_code ec;
    fs::create_directories(nativePath(path), ec);
    return ec ? QString::fromLocal8Bit(ec.message().c_str()) : QString();
}

ZipAttributes zipAttributesOf(const QString& path)
{
#ifdef Q_OS_WIN
    // The DOS bits: read-only, and archive as a freshly written file has it.
    const bool readOnly = !QFileInfo(path).isWritable();
    return {ZIP_OPSYS_DOS, (readOnly ? 0x01u : 0u) | 0x20u};
#else
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {ZIP_OPSYS_UNIX, (0100644u << 16)};
    // The Unix mode in the high half, the DOS read-only bit in the low one, as other Unix archivers do.
    const quint32 mode = quint32(st.st_mode) & 0xFFFFu;
    return {ZIP_OPSYS_UNIX, (mode << 16) | ((mode & S_IWUSR) ? 0u : 0x01u)};
#endif
}

bool isLinkMember(quint8 system, quint32 bits)
{
    return system == ZIP_OPSYS_UNIX && ((bits >> 16) & UnixTypeMask) == UnixLink;
}

bool isFolderMember(quint8 system, quint32 bits)
{
    if (system == ZIP_OPSYS_UNIX && ((bits >> 16) & UnixTypeMask) == UnixDirectory)
        return true;
    return system == ZIP_OPSYS_DOS && (bits & DosDirectory);
}

QByteArray libraryPath(const QString& path)
{
#ifdef Q_OS_WIN
    return path.toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

QString systemErrorText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

QString makeOneFolder(const QString& path)
{
    std::error_code ec;
    if (!fs::create_directory(nativePath(path), ec) && !ec)
        ec = std::make_error_code(std::errc::file_exists);
    return ec ? QString::fromLocal8Bit(ec.message().c_str()) : QString();
}

void forEachRegularFile(const QString& folder, QLatin1StringView suffix, const std::function<void(QStringView)>& take)
{
#ifdef Q_OS_WIN
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        if (it.fileName().endsWith(suffix, Qt::CaseInsensitive) && it.fileInfo().isFile())
            take(it.fileName());
    }
#else
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return;
    const qsizetype tail = suffix.size();
    while (const dirent* entry = ::readdir(dir)) {
        const qsizetype length = qsizetype(std::strlen(entry->d_name));
        if (length < tail ||
            QLatin1StringView(entry->d_name + length - tail, tail).compare(suffix, Qt::CaseInsensitive))
            continue;
        bool regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            regular = ::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
        }
        if (regular)
            take(QFile::decodeName(QByteArray::fromRawData(entry->d_name, length)));
    }
    ::closedir(dir);
#endif
}

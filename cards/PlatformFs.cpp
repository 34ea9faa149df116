#include "cards/PlatformFs.h"

#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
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

void lowerThreadPriority()
{
#if defined(Q_OS_WIN)
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#elif defined(Q_OS_LINUX)
    // Under Linux's normal policy only a nice value ranks threads, and each thread has its own.
    setpriority(PRIO_PROCESS, id_t(gettid()), 10);
#endif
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

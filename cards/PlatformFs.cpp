#include "cards/PlatformFs.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#ifdef Q_OS_WIN
#include <QDir>
#include <QDirIterator>
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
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

QString qtPath(const fs::path& path)
{
#ifdef Q_OS_WIN
    return QString::fromStdWString(path.wstring());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
#endif
}

QString reasonOf(const std::error_code& ec)
{
    return ec ? QString::fromLocal8Bit(ec.message().c_str()) : QString();
}

// The Unix file type bits of the high half of a member's attributes.
constexpr quint32 UnixTypeMask = 0170000;
constexpr quint32 UnixLink = 0120000;
constexpr quint32 UnixDirectory = 0040000;
constexpr quint32 DosDirectory = 0x10;

// As many links in a row as the system itself follows.
constexpr int MaxLinkHops = 40;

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

bool removeTree(const QString& path)
{
    std::error_code ec;
    fs::remove_all(nativePath(path), ec);
    return !ec;
}

QString moveOver(const QString& from, const QString& to, bool* crossDevice)
{
    std::error_code ec;
    fs::rename(nativePath(from), nativePath(to), ec);
    if (crossDevice)
        *crossDevice = ec == std::errc::cross_device_link;
    return reasonOf(ec);
}

QString moveIfAbsent(const QString& from, const QString& to, bool* exists)
{
    *exists = false;
#ifdef Q_OS_WIN
    // Without MOVEFILE_REPLACE_EXISTING the move fails when anything is at the target.
    if (::MoveFileExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(from).utf16()),
                      reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(to).utf16()), MOVEFILE_WRITE_THROUGH))
        return {};
    const DWORD error = ::GetLastError();
    *exists = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
    return qt_error_string(int(error));
#else
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    // File systems without either call answer with one of these.
    const auto unsupported = [](int error) {
        return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP || error == EPERM;
    };
#ifdef Q_OS_LINUX
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP) {
        *exists = errno == EEXIST;
        return systemErrorText(errno);
    }
#endif
    // A second link fails when anything is at the target; the temporary name is then removed.
    if (::link(source.constData(), target.constData()) == 0) {
        ::unlink(source.constData());
        return {};
    }
    if (!unsupported(errno)) {
        *exists = errno == EEXIST;
        return systemErrorText(errno);
    }
    struct stat st {};
    if (::lstat(target.constData(), &st) == 0 || errno != ENOENT) {
        *exists = true;
        return systemErrorText(EEXIST);
    }
    if (::rename(source.constData(), target.constData()) != 0)
        return systemErrorText(errno);
    return {};
#endif
}

QString makeFolder(const QString& path)
{
    std::error_code ec;
    fs::create_directories(nativePath(path), ec);
    return reasonOf(ec);
}

QString resolveLinks(const QString& path)
{
    fs::path current = nativePath(path);
    for (int hop = 0; hop < MaxLinkHops; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(current, ec)) || ec)
            break;
        const fs::path target = fs::read_symlink(current, ec);
        if (ec)
            break;
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return qtPath(current);
}

int permissionBitsOf(const QString& path)
{
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    if (!info.exists())
        return -1;
    return (info.permissions() & QFileDevice::WriteUser) ? 0666 : 0444;
#else
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
#endif
}

bool fileIdentityOf(const QString& path, FileIdentity* identity)
{
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    identity->device = 0;
    identity->inode = 0;
    identity->modifiedNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
    identity->changedNs = identity->modifiedNs;
    identity->size = info.size();
    return true;
#else
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    identity->device = quint64(st.st_dev);
    identity->inode = quint64(st.st_ino);
    identity->modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    identity->changedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    identity->size = qint64(st.st_size);
    return true;
#endif
}

bool isReadOnlyMode(int bits)
{
    return bits >= 0 && (bits & 0222) == 0;
}

bool setPermissionBits(int fd, int bits)
{
#ifdef Q_OS_WIN
    Q_UNUSED(fd);
    Q_UNUSED(bits);
    return true;
#else
    return ::fchmod(fd, mode_t(bits)) == 0;
#endif
}

QString syncFile(int fd)
{
#ifdef Q_OS_WIN
    if (::_commit(fd) != 0)
        return systemErrorText(errno);
#else
    if (::fsync(fd) != 0)
        return systemErrorText(errno);
#endif
    return {};
}

QString syncFolder(const QString& folder)
{
#ifdef Q_OS_WIN
    // A rename is recorded by the file system's own journal; a folder cannot be flushed there.
    Q_UNUSED(folder);
    return {};
#else
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return systemErrorText(errno);
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    // Some file systems cannot sync a folder at all; the rename then is as durable as they allow.
    if (result != 0 && error != EINVAL && error != ENOTSUP)
        return systemErrorText(error);
    return {};
#endif
}

bool processIsRunning(qint64 pid)
{
    if (pid <= 0)
        return false;
#ifdef Q_OS_WIN
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    ::CloseHandle(process);
    return running;
#else
    if (pid > qint64(std::numeric_limits<pid_t>::max()))
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
#endif
}

QStringList namesStartingWith(const QString& folder, const QString& prefix)
{
    QStringList names;
#ifdef Q_OS_WIN
    std::error_code ec;
    fs::directory_iterator it(nativePath(folder), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const QString name = QString::fromStdWString(it->path().filename().wstring());
        if (name.startsWith(prefix))
            names.append(name);
    }
#else
    const QByteArray wanted = QFile::encodeName(prefix);
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir))
        if (std::strncmp(entry->d_name, wanted.constData(), std::size_t(wanted.size())) == 0)
            names.append(QFile::decodeName(entry->d_name));
    ::closedir(dir);
#endif
    return names;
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

ZipAttributes newFileZipAttributes()
{
#ifdef Q_OS_WIN
    return {ZIP_OPSYS_DOS, 0x20u};
#else
    return {ZIP_OPSYS_UNIX, 0100644u << 16};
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

QString makeOneFolder(const QString& path)
{
    std::error_code ec;
    if (!fs::create_directory(nativePath(path), ec) && !ec)
        ec = std::make_error_code(std::errc::file_exists);
    return ec ? QString::fromLocal8Bit(ec.message().c_str()) : QString();
}

void forEachRegularFile(const QString& folder, QLatin1StringView suffix, const std::function<void(QStringView)>& take,
                        QString* failure)
{
#ifdef Q_OS_WIN
    if (failure && QFileInfo(folder).isDir() && !QFileInfo(folder).isReadable())
        *failure = systemErrorText(EACCES);
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        if (it.fileName().endsWith(suffix, Qt::CaseInsensitive) && it.fileInfo().isFile())
            take(it.fileName());
    }
#else
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        if (failure && errno != ENOENT)
            *failure = systemErrorText(errno);
        return;
    }
    const qsizetype tail = suffix.size();
    for (;;) {
        // readdir tells its end from a failure only by errno.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (failure && errno != 0)
                *failure = systemErrorText(errno);
            break;
        }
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

QString HostTag()
{
    const QByteArray name = QSysInfo::machineHostName().toUtf8();
    if (name.isEmpty())
        return QStringLiteral("unknown-host");
    QString tag;
    for (const char c : name) {
        const auto byte = uchar(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            byte == '.' || byte == '_')
            tag += QLatin1Char(char(byte));
        else
            tag += QStringLiteral("%%1").arg(byte, 2, 16, QLatin1Char('0'));
    }
    // A file name holds 255 bytes; a long name keeps its start and a hash of the whole ("~" is
    // encoded above, so a short tag never looks like this).
    if (tag.size() > 64)
        tag = tag.left(40) + u'~' +
              QString::fromLatin1(QCryptographicHash::hash(name, QCryptographicHash::Sha1).toHex().left(16));
    return tag;
}

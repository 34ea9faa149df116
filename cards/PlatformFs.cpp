#include "cards/PlatformFs.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <zip.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#ifdef Q_OS_WIN
#include <QDir>
#include <QThread>
#include <fcntl.h>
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

#ifndef Q_OS_WIN
QString qtPath(const fs::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}
#endif

QString reasonOf(const std::error_code& ec)
{
    return ec ? QString::fromLocal8Bit(ec.message().c_str()) : QString();
}

// The Unix file type bits of the high half of a member's attributes.
constexpr quint32 UnixTypeMask = 0170000;
// The types are values, not single bits: a regular file's 0100000 shares a bit with 0120000. They
// are therefore compared for equality after masking with UnixTypeMask.
constexpr quint32 UnixLink = 0120000;
constexpr quint32 UnixDirectory = 0040000;
constexpr quint32 DosDirectory = 0x10;

// As many links in a row as the system itself follows.
constexpr int MaxLinkHops = 40;

#ifdef Q_OS_WIN
// A path as the wide calls take it. Beyond MAX_PATH they need the "\\?\" form, which takes an
// absolute path with backslashes only; Qt's own file calls do the same.
std::wstring winPath(const QString& path)
{
    QString native = QDir::toNativeSeparators(path);
    if (native.size() >= MAX_PATH - 12 && !native.startsWith(u"\\\\?\\")) {
        native = QDir::toNativeSeparators(QDir::cleanPath(QDir::fromNativeSeparators(QDir().absoluteFilePath(path))));
        native = native.startsWith(u"\\\\") ? QStringLiteral("\\\\?\\UNC\\") + native.mid(2)
                                            : QStringLiteral("\\\\?\\") + native;
    }
    return native.toStdWString();
}

// The path a "\\?\" name stands for, with "/" as Qt writes it.
QString fromWinPath(QString path)
{
    if (path.startsWith(u"\\\\?\\UNC\\"))
        path = QStringLiteral("\\\\") + path.mid(8);
    else if (path.startsWith(u"\\\\?\\"))
        path = path.mid(4);
    return QDir::fromNativeSeparators(path);
}

QString lastErrorText(DWORD error = ::GetLastError())
{
    return qt_error_string(int(error));
}

class WinHandle final {
public:
    explicit WinHandle(HANDLE handle) : m_handle(handle) {}
    ~WinHandle()
    {
        if (isValid())
            ::CloseHandle(m_handle);
    }
    WinHandle(const WinHandle&) = delete;
    WinHandle& operator=(const WinHandle&) = delete;
    bool isValid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle;
};

class FindHandle final {
public:
    explicit FindHandle(HANDLE handle) : m_handle(handle) {}
    ~FindHandle()
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            ::FindClose(m_handle);
    }
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle;
};

// Opens the file itself for its attributes only, which no other program's sharing mode refuses;
// links are followed.
HANDLE openForAttributes(const QString& path)
{
    return ::CreateFileW(winPath(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Windows counts in 100 ns since 1601.
constexpr qint64 EpochDifference100ns = 116444736000000000LL;

qint64 unixNs(qint64 windowsTime)
{
    return (windowsTime - EpochDifference100ns) * 100;
}

// A reparse point that stands for another file or folder (a symbolic link, a junction): others,
// such as a file kept in the cloud until it is read, are the file itself.
bool isLinkReparse(DWORD attributes, DWORD tag)
{
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(tag);
}

// The attributes and reparse tag of the entry itself, without following it; false when nothing is
// there.
bool entryAttributes(const QString& path, DWORD* attributes, DWORD* tag)
{
    const std::wstring wide = winPath(path);
    const DWORD found = ::GetFileAttributesW(wide.c_str());
    if (found == INVALID_FILE_ATTRIBUTES)
        return false;
    *attributes = found;
    *tag = 0;
    if (found & FILE_ATTRIBUTE_REPARSE_POINT) {
        WIN32_FIND_DATAW data{};
        const FindHandle find(
            ::FindFirstFileExW(wide.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
        if (find.get() != INVALID_HANDLE_VALUE)
            *tag = data.dwReserved0;
    }
    return true;
}

// Calls take for each entry of the folder but "." and ".."; false when the folder cannot be read,
// with the system's error in *error (ERROR_PATH_NOT_FOUND for a missing folder).
bool forEachEntry(const QString& folder, const std::function<void(const WIN32_FIND_DATAW&)>& take, DWORD* error)
{
    QString pattern = folder;
    if (!pattern.endsWith(u'/') && !pattern.endsWith(u'\\'))
        pattern += u'/';
    pattern += u'*';
    WIN32_FIND_DATAW data{};
    const FindHandle find(::FindFirstFileExW(winPath(pattern).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                             nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (find.get() == INVALID_HANDLE_VALUE) {
        *error = ::GetLastError();
        // Only a drive's root can be empty of even "." and "..".
        return *error == ERROR_FILE_NOT_FOUND;
    }
    do {
        const wchar_t* name = data.cFileName;
        if (name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0)))
            continue;
        take(data);
    } while (::FindNextFileW(find.get(), &data));
    *error = ::GetLastError();
    return *error == ERROR_NO_MORE_FILES;
}

// Removes a file or a link itself: a link to a folder is removed as a folder, never entered. The
// read-only attribute does not keep a file from being removed, as a missing write bit does not on
// Linux.
bool removeWinEntry(const QString& path, DWORD attributes)
{
    const std::wstring wide = winPath(path);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return ::RemoveDirectoryW(wide.c_str());
    if (::DeleteFileW(wide.c_str()))
        return true;
    if (!(attributes & FILE_ATTRIBUTE_READONLY) || ::GetLastError() != ERROR_ACCESS_DENIED)
        return false;
    const DWORD writable = attributes & ~DWORD(FILE_ATTRIBUTE_READONLY);
    if (!::SetFileAttributesW(wide.c_str(), writable ? writable : FILE_ATTRIBUTE_NORMAL))
        return false;
    if (::DeleteFileW(wide.c_str()))
        return true;
    ::SetFileAttributesW(wide.c_str(), attributes);
    return false;
}

bool removeWinTree(const QString& path, DWORD attributes, DWORD tag)
{
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || isLinkReparse(attributes, tag))
        return removeWinEntry(path, attributes);
    bool removed = true;
    DWORD error = 0;
    const QString folder = path.endsWith(u'/') || path.endsWith(u'\\') ? path : path + u'/';
    const bool listed = forEachEntry(
        folder,
        [&](const WIN32_FIND_DATAW& data) {
            const QString name = QString::fromWCharArray(data.cFileName);
            if (!removeWinTree(folder + name, data.dwFileAttributes, data.dwReserved0))
                removed = false;
        },
        &error);
    return listed && removed && ::RemoveDirectoryW(winPath(path).c_str());
}
#endif

} // namespace

EntryKind entryKindOf(const QString& path)
{
#ifdef Q_OS_WIN
    DWORD attributes = 0;
    DWORD tag = 0;
    if (!entryAttributes(path, &attributes, &tag))
        return EntryKind::Missing;
    if (isLinkReparse(attributes, tag))
        return EntryKind::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return EntryKind::Directory;
    if (attributes & FILE_ATTRIBUTE_DEVICE)
        return EntryKind::Other;
    return EntryKind::File;
#else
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
#endif
}

bool removeEntry(const QString& path)
{
#ifdef Q_OS_WIN
    DWORD attributes = 0;
    DWORD tag = 0;
    return entryAttributes(path, &attributes, &tag) && removeWinEntry(path, attributes);
#else
    std::error_code ec;
    return fs::remove(nativePath(path), ec) && !ec;
#endif
}

bool removeTree(const QString& path)
{
#ifdef Q_OS_WIN
    // The standard library's remove_all takes a junction for a folder and empties its target.
    DWORD attributes = 0;
    DWORD tag = 0;
    if (!entryAttributes(path, &attributes, &tag))
        return true;
    return removeWinTree(path, attributes, tag);
#else
    std::error_code ec;
    fs::remove_all(nativePath(path), ec);
    return !ec;
#endif
}

QString moveOver(const QString& from, const QString& to, bool* crossDevice)
{
#ifdef Q_OS_WIN
    if (crossDevice)
        *crossDevice = false;
    const std::wstring source = winPath(from);
    const std::wstring target = winPath(to);
    // Virus scanners, indexers and sync tools open a file for a moment without letting it be
    // replaced meanwhile: such a refusal is tried again for a while before it counts.
    constexpr int Attempts = 40;
    for (int attempt = 1;; ++attempt) {
        if (::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return {};
        const DWORD error = ::GetLastError();
        if (error == ERROR_NOT_SAME_DEVICE) {
            if (crossDevice)
                *crossDevice = true;
            return lastErrorText(error);
        }
        // Refused for good: a folder or a read-only file at the target. Otherwise "access denied"
        // means a reader still has the target open, or it is removed and not yet gone.
        const DWORD attributes = ::GetFileAttributesW(target.c_str());
        const bool lasting = attributes != INVALID_FILE_ATTRIBUTES &&
                             (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
        const bool busy = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
                          (error == ERROR_ACCESS_DENIED && !lasting);
        if (!busy || attempt == Attempts)
            return lastErrorText(error);
        QThread::msleep(50);
    }
#else
    std::error_code ec;
    fs::rename(nativePath(from), nativePath(to), ec);
    if (crossDevice)
        *crossDevice = ec == std::errc::cross_device_link;
    return reasonOf(ec);
#endif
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
    // Only the error counts, not the returned flag: a folder that is already there is a success.
    // makeOneFolder decides the other way.
    return reasonOf(ec);
}

QString resolveLinks(const QString& path)
{
#ifdef Q_OS_WIN
    if (entryKindOf(path) != EntryKind::Link)
        return path;
    // The system follows the whole chain; a link whose target is missing stays as it is, and a
    // write then replaces the link.
    const WinHandle file(openForAttributes(path));
    if (!file.isValid())
        return path;
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(file.get(), name.data(), DWORD(name.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return path;
        if (length < name.size()) {
            name.resize(length);
            return fromWinPath(QString::fromStdWString(name));
        }
        name.resize(length);
    }
#else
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
#endif
}

int permissionBitsOf(const QString& path)
{
#ifdef Q_OS_WIN
    // Links followed: the attributes are those of the file at the end of the chain.
    const WinHandle file(openForAttributes(path));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.isValid() || !::GetFileInformationByHandle(file.get(), &info))
        return -1;
    return (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
#else
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
#endif
}

#ifndef Q_OS_WIN
namespace {

FileIdentity identityOf(const struct stat& st)
{
    FileIdentity identity;
    identity.device = quint64(st.st_dev);
    identity.inode = quint64(st.st_ino);
    identity.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    identity.changedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    identity.size = qint64(st.st_size);
    return identity;
}

} // namespace
#endif

bool fileIdentityOf(const QString& path, FileIdentity* identity)
{
#ifdef Q_OS_WIN
    const WinHandle file(openForAttributes(path));
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO times{};
    if (!file.isValid() || !::GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) ||
        !::GetFileInformationByHandleEx(file.get(), FileBasicInfo, &times, sizeof(times)))
        return false;
    identity->device = info.dwVolumeSerialNumber;
    identity->inode = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity->modifiedNs = unixNs(times.LastWriteTime.QuadPart);
    identity->changedNs = unixNs(times.ChangeTime.QuadPart);
    identity->size = qint64((quint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    return true;
#else
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    *identity = identityOf(st);
    return true;
#endif
}

QHash<QString, FileIdentity> undecodableFiles(const QString& folder)
{
    QHash<QString, FileIdentity> files;
#ifdef Q_OS_WIN
    Q_UNUSED(folder);
#else
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return files;
    while (const dirent* entry = ::readdir(dir)) {
        struct stat st {};
        if (QUtf8StringView(entry->d_name).isValidUtf8() || ::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        // Two names that differ only in such bytes read alike: the first stands for both.
        const QString name = QFile::decodeName(entry->d_name);
        if (!files.contains(name))
            files.insert(name, identityOf(st));
    }
    ::closedir(dir);
#endif
    return files;
}

bool isReadOnlyMode(int bits)
{
    // 0444 & 0222 is 0, so read-only; 0464 & 0222 is 0020, so not, as the group may write. A
    // missing file, -1, is not read-only.
    return bits >= 0 && (bits & 0222) == 0;
}

bool setPermissionBits(int fd, int bits)
{
#ifdef Q_OS_WIN
    Q_UNUSED(fd);
    Q_UNUSED(bits);
    return true;
#else
    // Unlike the mode given when a file is created, bits set this way are not cut by the umask.
    return ::fchmod(fd, mode_t(bits)) == 0;
#endif
}

QString syncFile(int fd)
{
#ifdef Q_OS_WIN
    // Qt hands out a C runtime descriptor over its own handle of the file.
    const auto handle = HANDLE(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE)
        return systemErrorText(EBADF);
    if (!::FlushFileBuffers(handle))
        return lastErrorText();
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
    // O_DIRECTORY makes the open fail when the path is not a folder.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return systemErrorText(errno);
    const int result = ::fsync(fd);
    // Taken before the close, which may set errno anew.
    const int error = errno;
    ::close(fd);
    // Some file systems cannot sync a folder at all; the rename then is as durable as they allow.
    if (result != 0 && error != EINVAL && error != ENOTSUP)
        return systemErrorText(error);
    return {};
#endif
}

QString openForReading(QFile& file, const QString& path, QIODevice::OpenMode extra)
{
#ifdef Q_OS_WIN
    const HANDLE handle =
        ::CreateFileW(winPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return lastErrorText();
    const int fd = ::_open_osfhandle(intptr_t(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        return systemErrorText(EMFILE);
    }
    if (!file.open(fd, QIODevice::ReadOnly | extra, QFileDevice::AutoCloseHandle)) {
        ::_close(fd);
        return file.errorString();
    }
    return {};
#else
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly | extra))
        return file.errorString();
    return {};
#endif
}

zip_source* readingZipSource(const QString& path, QString* reason)
{
    zip_error_t error;
    zip_error_init(&error);
#ifdef Q_OS_WIN
    const HANDLE handle =
        ::CreateFileW(winPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *reason = lastErrorText();
        return nullptr;
    }
    // The source closes the handle when it is freed.
    zip_source_t* source = zip_source_win32handle_create(handle, 0, -1, &error);
    if (!source)
        ::CloseHandle(handle);
#else
    zip_source_t* source = zip_source_file_create(libraryPath(path).constData(), 0, -1, &error);
#endif
    if (!source)
        *reason = zip_error_code_system(&error) ? systemErrorText(zip_error_code_system(&error))
                                                : QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return source;
}

bool processIsRunning(qint64 pid)
{
    // To kill, 0 and negative numbers mean process groups, not one process, and would answer
    // another question.
    if (pid <= 0)
        return false;
#ifdef Q_OS_WIN
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    // A process object outlives its process while someone holds a handle to it, so a successful
    // open is not enough; the exit code tells whether it still runs.
    const bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    ::CloseHandle(process);
    return running;
#else
    // A larger number would be cut down to pid_t and could hit the id of another process.
    if (pid > qint64(std::numeric_limits<pid_t>::max()))
        return false;
    // Signal 0 sends nothing and only tests. EPERM means that the process exists but belongs to
    // another user.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
#endif
}

QStringList namesStartingWith(const QString& folder, const QString& prefix)
{
    QStringList names;
#ifdef Q_OS_WIN
    DWORD error = 0;
    forEachEntry(
        folder,
        [&](const WIN32_FIND_DATAW& data) {
            const QString name = QString::fromWCharArray(data.cFileName);
            if (name.startsWith(prefix))
                names.append(name);
        },
        &error);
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
    const DWORD attributes = ::GetFileAttributesW(winPath(path).c_str());
    const bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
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
    // The high half is read as a Unix mode only when the member says it comes from Unix.
    return system == ZIP_OPSYS_UNIX && ((bits >> 16) & UnixTypeMask) == UnixLink;
}

bool isFolderMember(quint8 system, quint32 bits)
{
    if (system == ZIP_OPSYS_UNIX && ((bits >> 16) & UnixTypeMask) == UnixDirectory)
        return true;
    return system == ZIP_OPSYS_DOS && (bits & DosDirectory);
}

bool isDeviceName(QStringView fileName)
{
#ifdef Q_OS_WIN
    QStringView base = fileName.left(fileName.indexOf(u'.'));
    while (base.endsWith(u' '))
        base.chop(1);
    static const QStringList plain = {QStringLiteral("CON"), QStringLiteral("PRN"),    QStringLiteral("AUX"),
                                      QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    for (const QString& name : plain)
        if (base.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    // COM and LPT with a digit from 1 to 9, or a superscript 1, 2 or 3.
    if (base.size() != 4 ||
        !(base.startsWith(u"COM", Qt::CaseInsensitive) || base.startsWith(u"LPT", Qt::CaseInsensitive)))
        return false;
    const char16_t digit = base.at(3).unicode();
    return (digit >= u'1' && digit <= u'9') || digit == u'\u00b9' || digit == u'\u00b2' || digit == u'\u00b3';
#else
    Q_UNUSED(fileName);
    return false;
#endif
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
    // libzip takes UTF-8 there and opens the file with the wide calls.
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
    if (fs::create_directory(nativePath(path), ec))
        return {};
    // A folder there already counts as made: another copy starting at the same moment, or a sync
    // tool, may make it between a look and this making. A link to one does not, as before.
    if (entryKindOf(path) == EntryKind::Directory)
        return {};
    if (!ec)
        ec = std::make_error_code(std::errc::file_exists);
    return QString::fromLocal8Bit(ec.message().c_str());
}

void forEachRegularFile(const QString& folder, QLatin1StringView suffix, const std::function<void(QStringView)>& take,
                        QString* failure)
{
#ifdef Q_OS_WIN
    // The directory read gives each entry's attributes: only a link needs a look at its target.
    DWORD error = 0;
    const bool read = forEachEntry(
        folder,
        [&](const WIN32_FIND_DATAW& data) {
            if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE) &&
                !isLinkReparse(data.dwFileAttributes, data.dwReserved0))
                return;
            const QString name = QString::fromWCharArray(data.cFileName);
            if (!name.endsWith(suffix, Qt::CaseInsensitive))
                return;
            if (isLinkReparse(data.dwFileAttributes, data.dwReserved0)) {
                FileIdentity target;
                if (!fileIdentityOf(
                        folder + (folder.endsWith(u'/') || folder.endsWith(u'\\') ? QString() : QStringLiteral("/")) +
                            name,
                        &target))
                    return;
            }
            take(name);
        },
        &error);
    if (!read && failure && error != ERROR_PATH_NOT_FOUND && error != ERROR_FILE_NOT_FOUND)
        *failure = lastErrorText(error);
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

namespace {

QString computerName()
{
#ifdef Q_OS_WIN
    wchar_t name[256] = {};
    DWORD size = DWORD(std::size(name));
    if (::GetComputerNameExW(ComputerNameDnsHostname, name, &size))
        return QString::fromWCharArray(name, int(size));
    size = DWORD(std::size(name));
    if (::GetComputerNameW(name, &size))
        return QString::fromWCharArray(name, int(size));
    return {};
#else
    return QSysInfo::machineHostName();
#endif
}

} // namespace

void endProcessNow(int code)
{
#ifdef Q_OS_WIN
    // ExitProcess would still run every library's clean-up on this thread, after the others were
    // stopped in whatever they held; the immediate end is TerminateProcess.
    ::TerminateProcess(::GetCurrentProcess(), UINT(code));
#endif
    std::_Exit(code);
}

QString HostTag()
{
    const QByteArray name = computerName().toUtf8();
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

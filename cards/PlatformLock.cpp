#include "cards/PlatformLock.h"

#include "cards/PlatformFs.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>

#include <cerrno>
#include <utility>

#ifdef Q_OS_WIN
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr std::intptr_t NoHandle = -1;

// What tells this system from a clone of the computer or a container on it.
QString systemScope()
{
    QByteArray what;
#ifdef Q_OS_WIN
    // No pid namespaces here; the boot is told by its time, to the minute.
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    const quint64 ticks100ns = (quint64(now.dwHighDateTime) << 32 | now.dwLowDateTime) - ::GetTickCount64() * 10000;
    what = QByteArray::number(ticks100ns / (quint64(60) * 10000000));
#else
    QFile boot(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (boot.open(QIODevice::ReadOnly))
        what = boot.read(64).trimmed();
    char ns[128] = {};
    const ssize_t n = ::readlink("/proc/self/ns/pid", ns, sizeof ns - 1);
    what += '/';
    if (n > 0)
        what += QByteArray(ns, int(n));
#endif
    return QString::fromLatin1(QCryptographicHash::hash(what, QCryptographicHash::Sha1).toHex().left(12));
}

// The computer's name as QLockFile writes it into a lock, the older version's locks included: on
// Windows the COMPUTERNAME variable (the NetBIOS name, in capitals), not the DNS host name that
// QSysInfo gives.
QByteArray lockFileHostName()
{
#ifdef Q_OS_WIN
    return qEnvironmentVariable("COMPUTERNAME").toUtf8();
#else
    return QSysInfo::machineHostName().toUtf8();
#endif
}

#ifdef Q_OS_WIN
// Far beyond any content, so that the lock never keeps a reader from the owner's line.
constexpr DWORD LockOffsetHigh = 0x40000000;

HANDLE winHandle(std::intptr_t h)
{
    return reinterpret_cast<HANDLE>(h);
}
#endif

} // namespace

OwnerIdentity OwnerIdentity::self()
{
    static const QString host = HostTag();
    static const QString scope = systemScope();
    // Asked each time: a forked child is another owner.
    return {host, scope, QCoreApplication::applicationPid()};
}

QString OwnerIdentity::tag() const
{
    return host + u'-' + scope + u'-' + QString::number(pid);
}

bool OwnerIdentity::fromTag(const QString& text, OwnerIdentity* owner)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("([^-]+)-(?:([0-9a-f]{12})-)?([0-9]{1,18})")));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return false;
    owner->host = m.captured(1);
    owner->scope = m.captured(2);
    owner->pid = m.captured(3).toLongLong();
    return true;
}

QByteArray OwnerIdentity::toLine() const
{
    return "owner " + tag().toUtf8() + '\n';
}

OwnerIdentity OwnerIdentity::fromLine(const QByteArray& line)
{
    OwnerIdentity owner;
    if (line.startsWith("owner ")) {
        if (!fromTag(QString::fromUtf8(line.mid(6).trimmed()), &owner))
            owner.host = QStringLiteral("?"); // names someone, but not readably: never judged gone
        return owner;
    }
    const QList<QByteArray> lines = line.split('\n');
    if (lines.size() >= 3) {
        // An older version's lock: the computer's name as QLockFile wrote it, made a tag here.
        bool ok = false;
        owner.pid = lines.at(0).toLongLong(&ok);
        owner.host = lines.at(2) == lockFileHostName() ? HostTag() : QStringLiteral("?");
        if (!ok)
            owner.host = QStringLiteral("?");
    } else if (!line.trimmed().isEmpty()) {
        owner.host = QStringLiteral("?");
    }
    return owner;
}

KernelLock::~KernelLock()
{
    release();
}

KernelLock::KernelLock(KernelLock&& other) noexcept
    : m_path(std::move(other.m_path)), m_handle(std::exchange(other.m_handle, NoHandle))
{
}

KernelLock& KernelLock::operator=(KernelLock&& other) noexcept
{
    if (this != &other) {
        release();
        m_path = std::move(other.m_path);
        m_handle = std::exchange(other.m_handle, NoHandle);
    }
    return *this;
}

bool KernelLock::isOpen() const
{
    return m_handle != NoHandle;
}

KernelLock::State KernelLock::take(const QString& path, bool create, bool shared)
{
    release();
#ifdef Q_OS_WIN
    const std::wstring name = path.toStdWString();
    HANDLE h = ::CreateFileW(
        name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return create ? State::Failed : State::Missing;
        return error == ERROR_SHARING_VIOLATION ? State::Busy : State::Failed;
    }
    OVERLAPPED where = {};
    where.OffsetHigh = LockOffsetHigh;
    if (!::LockFileEx(h, (shared ? 0 : LOCKFILE_EXCLUSIVE_LOCK) | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
            ::CloseHandle(h);
            return State::Busy;
        }
        m_path = path;
        m_handle = reinterpret_cast<std::intptr_t>(h);
        return State::Unsupported;
    }
    m_path = path;
    m_handle = reinterpret_cast<std::intptr_t>(h);
    return State::Taken;
#else
    const QByteArray name = QFile::encodeName(path);
    // A holder removes its file while it still holds it; a lock taken on a file the path no longer
    // names would hold nothing, so it is taken again on what the path names now.
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0644);
        if (fd < 0 && (errno == EACCES || errno == EROFS))
            fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return !create && errno == ENOENT ? State::Missing : State::Failed;
        State state = State::Taken;
        if (::flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
            const int error = errno;
            if (error == EWOULDBLOCK || error == EINTR) {
                ::close(fd);
                return State::Busy;
            }
            state = State::Unsupported;
        }
        struct stat opened {
        }, named{};
        if (::fstat(fd, &opened) == 0 && ::lstat(name.constData(), &named) == 0 && opened.st_dev == named.st_dev &&
            opened.st_ino == named.st_ino) {
            m_path = path;
            m_handle = fd;
            return state;
        }
        ::close(fd);
        if (!create)
            return State::Missing;
    }
    return State::Busy;
#endif
}

QByteArray KernelLock::readOwner() const
{
    if (!isOpen())
        return {};
    QByteArray bytes(1024, Qt::Uninitialized);
#ifdef Q_OS_WIN
    OVERLAPPED at = {};
    DWORD got = 0;
    if (!::ReadFile(winHandle(m_handle), bytes.data(), DWORD(bytes.size()), &got, &at))
        return {};
    bytes.truncate(qsizetype(got));
#else
    const ssize_t got = ::pread(int(m_handle), bytes.data(), size_t(bytes.size()), 0);
    bytes.truncate(got > 0 ? qsizetype(got) : 0);
#endif
    return bytes;
}

bool KernelLock::writeOwner(const QByteArray& line)
{
    if (!isOpen())
        return false;
#ifdef Q_OS_WIN
    OVERLAPPED at = {};
    DWORD put = 0;
    LARGE_INTEGER end;
    end.QuadPart = line.size();
    return ::WriteFile(winHandle(m_handle), line.constData(), DWORD(line.size()), &put, &at) &&
           put == DWORD(line.size()) && ::SetFilePointerEx(winHandle(m_handle), end, nullptr, FILE_BEGIN) &&
           ::SetEndOfFile(winHandle(m_handle));
#else
    const int fd = int(m_handle);
    return ::pwrite(fd, line.constData(), size_t(line.size()), 0) == ssize_t(line.size()) &&
           ::ftruncate(fd, off_t(line.size())) == 0;
#endif
}

void KernelLock::release(bool removeFile)
{
    if (!isOpen())
        return;
#ifdef Q_OS_WIN
    ::CloseHandle(winHandle(m_handle));
    if (removeFile)
        ::DeleteFileW(m_path.toStdWString().c_str());
#else
    if (removeFile)
        ::unlink(QFile::encodeName(m_path).constData());
    ::close(int(m_handle));
#endif
    m_handle = NoHandle;
    m_path.clear();
}

bool KernelLock::holdNewFile(int fd, const QString& path)
{
    release();
#ifdef Q_OS_WIN
    // The lock goes with the handle when the file is closed for its rename; a file open here cannot
    // be removed by another process, so the path still names it.
    HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    OVERLAPPED where = {};
    where.OffsetHigh = LockOffsetHigh;
    if (h != INVALID_HANDLE_VALUE)
        ::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &where);
    Q_UNUSED(path);
    return true;
#else
    // A duplicate shares the lock and keeps it while the file itself is closed.
    const int held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (held < 0)
        return true;
    while (::flock(held, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat opened {
    }, named{};
    if (::fstat(held, &opened) != 0 || ::lstat(QFile::encodeName(path).constData(), &named) != 0 ||
        opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
        ::close(held);
        return false;
    }
    m_handle = held;
    return true;
#endif
}

bool OwnerHasGone(KernelLock::State state, bool lockReachesEveryOwner, const OwnerIdentity& owner)
{
    if (state == KernelLock::State::Busy || state == KernelLock::State::Failed)
        return false;
    const OwnerIdentity me = OwnerIdentity::self();
    // A lock file that names nobody: made just now, or its maker died before naming itself.
    if (owner.isEmpty())
        return state == KernelLock::State::Taken || state == KernelLock::State::Unsupported;
    if (owner.host != me.host)
        return false;
    if (lockReachesEveryOwner && state == KernelLock::State::Taken)
        return true;
    // The kernel lock cannot see every owner here (a network file system, or no lock file yet):
    // the process id means something only within the same boot and pid namespace.
    if (owner.scope.isEmpty() || owner.scope != me.scope)
        return false;
    return !processIsRunning(owner.pid);
}

/*
 * Tells whether a folder's file system is one whose changes this computer sees in full, and gives
 * the numbers by which a folder or an open file can be recognised again. FolderIsLocal takes an
 * answer set by a test first and asks the system only without one. The two identity functions fill
 * their outputs only on success, and failures are reported as a plain false with no reason given.
 */
#include "cards/PlatformVolume.h"

#include <QFile>

#include <atomic>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/vfs.h>
#endif

namespace {

std::atomic<int> g_testAnswer{-1};

} // namespace

void SetFolderIsLocalForTests(int answer)
{
    g_testAnswer = answer;
}

bool FolderIsLocal(const QString& folder)
{
    // Read once into a local, so that both comparisons see the same value even when a test changes
    // it in between. An answer of 2 or more counts as not local.
    if (const int answer = g_testAnswer; answer >= 0)
        return answer == 1;
#ifdef Q_OS_WIN
    wchar_t volume[MAX_PATH + 1] = {};
    const std::wstring path = QString(folder).replace(u'/', u'\\').toStdWString();
    // The drive type is asked of a volume's root, not of a folder, so the path is first cut to its
    // mount point: "C:\Cards\" gives "C:\" when no volume is mounted deeper.
    if (!::GetVolumePathNameW(path.c_str(), volume, MAX_PATH))
        return false;
    const UINT type = ::GetDriveTypeW(volume);
    return type == DRIVE_FIXED || type == DRIVE_REMOVABLE || type == DRIVE_RAMDISK;
#else
    struct statfs st {};
    if (::statfs(QFile::encodeName(folder).constData(), &st) != 0)
        return false;
    // The file systems whose files other computers (or another kernel's cache) change: network
    // file systems and FUSE, which sshfs and most cloud drives use.
    switch (static_cast<unsigned long>(st.f_type)) {
    // The cast above keeps values with the top bit set, such as 0xFF534D42, equal to these
    // constants where f_type is a signed 32-bit number.
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x65735546UL: // FUSE
    case 0x564CUL:     // NCP
    case 0x73757245UL: // Coda
    case 0x5346414FUL: // AFS
    case 0x6B414653UL: // kAFS
    case 0x01021997UL: // 9P
    case 0x00C36400UL: // Ceph
    case 0x01161970UL: // GFS2
    case 0x7461636FUL: // OCFS2
    case 0x0BD00BD0UL: // Lustre
    case 0x47504653UL: // GPFS
    case 0x013111A8UL: // IBRIX
    case 0x19830326UL: // Fhgfs/BeeGFS
    case 0x786F4256UL: // VirtualBox shared folder
        return false;
    // A type not listed counts as local, so a network file system must be named above to be told
    // apart.
    default:
        return true;
    }
#endif
}

bool FolderIdentityOf(const QString& path, quint64* device, quint64* inode)
{
#ifdef Q_OS_WIN
    // Only with backup semantics does the system open a folder as a file.
    HANDLE h = ::CreateFileW(path.toStdWString().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info = {};
    const bool ok = ::GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    ::CloseHandle(h);
    if (!ok)
        return false;
    *device = info.dwVolumeSerialNumber;
    *inode = quint64(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return true;
#else
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    *device = quint64(st.st_dev);
    *inode = quint64(st.st_ino);
    return true;
#endif
}

bool OpenFileIdentity(int fd, FileIdentity* identity)
{
#ifdef Q_OS_WIN
    // As fileIdentityOf gives it on Windows, so that the two compare.
    HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    BY_HANDLE_FILE_INFORMATION info = {};
    FILE_BASIC_INFO times = {};
    // The handle belongs to the descriptor, so it is not closed here.
    if (h == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        !::GetFileInformationByHandleEx(h, FileBasicInfo, &times, sizeof(times)))
        return false;
    // From 100 ns since 1601 to ns since 1970.
    const auto unixNs = [](qint64 ticks) { return (ticks - 116444736000000000LL) * 100; };
    identity->device = info.dwVolumeSerialNumber;
    identity->inode = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    // A tick count of 116444736000000001 gives 100: one tick past the start of 1970.
    identity->modifiedNs = unixNs(times.LastWriteTime.QuadPart);
    identity->changedNs = unixNs(times.ChangeTime.QuadPart);
    identity->size = qint64(quint64(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
    return true;
#else
    struct stat st {};
    // Only a regular file has an identity here; a folder or a pipe gives false.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    identity->device = quint64(st.st_dev);
    identity->inode = quint64(st.st_ino);
    // Widened before the multiplication, so that it is done in 64 bits: 2 s and 5 ns give
    // 2000000005.
    identity->modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    identity->changedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    identity->size = qint64(st.st_size);
    return true;
#endif
}

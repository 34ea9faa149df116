#include "cards/PlatformLinks.h"

#include "cards/CardName.h"
#include "cards/PlatformFs.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <vector>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_WIN
std::wstring wide(const QString& path)
{
    QString native = path;
    native.replace(u'/', u'\\');
    return native.toStdWString();
}

QString lastErrorText()
{
    const DWORD code = GetLastError();
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString reason = text ? QString::fromWCharArray(text).trimmed() : QString::number(code);
    LocalFree(text);
    return reason;
}
#else
QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}
#endif

// Places a complete file at `to` only when nothing is there; *across tells when it failed because
// the two lie on different file systems.
QString placeNew(const QString& from, const QString& to, bool* across = nullptr)
{
#ifdef Q_OS_WIN
    if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_WRITE_THROUGH))
        return {};
    if (across)
        *across = GetLastError() == ERROR_NOT_SAME_DEVICE;
    return lastErrorText();
#else
    if (::renameat2(AT_FDCWD, native(from).constData(), AT_FDCWD, native(to).constData(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
        // A file system without the flag: a link is made only where nothing is.
        if (::link(native(from).constData(), native(to).constData()) == 0) {
            ::unlink(native(from).constData());
            return {};
        }
        // Nor links (FAT, exFAT): a look, then the rename.
        if ((errno == EPERM || errno == ENOTSUP || errno == ENOSYS) && entryKindOf(to) == EntryKind::Missing &&
            ::rename(native(from).constData(), native(to).constData()) == 0)
            return {};
    }
    if (across)
        *across = errno == EXDEV;
    return systemErrorText(errno);
#endif
}

} // namespace

QString copyToNewPlace(const QString& from, const QString& to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return source.errorString();
    const QString temp = FolderPart(to) + QStringLiteral(".kartoteka-copy-") +
                         QString::number(QRandomGenerator::global()->generate64(), 16);
    QFile copy(temp);
    if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return copy.errorString();
    QString failure;
    std::vector<char> buffer(std::size_t(256) * 1024);
    for (;;) {
        const qint64 n = source.read(buffer.data(), qint64(buffer.size()));
        if (n < 0)
            failure = source.errorString();
        if (n <= 0)
            break;
        if (copy.write(buffer.data(), n) != n) {
            failure = copy.errorString();
            break;
        }
    }
    if (failure.isEmpty() && !copy.flush())
        failure = copy.errorString();
    if (failure.isEmpty())
        failure = syncFile(copy.handle());
    copy.close();
    if (failure.isEmpty())
        failure = placeNew(temp, to);
    if (!failure.isEmpty())
        QFile::remove(temp);
    return failure;
}

QString moveToNewPlace(const QString& from, const QString& to)
{
    bool across = false;
    const QString reason = placeNew(from, to, &across);
    if (reason.isEmpty() || !across)
        return reason;
    if (const QString failure = copyToNewPlace(from, to); !failure.isEmpty())
        return failure;
    removeEntry(from);
    return {};
}

KeepingReplace replaceKeeping(const QString& from, const QString& to, const QString& keepAs)
{
    KeepingReplace result;
    if (entryKindOf(to) == EntryKind::Missing) {
        result.failure = moveOver(from, to, &result.crossDevice);
        return result;
    }
#ifdef Q_OS_WIN
    // The link first and then one rename, as elsewhere: ReplaceFileW renames the card away and then
    // the new file into place in two steps, so a kill between them left no card at all.
    if (CreateHardLinkW(wide(keepAs).c_str(), wide(to).c_str(), nullptr))
        result.keptBy = KeptBy::Link;
#else
    // The link first, so that the version is in its place before the card changes: a kill between
    // the two steps leaves a version equal to the card, never a card without its version.
    const bool linked = ::link(native(to).constData(), native(keepAs).constData()) == 0;
    const int linkError = linked ? 0 : errno;
    if (::renameat2(AT_FDCWD, native(from).constData(), AT_FDCWD, native(to).constData(), RENAME_EXCHANGE) == 0) {
        // The replaced file now has the temporary name. Normally it is the one linked; when another
        // program replaced the card in between, it is that program's file, and that one is kept.
        result.keptBy = KeptBy::Exchange;
        FileIdentity swapped, kept;
        if (linked && fileIdentityOf(from, &swapped) && fileIdentityOf(keepAs, &kept) &&
            swapped.device == kept.device && swapped.inode == kept.inode) {
            removeEntry(from);
        } else if (const QString reason = linked ? moveOver(from, keepAs) : moveToNewPlace(from, keepAs);
                   !reason.isEmpty()) {
            result.keptBy = linked ? KeptBy::Link : KeptBy::Nothing;
            result.keepFailure = linked ? QString() : reason;
            removeEntry(from);
        }
        return result;
    }
    if (errno == EXDEV) {
        if (linked)
            removeEntry(keepAs);
        result.crossDevice = true;
        result.failure = systemErrorText(errno);
        return result;
    }
    if (linked)
        result.keptBy = KeptBy::Link;
    else if (linkError != EXDEV && linkError != EPERM && linkError != ENOTSUP && linkError != EMLINK &&
             linkError != ENOSYS)
        result.keepFailure = systemErrorText(linkError);
#endif
    // Where the file system has no links, the old file is copied.
    if (result.keptBy == KeptBy::Nothing && result.keepFailure.isEmpty()) {
        result.keepFailure = copyToNewPlace(to, keepAs);
        if (result.keepFailure.isEmpty())
            result.keptBy = KeptBy::Copy;
    }
    result.failure = moveOver(from, to, &result.crossDevice);
    if (!result.failure.isEmpty() && result.keptBy != KeptBy::Nothing) {
        removeEntry(keepAs);
        result.keptBy = KeptBy::Nothing;
    }
    return result;
}

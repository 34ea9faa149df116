/*
 * Handles files, links and card archives on behalf of tests. A card is read back through the
 * external unzip when it is installed and through libzip otherwise, so the two branches of
 * CardMember and CardMemberNames have to agree in what they return. A failed read gives an empty
 * value and a failed link gives false, while writeAll fails the running test itself.
 */
#include "tests/support/TestFiles.h"

#include "cards/PlatformFs.h"
#include "cards/ZipHandles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <zip.h>

#ifdef Q_OS_WIN
#include <windows.h>
#ifndef SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
#define SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE 0x2
#endif
#endif

namespace {

QString unzipProgram()
{
    // Searched for once per process, as the static keeps the first result; an empty string means
    // that unzip was not found.
    static const QString program = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    return program;
}

QByteArray unzipOutput(const QStringList& arguments)
{
    QProcess unzip;
    unzip.start(unzipProgram(), arguments);
    // Waits at most Qt's default of 30 seconds. The exit code is not looked at, so the caller gets
    // whatever reached standard output; messages on standard error are left out.
    unzip.waitForFinished();
    return unzip.readAllStandardOutput();
}

} // namespace

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // A failed QVERIFY2 returns from this function only; the calling test goes on with its next
    // statement.
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QVERIFY2(f.write(bytes) == bytes.size(), qPrintable(path));
}

bool removeFromOutside(const QString& path)
{
    if (!QFile::remove(path))
        return false;
    QElapsedTimer waited;
    waited.start();
    while (QFileInfo::exists(path)) {
        if (waited.elapsed() > 60000)
            return false;
        QThread::msleep(2);
    }
    return true;
}

QStringList entriesOf(const QString& folder)
{
    // On Unix, QDir::System also brings in links whose target is gone, which entryList would
    // otherwise leave out.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool linkFile(const QString& target, const QString& link)
{
#ifdef Q_OS_WIN
    // Without the right, or developer mode, Windows refuses it.
    ::CreateSymbolicLinkW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(link).utf16()),
                          reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(target).utf16()),
                          SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    // Judged by what now lies at the path, not by the return value of the call above.
    return entryKindOf(link) == EntryKind::Link;
#else
    return QFile::link(target, link);
#endif
}

bool linkFolder(const QString& target, const QString& link)
{
#ifdef Q_OS_WIN
    // mklink is a command built into cmd.exe and not a program of its own, so it has to be started
    // through cmd.exe.
    QProcess mklink;
    mklink.start(QStringLiteral("cmd.exe"), {QStringLiteral("/c"), QStringLiteral("mklink"), QStringLiteral("/J"),
                                             QDir::toNativeSeparators(link), QDir::toNativeSeparators(target)});
    return mklink.waitForFinished() && mklink.exitCode() == 0 && entryKindOf(link) == EntryKind::Link;
#else
    return QFile::link(target, link);
#endif
}

QByteArray CardMember(const QString& card, const QString& name)
{
    if (!unzipProgram().isEmpty())
        return unzipOutput({QStringLiteral("-p"), card, name});
    int error = 0;
    ZipArchive archive(zip_open(libraryPath(card).constData(), ZIP_RDONLY, &error));
    // The archive is tested first, so zip_stat never gets a null handle. On success st gives the
    // size and the index that the lines below use.
    zip_stat_t st;
    if (!archive || zip_stat(archive.get(), name.toUtf8().constData(), 0, &st) != 0)
        return {};
    QByteArray data(qsizetype(st.size), '\0');
    ZipMember file(zip_fopen_index(archive.get(), st.index, 0));
    // Fewer bytes than the recorded size count as a failure, so a caller never gets part of a
    // member.
    if (!file || zip_fread(file.get(), data.data(), st.size) != zip_int64_t(st.size))
        return {};
    return data;
}

QStringList CardMemberNames(const QString& card)
{
    // The list has one name per line, and skipping empty parts drops the one after the last line
    // feed: "a\nb\n" gives a and b.
    if (!unzipProgram().isEmpty())
        return QString::fromUtf8(unzipOutput({QStringLiteral("-Z1"), card})).split(u'\n', Qt::SkipEmptyParts);
    int error = 0;
    ZipArchive archive(zip_open(libraryPath(card).constData(), ZIP_RDONLY, &error));
    QStringList names;
    if (!archive)
        return names;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i)
        names.append(QString::fromUtf8(zip_get_name(archive.get(), zip_uint64_t(i), 0)));
    return names;
}

QString MissingFileReason()
{
    QFile file(QDir::tempPath() + QStringLiteral("/kartoteka-test-no-such-file"));
    // Reading does not create a file, so this open fails and leaves the system's words in
    // errorString().
    file.open(QIODevice::ReadOnly);
    return file.errorString();
}

QString MissingFolderReason()
{
    QFile file(QDir::tempPath() + QStringLiteral("/kartoteka-test-no-such-folder/file"));
    // Writing would create a missing file, so the missing folder is what makes this open fail.
    file.open(QIODevice::WriteOnly);
    return file.errorString();
}

#include "cards/NewFile.h"

#include "app/AppError.h"
#include "cards/PlatformFs.h"
#include "settings/SettingsFile.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>

namespace {

bool g_sync = true;

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash + 1);
}

} // namespace

void SetWriteSync(bool on)
{
    g_sync = on;
}

QString TempFileName()
{
    // The process id tells a leftover of a killed run from the file of a copy that still runs.
    return QString::fromUtf16(TempFilePrefix) + QString::number(QCoreApplication::applicationPid()) + u'-' +
           QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

NewFile::NewFile(QString target, FileRole role) : m_target(std::move(target)), m_sync(role != FileRole::UnpackedFile)
{
    int keepBits = -1;
    if (role == FileRole::UserFile) {
        m_final = resolveLinks(m_target);
        keepBits = permissionBitsOf(m_final);
        // As the read-only attribute is on Windows: not even root replaces such a file.
        if (isReadOnlyMode(keepBits) && entryKindOf(m_final) != EntryKind::Directory)
            throw CannotCreateFile(m_target, systemErrorText(EACCES));
    } else {
        m_final = m_target;
    }
    if (entryKindOf(m_final) == EntryKind::Directory)
        throw CannotCreateFile(m_target, systemErrorText(EISDIR));

    const QString folder = folderOf(m_final);
    for (int attempt = 0;; ++attempt) {
        m_temp.setFileName(folder + TempFileName());
        if (m_temp.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            break;
        if (m_temp.error() != QFileDevice::OpenError || !m_temp.exists() || attempt == 8)
            throw CannotCreateFile(m_target, m_temp.errorString());
    }
    if (keepBits >= 0 && !setPermissionBits(m_temp.handle(), keepBits))
        fail(systemErrorText(errno));
}

NewFile::~NewFile()
{
    if (!m_committed && !m_temp.fileName().isEmpty()) {
        m_temp.close();
        m_temp.remove();
    }
}

void NewFile::fail(const QString& reason)
{
    m_temp.close();
    m_temp.remove();
    m_temp.setFileName(QString());
    throw CannotCreateFile(m_target, reason);
}

void NewFile::write(const char* data, qint64 size)
{
    while (size > 0) {
        const qint64 n = m_temp.write(data, size);
        if (n <= 0)
            fail(m_temp.errorString());
        data += n;
        size -= n;
    }
}

void NewFile::seek(qint64 position)
{
    if (!m_temp.seek(position))
        fail(m_temp.errorString());
}

void NewFile::commit()
{
    if (!m_temp.flush())
        fail(m_temp.errorString());
    if (g_sync && m_sync)
        if (const QString reason = syncFile(m_temp.handle()); !reason.isEmpty())
            fail(reason);
    m_temp.close();
    if (m_temp.error() != QFileDevice::NoError)
        fail(m_temp.errorString());
    if (entryKindOf(m_final) == EntryKind::Directory)
        fail(systemErrorText(EISDIR));
    if (const QString reason = moveOver(m_temp.fileName(), m_final); !reason.isEmpty())
        fail(reason);
    m_committed = true;
    // The file is in place; a folder that cannot be synced leaves it there, so this is no failure
    // of the write.
    if (g_sync && m_sync)
        syncFolder(folderOf(m_final));
}

void WriteNewFile(const QString& path, const QByteArray& bytes, FileRole role)
{
    NewFile file(path, role);
    file.write(bytes.constData(), bytes.size());
    file.commit();
}

QByteArray ReadWorkingFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw CannotOpenFile(path, file.errorString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw CannotOpenFile(path, file.errorString());
    return bytes;
}

void RemoveLeftoverTempFiles(const QString& programDir)
{
    static const QRegularExpression ours(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(QString::fromUtf16(TempFilePrefix)) + QStringLiteral("([0-9]{1,18})-[0-9a-f]{8}")));
    const QString prefix = QString::fromUtf16(TempFilePrefix);
    const qint64 self = QCoreApplication::applicationPid();

    // The folders where this program writes: beside every file it replaces, links followed.
    const QString cards = programDir + QStringLiteral("FILES/");
    QStringList folders = {programDir, cards, programDir + QStringLiteral("TEMP/")};
    QList<FolderScan> scans;
    for (const QString& folder : folders)
        scans.append(scanFolder(folder, prefix));
    QStringList files = {programDir + QStringLiteral("config.txt"), programDir + QStringLiteral("$KartTemp.file")};
    try {
        // A scratch file elsewhere is named on line 4 of the settings.
        const QString scratch = ReadSettingsLines(programDir + QStringLiteral("config.txt")).value(3);
        if (!scratch.isEmpty())
            files.append(scratch);
    } catch (const AppError&) {
    }
    for (const QString& link : scans.at(1).links)
        files.append(cards + link);
    for (const QString& file : files)
        folders.append(folderOf(resolveLinks(file)));

    QSet<QString> done;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const QString& folder = folders.at(i);
        if (folder.isEmpty() || done.contains(folder))
            continue;
        done.insert(folder);
        const QStringList names = i < scans.size() ? scans.at(i).prefixed : scanFolder(folder, prefix).prefixed;
        for (const QString& name : names) {
            const QRegularExpressionMatch match = ours.match(name);
            if (!match.hasMatch())
                continue;
            const qint64 pid = match.captured(1).toLongLong();
            // Our own id at start-up belongs to an earlier run that died; any other running id
            // may be another copy of the program in the middle of a write.
            if (pid != self && processIsRunning(pid))
                continue;
            if (entryKindOf(folder + name) == EntryKind::File)
                removeEntry(folder + name);
        }
    }
}

#include "cards/NewFile.h"

#include "app/AppError.h"
#include "cards/PlatformFs.h"

#include <QRandomGenerator>

#include <cerrno>

namespace {

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash + 1);
}

} // namespace

NewFile::NewFile(QString target) : m_target(std::move(target))
{
    // A short name of our own: the final name may already be as long as the system allows.
    const QString folder = folderOf(m_target);
    for (int attempt = 0;; ++attempt) {
        m_temp.setFileName(
            folder + QStringLiteral(".kt%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        if (m_temp.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            return;
        if (m_temp.error() != QFileDevice::OpenError || !m_temp.exists() || attempt == 8)
            throw CannotCreateFile(m_target, m_temp.errorString());
    }
}

NewFile::~NewFile()
{
    if (!m_committed && m_temp.isOpen()) {
        m_temp.close();
        m_temp.remove();
    }
}

void NewFile::fail(const QString& reason)
{
    m_temp.close();
    m_temp.remove();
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

void NewFile::commit()
{
    if (!m_temp.flush())
        fail(m_temp.errorString());
    m_temp.close();
    if (m_temp.error() != QFileDevice::NoError)
        fail(m_temp.errorString());
    if (entryKindOf(m_target) == EntryKind::Directory)
        fail(systemErrorText(EISDIR));
    const QString reason = moveOver(m_temp.fileName(), m_target);
    if (!reason.isEmpty()) {
        m_temp.remove();
        throw CannotCreateFile(m_target, reason);
    }
    m_committed = true;
}

void WriteNewFile(const QString& path, const QByteArray& bytes)
{
    NewFile file(path);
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

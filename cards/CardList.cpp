#include "cards/CardList.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace {

QStringList unsortedCardFiles(const QString& folder)
{
    QDir dir(folder);
    QStringList names;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& info : entries) {
        const QString name = info.fileName();
        if (name.endsWith(u".krt", Qt::CaseInsensitive) && info.isFile())
            names.append(name);
    }
    return names;
}

} // namespace

QStringList ListCardFiles(const QString& folder)
{
    QStringList names = unsortedCardFiles(folder);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names equal but for case keep one order from one reading to the next.
    std::sort(names.begin(), names.end(), [&collator](const QString& a, const QString& b) {
        const int c = collator.compare(a, b);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

bool CardFileExists(const QString& folder, const QString& fileName)
{
    const QFileInfo exact(QDir(folder).filePath(fileName));
    if (exact.exists() && !exact.isDir())
        return true;
    const QStringList names = unsortedCardFiles(folder);
    return std::any_of(names.cbegin(), names.cend(),
                       [&fileName](const QString& name) { return name.compare(fileName, Qt::CaseInsensitive) == 0; });
}

namespace {

// Qt 6.4 moves the file into the current folder when it cannot set up the home trash, so the
// trash is used only where it exists or can be made.
bool homeTrashUsable()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return false;
    const QFileInfo trash(data + QStringLiteral("/Trash"));
    if (trash.exists())
        return trash.isDir() && trash.isWritable();
    const QFileInfo folder(data);
    return folder.isDir() && folder.isWritable();
}

} // namespace

void RemoveCardFile(const QString& path)
{
    if (homeTrashUsable() && QFile::moveToTrash(path))
        return;
    QFile::remove(path);
}

#include "cards/CardList.h"

#include <QCollator>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <vector>

namespace {

QStringList unsortedCardFiles(const QString& folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        // Only regular files: a pipe or a device named like a card would block its opening.
        if (name.endsWith(u".krt", Qt::CaseInsensitive) && it.fileInfo().isFile())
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
    // One sort key per name: a large folder sorts without collating every pair afresh.
    std::vector<std::pair<QCollatorSortKey, qsizetype>> keyed;
    keyed.reserve(names.size());
    for (qsizetype i = 0; i < names.size(); ++i)
        // Folded first: under the C locale the collator's keys would still tell case apart.
        keyed.emplace_back(collator.sortKey(names.at(i).toCaseFolded()), i);
    // Names equal but for case keep one order from one reading to the next.
    std::sort(keyed.begin(), keyed.end(), [&names](const auto& a, const auto& b) {
        const int c = a.first.compare(b.first);
        return c != 0 ? c < 0 : names.at(a.second) < names.at(b.second);
    });
    QStringList sorted;
    sorted.reserve(names.size());
    for (const auto& entry : keyed)
        sorted.append(names.at(entry.second));
    return sorted;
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

#include "cards/CardName.h"

#include "app/AppState.h"

#include <algorithm>

QString FileNamePart(const QString& path)
{
    const qsizetype cut = std::max({path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'), path.lastIndexOf(u':')});
    return path.mid(cut + 1);
}

QString CardNameOf(const QString& path)
{
    const QString name = FileNamePart(path);
    return name.size() > 4 ? name.chopped(4) : QString();
}

QString WorkingTablePath(const QString& name)
{
    return App().TempDir + name + QString::fromUtf16(TableSuffix);
}

QString WorkingNotesPath(const QString& name)
{
    return App().TempDir + name + QString::fromUtf16(NotesSuffix);
}

QString WorkingPicturePath(const QString& name)
{
    return App().TempDir + name + QString::fromUtf16(PictureSuffix);
}

QString CardFilePath(const QString& name)
{
    return CardFolder() + name + QString::fromUtf16(CardSuffix);
}

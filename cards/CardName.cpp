#include "cards/CardName.h"

#include "app/AppState.h"

QString CardNameOf(const QString& path)
{
    qsizetype start = 0;
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        const QChar c = path.at(i);
        if (c == u'\\' || c == u'/' || c == u':') {
            start = i + 1;
            break;
        }
    }
    const qsizetype length = path.size() - start - 4;
    return length > 0 ? path.mid(start, length) : QString();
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
    return App().ProgramDir + QStringLiteral("FILES/") + name + QStringLiteral(".krt");
}

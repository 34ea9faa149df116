/*
 * Builds file names and paths from a card's name, and gets the name back from a path, by joining
 * and cutting text. NameRefusal judges a name's characters and CardNameFits its length; neither
 * calls the other, so a new name needs both. The path builders check nothing and insert no
 * separator: a folder passed in, or taken from App(), must already end with one.
 */
#include "cards/CardName.h"

#include "app/AppState.h"
#include "cards/PlatformFs.h"

#include <QRegularExpression>

#include <algorithm>

QString FileNamePart(const QString& path)
{
    qsizetype cut = path.lastIndexOf(u'/');
#ifdef Q_OS_WIN
    cut = std::max(cut, path.lastIndexOf(u'\\'));
#endif
    // With no separator, cut is -1 and the whole path is the name; a path ending in one gives an
    // empty name.
    return path.mid(cut + 1);
}

QString FolderPart(const QString& path)
{
    // Cutting by the name's length keeps the separator, so FolderPart + FileNamePart is the path
    // again.
    return path.chopped(FileNamePart(path).size());
}

QString NameRefusal(const QString& name)
{
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    for (const QChar c : name) {
        const bool control = c.category() == QChar::Other_Control;
        if (!control && !forbidden.contains(c))
            continue;
        // A control character would not show in the message: its code stands for it.
        const QString shown =
            control ? QStringLiteral("U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper() : QString(c);
        return QStringLiteral("Chyba: jméno \"") + name + QStringLiteral("\" obsahuje nepovolený znak \"") + shown +
               QStringLiteral("\".");
    }
    // The system would write such a card into a device, and it would be lost.
    if (isDeviceName(name))
        return QStringLiteral("Chyba: jméno \"") + name + QStringLiteral("\" je vyhrazeno systému.");
    return QString();
}

qsizetype StoredNameLength(const QString& fileName)
{
#ifdef Q_OS_WIN
    return fileName.size();
#else
    return fileName.toUtf8().size();
#endif
}

bool CardNameFits(const QString& name, qsizetype reserve)
{
    // The suffix takes 5, so a name may take 250 with no reserve, and 242 with CopySuffixRoom.
    return StoredNameLength(name + QString::fromUtf16(PictureSuffix)) + reserve <= FileNameLimit;
}

QString CardNameOf(const QString& path)
{
    const QString name = FileNamePart(path);
    // The ending is cut unchecked: "a.krt" gives "a", but "a.jpeg" gives "a.".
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

WorkingFiles WorkingFilesIn(const QString& folder, const QString& name)
{
    return {folder + name + QString::fromUtf16(TableSuffix), folder + name + QString::fromUtf16(NotesSuffix),
            folder + name + QString::fromUtf16(PictureSuffix)};
}

QString RecoveryPictureName(int n)
{
    return QStringLiteral("picture-%1.bmp").arg(n);
}

int RecoveryPictureNumber(const QString& name)
{
    // Leading zeros are refused, as RecoveryPictureName writes none; nine digits stay below the
    // int limit, so toInt cannot overflow.
    static const QRegularExpression pattern(QStringLiteral("^picture-(0|[1-9][0-9]{0,8})\\.bmp$"));
    const QRegularExpressionMatch m = pattern.match(name);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString RecoveryLockName(const QString& id)
{
    return id + QStringLiteral(".lock");
}

QString CardFilePath(const QString& name)
{
    return CardFolder() + name + QString::fromUtf16(CardSuffix);
}

#include "cards/CardWriter.h"

#include "cards/CardArchive.h"
#include "cards/CardList.h"
#include "cards/CardName.h"
#include "cards/NewFile.h"
#include "cards/PlatformFs.h"

#include <cerrno>
#include <ctime>

namespace {

QString fileTooLarge()
{
    return QStringLiteral("File too large");
}

} // namespace

CardExists::CardExists(const QString& path)
    : AppError(CannotCreateFile(path, systemErrorText(EEXIST)).text()), m_path(path)
{
}

void WriteCard(const QString& cardFolder, const QString& name, const CardContent& content,
               const CardWriteOptions& options)
{
    const QString folder = cardFolder.isEmpty() || cardFolder.endsWith(u'/') ? cardFolder : cardFolder + u'/';
    const QString fileName = name + QString::fromUtf16(CardSuffix);
    const QString target = folder + fileName;
    // A name is one file name: a separator in it would write into another folder.
    if (name.isEmpty() || FileNamePart(fileName) != fileName)
        throw CannotCreateFile(target, systemErrorText(EINVAL));

    // Encoded before anything is written, so that a character the code page lacks changes nothing.
    const QByteArray table = FormatTable(content.table);
    const QByteArray notes = FormatNotes(content.notes);
    // Nothing is written that the opening would refuse.
    if (content.picture.size() > PictureByteCapacity())
        throw AppError(QStringLiteral("Bitmap image is not valid"));
    if (quint64(table.size()) + quint64(notes.size()) + quint64(content.picture.size()) > MaxUnpackedBytes)
        throw CannotCreateFile(target, fileTooLarge());

    const std::time_t now = std::time(nullptr);
    const ZipAttributes attributes = newFileZipAttributes();
    ArchiveWriter writer;
    writer.AddBytes(table, name + QString::fromUtf16(TableSuffix), now, attributes.system, attributes.bits);
    writer.AddBytes(notes, name + QString::fromUtf16(NotesSuffix), now, attributes.system, attributes.bits);
    if (!content.picture.isEmpty())
        writer.AddBytes(content.picture, name + QString::fromUtf16(PictureSuffix), now, attributes.system,
                        attributes.bits);
    writer.SetLevel(options.level);

    const bool createNew = options.mode == CardWriteMode::CreateNew;
    // A dangling link at the name would otherwise be written through.
    if (createNew && entryKindOf(target) != EntryKind::Missing)
        throw CardExists(target);
    // An empty temporary folder puts the temporary file beside the card file: TEMP/ is emptied
    // by an opening on the window thread, and it is App() state.
    NewFile out(target, FileRole::UserFile, QString());
    writer.WriteTo(out, target);
    if (!createNew) {
        out.keepVersion(options.keepVersion ? VersionRule::Always : VersionRule::None);
        out.commit();
        return;
    }
    // The case-blind look at the folder comes last before the move, which then refuses the exact
    // name by itself.
    if ((options.caseBlindCheck && CardFileExists(folder, fileName)) || !out.commitIfAbsent())
        throw CardExists(target);
}

CardContent ReadCard(const QString& cardFile)
{
    CardMembers card = ReadCardMembers(cardFile, true);
    return {std::move(card.table), std::move(card.notes), std::move(card.picture)};
}

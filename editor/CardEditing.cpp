// Opening, saving, creating, deleting and leaving the current card, stepping through the list, the
// picture command and the exit routine.
#include "editor/Unit1.h"

#include "app/AppError.h"
#include "app/AppState.h"
#include "app/Dialogs.h"
#include "cards/EndProcess.h"
#include "cards/CardArchive.h"
#include "cards/CardDocument.h"
#include "cards/CardHistory.h"
#include "cards/CardName.h"
#include "cards/NewFile.h"
#include "cards/NotesText.h"
#include "cards/Picture.h"
#include "cards/ProgramFolder.h"
#include "cards/TableText.h"
#include "cards/TransferRun.h"
#include "cards/WorkingFolder.h"
#include "editor/CardWatch.h"
#include "editor/FileListBox.h"
#include "editor/KeyValueGrid.h"
#include "editor/NotesEdit.h"
#include "editor/Recovery.h"
#include "settings/SettingsFile.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPixmap>

namespace {

// A regular file (or a link to one): a pipe or a device in a card's place would block reading.
bool isRegularFile(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

void cardNotFound(const QString& path)
{
    dialogs().message(QStringLiteral("Soubor nenalezen - ") + path);
}

// The card file that a save rewrites: the card folder + the name + ".krt". The
// card list admits ".krt" in any letter case; where case counts, the card file found at the open
// card's path is that file, not a second one beside it that differs only in case.
QString cardFileToWrite(const CardDocument& card)
{
    const QString target = CardFilePath(card.name());
    return card.path().compare(target, Qt::CaseInsensitive) == 0 ? card.path() : target;
}

// Loads a working file into its view; where the card has none, the empty view's content is written
// first, so that the file is there and read back as any other.
void loadOrCreate(const QString& path, const std::function<void()>& clear, const std::function<void()>& write,
                  const std::function<void()>& load)
{
    if (!isRegularFile(path)) {
        clear();
        write();
    }
    load();
}

} // namespace

TForm1::UnreadableCard TForm1::UnreadableCard::of(const QString& path)
{
    const QFileInfo info(path);
    return {path, info.size(), info.lastModified()};
}

bool TForm1::UnreadableCard::is(const QString& other) const
{
    if (path.isEmpty() || other != path)
        return false;
    const QFileInfo info(other);
    return info.size() == size && info.lastModified() == modified;
}

bool TForm1::LeaveCard()
{
    CardDocument& card = *m_document;
    card.setName(CardNameOf(card.path()));
    // Deleted outside with nothing of its own (a scroll at most): nothing to bring back.
    if (!card.isModified() || m_unreadable.is(card.path()) || CardWatch->CloseIfDeletedOutside()) {
        Recovery->CardLeft();
        return true;
    }
    const QString question = QStringLiteral("Uložit změny v \"") + card.name() + QStringLiteral("\" ?");
    const QString deleted =
        QStringLiteral("Karta \"") + card.name() + QStringLiteral("\" byla mezitím odstraněna mimo program. ");
    // A card file that has gone is the save's own message, and leaving goes on; a save that
    // fails ends the command that leaves the card, so its unsaved changes stay in the editor.
    if (App().AutoSave || dialogs().question(CardWatch->DeletedOutside() ? deleted + question : question)) {
        SpeedButton3Click();
        // The user kept the card open rather than settle a change made outside: as after a failed save.
        if (CardWatch->Cancelled())
            return false;
    }
    Recovery->CardLeft();
    return true;
}

void TForm1::ListDblClick()
{
    openCardAt(SelectedPath());
}

void TForm1::openCardAt(const QString& path)
{
    if (!LeaveCard())
        return;
    ClearTempDir();
    m_document->setPath(path);
    if (!isRegularFile(path)) {
        cardNotFound(path);
        // Removed from outside before the list caught up.
        List->dropName(FileNamePart(path));
        return;
    }
    OpenCardFile([&path] { CardWatch->Read(UnpackHeldCard(path, App().TempDir)); });
}

void TForm1::OpenCardFile(const std::function<void()>& unpack)
{
    CardDocument& card = *m_document;
    card.showName(CardNameOf(card.path()));
    try {
        unpack();
    } catch (const AppError&) {
        // The chosen card's file could not be read: nothing that is still displayed may be
        // saved into it, so the editor is emptied and closed until another card opens.
        EmptyAndCloseEditor();
        throw;
    }

    const QString table = WorkingTablePath(card.name());
    loadOrCreate(
        table, [this] { ListB->clearLines(); }, [&card, &table] { WriteTableFile(table, card.rows()); },
        [this, &table] { ListB->setLines(ReadTableFile(table)); });

    const QString notes = WorkingNotesPath(card.name());
    loadOrCreate(
        notes, [this] { Memo1->clearText(); }, [&card, &notes] { WriteNotesFile(notes, card.notesCrlf()); },
        [this, &notes] { Memo1->setText(ReadNotesFile(notes)); });

    const QString picture = card.picturePath();
    LoadPicture(isRegularFile(picture) ? picture : ProgramFile(NoPictureFileName));

    SetCardOpen(true);
    card.markOpened();
    m_savedSinceOpening = false;
    m_dropped.Reset();
    m_unreadable = {};
    Recovery->CardOpened();
    CardWatch->Opened();
}

void TForm1::EmptyAndCloseEditor()
{
    m_unreadable = UnreadableCard::of(m_document->path());
    ListB->clearLines();
    Memo1->clearText();
    SetCardOpen(false);
    m_document->markClean();
}

void TForm1::BeginNewCard(const QString& name)
{
    m_document->setPath(CardFilePath(name));
    m_document->showName(name);
    ListB->clearLines();
    Memo1->clearText();
    ListB->setLines({QStringLiteral("=")});
    Image1->clear();
    guarded([this] { LoadPicture(ProgramFile(NoPictureFileName)); });
}

void TForm1::CardCreated(const QString& path)
{
    // The new card is guarded from its first moment: another copy may open and save it before
    // this one does.
    if (path == m_document->path()) {
        m_document->markWritten();
        CardWatch->Opened();
    }
    ReadList();
    emit cardFilesChanged({path});
}

void TForm1::OpenCardDeleted(const QString& path)
{
    Recovery->CardLeft();
    ReadList();
    SetCardOpen(false, EditButtons::Keep);
    emit cardFilesChanged({path});
    // The deleted card is no longer open: its unsaved changes have no file to go to, so leaving
    // it neither asks nor saves. A card file that vanished by other means is still asked for.
    if (const QFileInfo info(path); !info.exists() || info.isDir())
        m_document->clearModified();
}

void TForm1::SpeedButton3Click()
{
    CardDocument& card = *m_document;
    if (!isRegularFile(card.path()) && !Recovery->MayCreate(card.path()) && !CardWatch->MayRecreate(card.path())) {
        cardNotFound(card.path());
        return;
    }
    if (!CardWatch->BeforeSave())
        return;
    card.setName(CardNameOf(card.path()));
    const QString& name = card.name();
    const QString table = WorkingTablePath(name);
    const QString notes = WorkingNotesPath(name);
    const QString picture = card.picturePath();
    WriteTableFile(table, card.rows());
    WriteNotesFile(notes, card.notesCrlf());
    QList<PackPair> pairs{{table, name + QString::fromUtf16(TableSuffix)},
                          {notes, name + QString::fromUtf16(NotesSuffix)}};
    if (isRegularFile(picture))
        pairs.append({picture, name + QString::fromUtf16(PictureSuffix)});
    const QString written = cardFileToWrite(card);
    // The first save after opening, and an overwrite of a change made outside, always keep the
    // card as it was; other saves thin their versions out.
    const bool mustKeep = !m_savedSinceOpening || CardWatch->OverwritesOutsideChange();
    PackCard(pairs, 2, written, mustKeep ? VersionRule::Always : VersionRule::Thinned);
    m_savedSinceOpening = true;
    card.markClean();
    CardWatch->Saved();
    Recovery->Saved();
    emit cardFilesChanged({written});
    if (const QString reason = TakeHistoryFailure(); !reason.isEmpty())
        dialogs().message(QStringLiteral("Historii karet nelze zapsat: ") + reason);
}

void TForm1::SpeedButton9Click()
{
    const int n = List->count();
    const int i = List->selectedRow();
    if (n == 0 || i == n - 1)
        return;
    List->setCurrentRow(i + 1);
    ListDblClick();
}

void TForm1::SpeedButton8Click()
{
    const int i = List->selectedRow();
    if (i <= 0)
        return;
    List->setCurrentRow(i - 1);
    ListDblClick();
}

void TForm1::LoadPicture(const QString& path)
{
    Image1->setPixmap(QPixmap::fromImage(ReadBitmapFile(path)));
}

void TForm1::Image1Click()
{
    const QString chosen = dialogs().openFile(this, QStringLiteral("BMP Obrázky (*.bmp *.BMP);;Všechny soubory (*)"));
    if (chosen.isEmpty()) {
        // A cancelled choice still counts as a change of the card, as it always has.
        m_document->touch();
        return;
    }
    const QImage image = ReadBitmapFile(chosen);
    Image1->setPixmap(QPixmap::fromImage(image));
    const QString working = m_document->picturePath();
    WriteBitmapFile(working, image);
    LoadPicture(working);
    m_document->pictureReplaced();
}

void TForm1::SpeedButton5Click()
{
    AppState& app = App();
    // A failed save is reported, and the exit goes on.
    guarded([this] { LeaveCard(); });
    ClearTempDir();
    ReleaseWorkingFolder();
    // The program must always be able to close: a scratch file that cannot be written is
    // reported, and the process still ends.
    guarded([&app] { WriteNewFile(app.ScratchPath, QByteArrayLiteral("free\r\n")); });
    guarded([] { Recovery->Finish(); });
    // An import or export under way stops after its current card.
    StopTransfersForExit(30000);
    EndProcess();
}

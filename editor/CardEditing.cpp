// Opening, saving, creating, deleting and leaving the current card, stepping through the list, the
// picture command and the exit routine.
#include "editor/Unit1.h"

#include "app/AppError.h"
#include "app/AppState.h"
#include "app/Dialogs.h"
#include "app/EndProcess.h"
#include "cards/CardArchive.h"
#include "cards/CardHistory.h"
#include "cards/CardName.h"
#include "cards/NewFile.h"
#include "cards/NotesText.h"
#include "cards/Picture.h"
#include "cards/ProgramFolder.h"
#include "cards/TableText.h"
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
// card list admits ".krt" in any letter case; where case counts, the card file found at CardPath
// is that file, not a second one beside it that differs only in case.
QString CardFileToWrite()
{
    const AppState& app = App();
    const QString target = CardFilePath(app.CardName);
    return app.CardPath.compare(target, Qt::CaseInsensitive) == 0 ? app.CardPath : target;
}

QString captionFor(const QString& cardName)
{
    return QString::fromUtf16(AppTitle) + QStringLiteral(" - ") + cardName;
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
    AppState& app = App();
    app.CardName = CardNameOf(app.CardPath);
    if (!app.Modified || m_unreadable.is(app.CardPath)) {
        Recovery->CardLeft();
        return true;
    }
    // A card file that has gone is the save's own message, and leaving goes on; a save that
    // fails ends the command that leaves the card, so its unsaved changes stay in the editor.
    if (app.AutoSave ||
        dialogs().question(QStringLiteral("Uložit změny v \"") + app.CardName + QStringLiteral("\" ?"))) {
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

void TForm1::OpenCard(const QString& fileName)
{
    SelectCard(fileName);
    openCardAt(CardFolder() + fileName);
}

void TForm1::openCardAt(const QString& path)
{
    AppState& app = App();
    if (!LeaveCard())
        return;
    ClearTempDir();
    app.CardPath = path;
    if (!isRegularFile(app.CardPath)) {
        cardNotFound(app.CardPath);
        // Removed from outside before the list caught up.
        List->dropName(FileNamePart(app.CardPath));
        return;
    }
    OpenCardFile([&app] { UnpackCard(app.CardPath, app.TempDir); });
}

void TForm1::OpenCardFile(const std::function<void()>& unpack)
{
    AppState& app = App();
    app.CardName = CardNameOf(app.CardPath);
    setWindowTitle(captionFor(app.CardName));
    try {
        unpack();
    } catch (const AppError&) {
        // The chosen card's file could not be read: nothing that is still displayed may be
        // saved into it, so the editor is emptied and closed until another card opens.
        EmptyAndCloseEditor();
        throw;
    }

    const QString table = WorkingTablePath(app.CardName);
    loadOrCreate(
        table, [this] { ListB->clearLines(); }, [this, &table] { WriteTableFile(table, ListB->lines()); },
        [this, &table] { ListB->setLines(ReadTableFile(table)); });

    const QString notes = WorkingNotesPath(app.CardName);
    loadOrCreate(
        notes, [this] { Memo1->clearText(); }, [this, &notes] { WriteNotesFile(notes, Memo1->text()); },
        [this, &notes] { Memo1->setText(ReadNotesFile(notes)); });

    const QString picture = WorkingPicturePath(app.CardName);
    LoadPicture(isRegularFile(picture) ? picture : ProgramFile(NoPictureFileName));

    SetCardOpen(true);
    app.Modified = false;
    m_savedSinceOpening = false;
    m_dropped.Reset();
    m_unreadable = {};
    Recovery->CardOpened();
    CardWatch->Opened();
}

void TForm1::EmptyAndCloseEditor()
{
    m_unreadable = UnreadableCard::of(App().CardPath);
    ListB->clearLines();
    Memo1->clearText();
    SetCardOpen(false);
    App().Modified = false;
}

void TForm1::BeginNewCard(const QString& name)
{
    setWindowTitle(captionFor(name));
    ListB->clearLines();
    Memo1->clearText();
    ListB->setLines({QStringLiteral("=")});
    Image1->clear();
    guarded([this] { LoadPicture(ProgramFile(NoPictureFileName)); });
}

void TForm1::CardCreated(const QString& path)
{
    ReadList();
    emit cardFilesChanged({path});
}

void TForm1::OpenCardDeleted(const QString& path)
{
    Recovery->CardLeft();
    ReadList();
    SetCardOpen(false, EditButtons::Keep);
    emit cardFilesChanged({path});
}

void TForm1::SpeedButton3Click()
{
    AppState& app = App();
    if (!isRegularFile(app.CardPath) && !Recovery->MayCreate(app.CardPath) && !CardWatch->MayRecreate(app.CardPath)) {
        cardNotFound(app.CardPath);
        return;
    }
    if (!CardWatch->BeforeSave())
        return;
    app.CardName = CardNameOf(app.CardPath);
    const QString table = WorkingTablePath(app.CardName);
    const QString notes = WorkingNotesPath(app.CardName);
    const QString picture = WorkingPicturePath(app.CardName);
    WriteTableFile(table, ListB->lines());
    WriteNotesFile(notes, Memo1->text());
    QList<PackPair> pairs{{table, app.CardName + QString::fromUtf16(TableSuffix)},
                          {notes, app.CardName + QString::fromUtf16(NotesSuffix)}};
    if (isRegularFile(picture))
        pairs.append({picture, app.CardName + QString::fromUtf16(PictureSuffix)});
    const QString written = CardFileToWrite();
    // The first save after opening, and an overwrite of a change made outside, always keep the
    // card as it was; other saves thin their versions out.
    const bool mustKeep = !m_savedSinceOpening || CardWatch->OverwritesOutsideChange();
    PackCard(pairs, 2, written, mustKeep ? VersionRule::Always : VersionRule::Thinned);
    m_savedSinceOpening = true;
    app.Modified = false;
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
    AppState& app = App();
    const QString chosen = dialogs().openFile(this, QStringLiteral("BMP Obrázky (*.bmp *.BMP);;Všechny soubory (*)"));
    if (!chosen.isEmpty()) {
        const QImage image = ReadBitmapFile(chosen);
        Image1->setPixmap(QPixmap::fromImage(image));
        const QString working = WorkingPicturePath(app.CardName);
        WriteBitmapFile(working, image);
        LoadPicture(working);
        CardWatch->PictureReplaced();
    }
    app.Modified = true;
    Recovery->Changed(!chosen.isEmpty());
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
    EndProcess();
}

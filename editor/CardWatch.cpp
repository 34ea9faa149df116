#include "editor/CardWatch.h"

#include "app/AppError.h"
#include "app/AppState.h"
#include "app/Dialogs.h"
#include "cards/CardArchive.h"
#include "cards/CardName.h"
#include "cards/NotesText.h"
#include "cards/Picture.h"
#include "cards/PlatformFs.h"
#include "cards/TableText.h"
#include "cards/WorkingFolder.h"
#include "editor/FileListBox.h"
#include "editor/KeyValueGrid.h"
#include "editor/NotesEdit.h"
#include "editor/Unit1.h"

#include <QFileInfo>
#include <QScrollBar>
#include <QTemporaryDir>

#include <functional>

OpenCardWatch* CardWatch = nullptr;

namespace {

const char16_t* const WorkingSuffixes[] = {TableSuffix, NotesSuffix, PictureSuffix};

// Moves a card's working files to another name; those that are missing are left out.
void moveWorkingFiles(const QString& fromFolder, const QString& fromName, const QString& toName)
{
    for (const char16_t* suffix : WorkingSuffixes) {
        const QString from = fromFolder + fromName + QString::fromUtf16(suffix);
        const QString to = App().TempDir + toName + QString::fromUtf16(suffix);
        if (entryKindOf(from) != EntryKind::File)
            continue;
        if (const QString reason = moveOver(from, to); !reason.isEmpty())
            throw CannotCreateFile(to, reason);
    }
}

// A stamp of the card file with the given content digest; empty when the file cannot be read.
CardStamp stampOrNothing(const QString& path, const std::function<QByteArray()>& content)
{
    try {
        return StampCardFile(path, content());
    } catch (const AppError&) {
        return {};
    } catch (const std::bad_alloc&) {
        return {};
    }
}

} // namespace

OpenCardWatch::OpenCardWatch(QObject* parent) : QObject(parent)
{
    CardWatch = this;
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] {
        // A change notice has no window of its own: a card that cannot be read now is tried again
        // at the next notice or save.
        try {
            CheckNow();
        } catch (const std::exception&) {
        }
    });
}

OpenCardWatch::~OpenCardWatch()
{
    if (CardWatch == this)
        CardWatch = nullptr;
}

QString OpenCardWatch::QuestionText(const QString& name)
{
    return QStringLiteral("Karta \"") + name +
           QStringLiteral("\" byla mezitím změněna mimo program (například jinou kopií programu nebo synchronizací).");
}

void OpenCardWatch::takeEditorState()
{
    m_lines = Form1->ListB->lines();
    m_notes = Form1->Memo1->text();
    m_pictureChanged = false;
    m_recovered = false;
}

void OpenCardWatch::Opened()
{
    takeEditorState();
    m_newCard.clear();
    stampLater();
    watch();
}

void OpenCardWatch::Recovered(const CardStamp& source)
{
    settle();
    const QString path = App().CardPath;
    m_stamp = source.path == path ? source : stampOrNothing(path, [&path] { return CardContentDigest(path); });
    m_recovered = true;
    watch();
}

void OpenCardWatch::stampLater()
{
    settle();
    const QString path = App().CardPath;
    try {
        m_stamp = IdentifyCardFile(path);
    } catch (const AppError&) {
        m_stamp = {};
        return;
    }
    const QString name = CardNameOf(path);
    m_pending =
        std::async(std::launch::async, [stamp = m_stamp, table = WorkingTablePath(name), notes = WorkingNotesPath(name),
                                        picture = WorkingPicturePath(name)]() mutable {
            try {
                stamp.content = WorkingContentDigest(table, notes, picture);
            } catch (const AppError&) {
                return CardStamp();
            } catch (const std::bad_alloc&) {
                return CardStamp();
            }
            HashCardFile(stamp);
            return stamp;
        }).share();
}

void OpenCardWatch::settle()
{
    if (!m_pending.valid())
        return;
    const CardStamp stamp = m_pending.get();
    m_pending = {};
    // A stamp taken for a card since left stays forgotten.
    if (!m_stamp.isEmpty() && stamp.path == m_stamp.path)
        m_stamp = stamp;
    else if (stamp.isEmpty() && !m_stamp.isEmpty())
        m_stamp = {};
}

const CardStamp& OpenCardWatch::Source()
{
    settle();
    return m_stamp;
}

void OpenCardWatch::Forget()
{
    settle();
    m_stamp = {};
    m_recreating = false;
    m_savedAwayFrom.clear();
    m_newCard.clear();
    watch();
}

void OpenCardWatch::watch()
{
    const QStringList watched = m_watcher.files();
    if (!watched.isEmpty())
        m_watcher.removePaths(watched);
    // A file replaced by a rename is a new file: the watch of the old one has gone with it.
    if (!m_stamp.isEmpty() && QFileInfo(m_stamp.path).isFile())
        m_watcher.addPath(m_stamp.path);
}

bool OpenCardWatch::HoldsEdits() const
{
    return m_recovered || m_pictureChanged || Form1->ListB->lines() != m_lines || Form1->Memo1->text() != m_notes;
}

bool OpenCardWatch::MayRecreate(const QString& cardPath) const
{
    // The new card of a save that failed before it was written is written by the next save.
    const bool known =
        (!m_stamp.isEmpty() && m_stamp.path == cardPath) || (!m_newCard.isEmpty() && m_newCard == cardPath);
    return known && entryKindOf(cardPath) == EntryKind::Missing;
}

void OpenCardWatch::CheckNow()
{
    watch();
    settle();
    if (m_busy || m_stamp.isEmpty() || m_stamp.path != App().CardPath || HoldsEdits())
        return;
    CardStamp now;
    switch (CheckCardFile(m_stamp, &now)) {
    case CardFileState::Unchanged:
        m_stamp = now;
        break;
    case CardFileState::Changed:
        reload();
        break;
    case CardFileState::Vanished:
    case CardFileState::Unreadable:
        // Nothing until the user acts: a save writes the card again, a half-written file is
        // looked at again at its next notice.
        break;
    }
}

bool OpenCardWatch::BeforeSave()
{
    m_cancelled = false;
    m_overwriting = false;
    m_recreating = false;
    settle();
    AppState& app = App();
    if (m_stamp.isEmpty() || m_stamp.path != app.CardPath)
        return true;
    CardStamp now;
    switch (CheckCardFile(m_stamp, &now)) {
    case CardFileState::Unchanged:
        m_stamp = now;
        return true;
    case CardFileState::Vanished:
        m_recreating = true;
        return true;
    case CardFileState::Changed:
    case CardFileState::Unreadable:
        break;
    }
    if (!HoldsEdits()) {
        // The same old content must not overwrite the update: it is shown instead. A reload that
        // fails leaves the editor as it is, and nothing is written.
        reload();
        return false;
    }
    const ConflictAnswer answer =
        app.AutoSave ? ConflictAnswer::SaveAsNew : dialogs().conflict(QuestionText(CardNameOf(app.CardPath)));
    switch (answer) {
    case ConflictAnswer::Overwrite:
        m_overwriting = true;
        return true;
    case ConflictAnswer::Cancel:
        m_cancelled = true;
        return false;
    case ConflictAnswer::SaveAsNew:
        saveAsNew();
        return true;
    }
    return false;
}

// The edits go to a new card beside the changed one, which stays as it is.
void OpenCardWatch::saveAsNew()
{
    AppState& app = App();
    const QString name = CardNameOf(app.CardPath);
    const QString newName = FreeCardName(CardFolder(), name);
    moveWorkingFiles(app.TempDir, name, newName);
    app.CardPath = CardFilePath(newName);
    app.CardName = newName;
    Form1->setWindowTitle(QString::fromUtf16(AppTitle) + QStringLiteral(" - ") + newName);
    m_savedAwayFrom = name;
    m_newCard = app.CardPath;
    m_stamp = {};
    watch();
}

void OpenCardWatch::Saved()
{
    const AppState& app = App();
    takeEditorState();
    m_newCard.clear();
    stampLater();
    watch();
    if (m_recreating || !m_savedAwayFrom.isEmpty()) {
        // The saved card is selected in place of the card it came from; a card the user chose to
        // go to next stays selected, since the opening that left this card opens it.
        const QString saved = FileNamePart(app.CardPath);
        const QString from = m_savedAwayFrom.isEmpty() ? saved : m_savedAwayFrom + QString::fromUtf16(CardSuffix);
        const int row = Form1->List->selectedRow();
        QString selected = row >= 0 ? Form1->List->text(row) : QString();
        if (selected.isEmpty() || selected.compare(from, Qt::CaseInsensitive) == 0)
            selected = saved;
        Form1->ReadList();
        Form1->List->setCurrentRow(Form1->List->findItem(selected));
    }
    m_recreating = false;
    if (m_savedAwayFrom.isEmpty())
        return;
    const QString from = m_savedAwayFrom;
    m_savedAwayFrom.clear();
    if (app.AutoSave)
        dialogs().message(QStringLiteral("Vaše změny karty \"") + from +
                          QStringLiteral("\" byly uloženy jako nová karta \"") + app.CardName + QStringLiteral("\"."));
}

// Opens the card file again in place of what the editor shows. Unpacked and read beside the
// working files first, so that a card that cannot be read (half written by a sync tool, say)
// leaves the editor and its working files as they were, without a window.
bool OpenCardWatch::reload()
{
    AppState& app = App();
    const QString path = m_stamp.path;
    const QString name = CardNameOf(path);
    m_busy = true;
    struct Done {
        bool& busy;
        ~Done() { busy = false; }
    } done{m_busy};
    QTemporaryDir folder(app.TempDir + QStringLiteral(".reload-XXXXXX"));
    if (!folder.isValid())
        return false;
    const QString base = folder.path() + u'/';
    try {
        UnpackCard(path, base);
        if (const QString table = base + name + QString::fromUtf16(TableSuffix); QFileInfo(table).isFile())
            ReadTableFile(table);
        if (const QString notes = base + name + QString::fromUtf16(NotesSuffix); QFileInfo(notes).isFile())
            ReadNotesFile(notes);
        if (const QString picture = base + name + QString::fromUtf16(PictureSuffix); QFileInfo(picture).isFile())
            ReadBitmapFile(picture);
    } catch (const AppError&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    const int row = Form1->ListB->currentLine();
    const int gridTop = Form1->ListB->verticalScrollBar()->value();
    const int notesTop = Form1->Memo1->verticalScrollBar()->value();
    ClearTempDir();
    try {
        moveWorkingFiles(base, name, name);
        Form1->OpenCardFile([] {});
    } catch (const AppError&) {
        return false;
    }
    if (row >= 0 && row < Form1->ListB->lineCount())
        Form1->ListB->setCurrentLine(row);
    Form1->ListB->verticalScrollBar()->setValue(gridTop);
    Form1->Memo1->verticalScrollBar()->setValue(notesTop);
    // Putting the view back where it was is no edit.
    app.Modified = false;
    return true;
}

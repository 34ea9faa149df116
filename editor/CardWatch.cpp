#include "editor/CardWatch.h"

#include "app/AppError.h"
#include "app/AppState.h"
#include "app/AsyncTask.h"
#include "app/Dialogs.h"
#include "cards/CardArchive.h"
#include "cards/CardDocument.h"
#include "cards/CardName.h"
#include "cards/NotesText.h"
#include "cards/Picture.h"
#include "cards/PlatformFs.h"
#include "cards/PlatformVolume.h"
#include "cards/TableText.h"
#include "cards/WorkingFolder.h"
#include "editor/EditorDesk.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

OpenCardWatch* CardWatch = nullptr;

namespace {

// A card's files by what follows the name, with the working file each becomes.
struct WorkingPart {
    const char16_t* suffix;
    QString (*working)(const QString& name);
};
const WorkingPart WorkingParts[] = {
    {TableSuffix, WorkingTablePath},
    {NotesSuffix, WorkingNotesPath},
    {PictureSuffix, WorkingPicturePath},
};

// Moves a card's files from a folder to the working files of another name; those that are missing
// are left out. All or nothing: when one cannot be moved, those moved already go back.
void moveWorkingFiles(const QString& fromFolder, const QString& fromName, const QString& toName)
{
    QList<std::pair<QString, QString>> moved;
    for (const WorkingPart& part : WorkingParts) {
        const QString from = fromFolder + fromName + QString::fromUtf16(part.suffix);
        const QString to = part.working(toName);
        if (entryKindOf(from) != EntryKind::File)
            continue;
        if (const QString reason = moveOver(from, to); !reason.isEmpty()) {
            for (auto back = moved.crbegin(); back != moved.crend(); ++back)
                if (const QString undo = moveOver(back->second, back->first); !undo.isEmpty())
                    qWarning().noquote() << "Cannot move" << back->second << "back:" << undo;
            throw CannotCreateFile(to, reason);
        }
        moved.append({from, to});
    }
}

bool sameIdentity(const CardStamp& stamp, const FileIdentity& id)
{
    return id.size == stamp.size && id.modifiedNs / 1000000 == stamp.modifiedMs && id.device == stamp.device &&
           id.inode == stamp.inode;
}

// The hashes of a card file whose identity was taken: its bytes and its content, both read from the
// card file itself. When the file changed meanwhile, they stay empty: the identity alone then
// vouches for nothing but that file. Runs on another thread: everything comes in as values.
CardStamp hashedStamp(CardStamp stamp, const HeldCardFile& held, const QString& scratchFolder)
{
    // The bytes of the file that was read, through its own descriptor, where it was held.
    if (held.isEmpty())
        HashCardFile(stamp);
    else
        HashHeldCardFile(held, stamp);
    if (stamp.hash.isEmpty())
        return stamp;
    stamp.content = CardContentDigest(stamp.path, scratchFolder);
    FileIdentity after;
    if (!fileIdentityOf(stamp.path, &after) || !sameIdentity(stamp, after)) {
        stamp.hash.clear();
        stamp.content.clear();
    }
    return stamp;
}

} // namespace

OpenCardWatch::OpenCardWatch(CardDocument& document, EditorDesk& desk, QObject* parent)
    : QObject(parent), m_doc(document), m_desk(desk), m_isLocal(FolderIsLocal)
{
    CardWatch = this;
    m_poll.setInterval(PollInterval);
    connect(&m_poll, &QTimer::timeout, this, [this] {
        try {
            CheckNow();
        } catch (const std::exception&) {
            qWarning().noquote() << "The open card's file could not be checked:"
                                 << Async::FailureText(std::current_exception());
        }
    });
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] {
        // A change notice has no window of its own: a card that cannot be read now is tried again
        // at the next notice or save.
        try {
            CheckNow();
        } catch (const std::exception&) {
            qWarning().noquote() << "The open card's file could not be checked:"
                                 << Async::FailureText(std::current_exception());
        }
    });
    // A card file removed and made again is a new file that no watch follows: its folder's notice
    // brings the watch back, and the new file is looked at.
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        const CardStamp& stamp = m_doc.stamp();
        if (stamp.isEmpty() || m_watcher.files().contains(stamp.path) || !QFileInfo(stamp.path).isFile())
            return;
        try {
            CheckNow();
        } catch (const std::exception&) {
            qWarning().noquote() << "The open card's file could not be checked:"
                                 << Async::FailureText(std::current_exception());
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

void OpenCardWatch::Opened()
{
    m_newCard.clear();
    stampInBackground();
    watch();
}

void OpenCardWatch::Recovered(const CardStamp& source)
{
    m_doc.recovered();
    // Otherwise the stamp the opening began, made from the card file itself, is the one.
    if (source.path == m_doc.path())
        adoptStamp(source);
    watch();
}

void OpenCardWatch::stampInBackground()
{
    const quint64 ticket = ++m_ticket;
    m_stamping = false;
    m_checkWhenStamped = false;
    // The stamp is of the file read or written, not of whatever the path names by now.
    HeldCardFile held = std::exchange(m_read, {});
    if (held.stamp.path != m_doc.path())
        held = {};
    CardStamp stamp;
    try {
        stamp = !held.isEmpty() ? held.stamp : IdentifyWrittenCardFile(m_doc.path());
    } catch (const AppError& failure) {
        // No card file (a new card not yet written, say): nothing to guard.
        if (entryKindOf(m_doc.path()) != EntryKind::Missing)
            qWarning().noquote() << "The open card's file is not guarded:" << failure.text();
        m_doc.setStamp({});
        return;
    }
    m_doc.setStamp(stamp);
    m_stamping = true;
    Async::RunThenCallback(
        // Unpacked outside the working folder, which the window's commands list and empty meanwhile.
        this, [stamp, held, scratch = QDir::tempPath() + u'/'] { return hashedStamp(stamp, held, scratch); },
        [this, ticket](const CardStamp& made) { stampMade(ticket, made); },
        [this, ticket](const QString& reason) {
            qWarning().noquote() << "The open card's file could not be hashed:" << reason;
            // The identity alone stays: any other file there counts as a change.
            stampMade(ticket, m_doc.stamp());
        });
}

void OpenCardWatch::stampMade(quint64 ticket, const CardStamp& stamp)
{
    // A stamp begun for a card since left, or for an earlier save, stays forgotten.
    if (ticket != m_ticket)
        return;
    m_stamping = false;
    m_doc.setStamp(stamp);
    if (m_checkWhenStamped) {
        m_checkWhenStamped = false;
        CheckNow();
    }
}

const CardStamp& OpenCardWatch::Source() const
{
    return m_doc.stamp();
}

void OpenCardWatch::Forget()
{
    adoptStamp({});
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
    const CardStamp& stamp = m_doc.stamp();
    QString folder = stamp.isEmpty() ? QString() : QFileInfo(stamp.path).absolutePath();
    // A share or a FUSE mount sends no notices: the file is looked at on a timer instead.
    const bool local = folder.isEmpty() || m_isLocal(folder);
    if (!local && !m_poll.isActive())
        m_poll.start();
    else if (local && m_poll.isActive())
        m_poll.stop();
    if (!local)
        folder.clear();
    // A file replaced by a rename is a new file: the watch of the old one has gone with it.
    else if (!stamp.isEmpty() && QFileInfo(stamp.path).isFile())
        m_watcher.addPath(stamp.path);
    const QStringList folders = m_watcher.directories();
    if (folders.size() == 1 && folders.first() == folder)
        return;
    if (!folders.isEmpty())
        m_watcher.removePaths(folders);
    if (!folder.isEmpty())
        m_watcher.addPath(folder);
}

CardFileState OpenCardWatch::checkFile(CardStamp* now) const
{
    const CardStamp& stamp = m_doc.stamp();
    if (!m_stamping)
        return CheckCardFile(stamp, now);
    // Without the hashes, the file the stamp was taken of is known by its identity first.
    FileIdentity id;
    if (!fileIdentityOf(stamp.path, &id))
        return CardFileState::Vanished;
    if (sameIdentity(stamp, id)) {
        if (now)
            *now = stamp;
        return CardFileState::Unchanged;
    }
    // Written since the opening or the save, before its hashes were made: the working files still
    // hold what was opened or saved, unless a picture was put in since.
    CardStamp before = stamp;
    try {
        const QString& name = m_doc.name();
        before.content = WorkingContentDigest(WorkingTablePath(name), WorkingNotesPath(name), WorkingPicturePath(name));
    } catch (const AppError& failure) {
        qWarning().noquote() << "The open card's working files could not be read:" << failure.text();
        return CardFileState::Changed;
    }
    return CheckCardFile(before, now);
}

void OpenCardWatch::adoptStamp(const CardStamp& stamp)
{
    // Whole already: a stamp still being made for the file as it was is no longer wanted.
    ++m_ticket;
    m_stamping = false;
    m_checkWhenStamped = false;
    m_doc.setStamp(stamp);
}

bool OpenCardWatch::MayRecreate(const QString& cardPath) const
{
    // The new card of a save that failed before it was written is written by the next save.
    const CardStamp& stamp = m_doc.stamp();
    const bool known = (!stamp.isEmpty() && stamp.path == cardPath) || (!m_newCard.isEmpty() && m_newCard == cardPath);
    return known && entryKindOf(cardPath) == EntryKind::Missing;
}

void OpenCardWatch::CheckNow()
{
    watch();
    const CardStamp& stamp = m_doc.stamp();
    if (m_busy || stamp.isEmpty() || stamp.path != m_doc.path() || m_doc.holdsEdits())
        return;
    if (m_stamping) {
        // Decided once the stamp is whole: our own save's notice comes while it is being made.
        m_checkWhenStamped = true;
        return;
    }
    CardStamp now;
    switch (checkFile(&now)) {
    case CardFileState::Unchanged:
        adoptStamp(now);
        break;
    case CardFileState::Changed:
        reload();
        break;
    case CardFileState::Vanished:
        CloseIfDeletedOutside();
        break;
    case CardFileState::Unreadable:
        // Nothing until the user acts: a half-written file is looked at again at its next notice.
        break;
    }
}

bool OpenCardWatch::DeletedOutside() const
{
    return MayRecreate(m_doc.path());
}

bool OpenCardWatch::CloseIfDeletedOutside()
{
    if (!DeletedOutside() || m_doc.holdsEdits())
        return false;
    m_desk.OpenCardDeleted(m_doc.path());
    return true;
}

bool OpenCardWatch::BeforeSave()
{
    m_cancelled = false;
    m_overwriting = false;
    m_recreating = false;
    if (m_doc.stamp().isEmpty() || m_doc.stamp().path != m_doc.path())
        return true;
    CardStamp now;
    switch (checkFile(&now)) {
    case CardFileState::Unchanged:
        adoptStamp(now);
        return true;
    case CardFileState::Vanished:
        m_recreating = true;
        return true;
    case CardFileState::Changed:
    case CardFileState::Unreadable:
        break;
    }
    if (!m_doc.holdsEdits()) {
        // The same old content must not overwrite the update: it is shown instead. A reload that
        // fails leaves the editor as it is, and nothing is written.
        reload();
        return false;
    }
    const ConflictAnswer answer =
        App().AutoSave ? ConflictAnswer::SaveAsNew : dialogs().conflict(QuestionText(CardNameOf(m_doc.path())));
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
    const QString name = CardNameOf(m_doc.path());
    const QString newName = FreeCardName(CardFolder(), name);
    moveWorkingFiles(App().TempDir, name, newName);
    m_doc.setPath(CardFilePath(newName));
    m_doc.showName(newName);
    m_savedAwayFrom = name;
    m_newCard = m_doc.path();
    adoptStamp({});
    watch();
}

void OpenCardWatch::Saved()
{
    m_read = {};
    m_newCard.clear();
    stampInBackground();
    watch();
    if (m_recreating || !m_savedAwayFrom.isEmpty()) {
        // The saved card is selected in place of the card it came from; a card the user chose to
        // go to next stays selected, since the opening that left this card opens it.
        const QString saved = FileNamePart(m_doc.path());
        const QString from = m_savedAwayFrom.isEmpty() ? saved : m_savedAwayFrom + QString::fromUtf16(CardSuffix);
        QString selected = m_desk.SelectedName();
        if (selected.isEmpty() || selected.compare(from, Qt::CaseInsensitive) == 0)
            selected = saved;
        m_desk.ReadList();
        m_desk.SelectCard(selected);
    }
    m_recreating = false;
    if (m_savedAwayFrom.isEmpty())
        return;
    const QString from = m_savedAwayFrom;
    m_savedAwayFrom.clear();
    if (App().AutoSave)
        dialogs().message(QStringLiteral("Vaše změny karty \"") + from +
                          QStringLiteral("\" byly uloženy jako nová karta \"") + m_doc.name() + QStringLiteral("\"."));
}

// Opens the card file again in place of what the editor shows. Unpacked and read beside the
// working files first, so that a card that cannot be read (half written by a sync tool, say)
// leaves the editor and its working files as they were, without a window.
bool OpenCardWatch::reload()
{
    const QString path = m_doc.stamp().path;
    const QString name = CardNameOf(path);
    m_busy = true;
    struct Done {
        bool& busy;
        ~Done() { busy = false; }
    } done{m_busy};
    QTemporaryDir folder(App().TempDir + QStringLiteral(".reload-XXXXXX"));
    if (!folder.isValid()) {
        qWarning().noquote() << "The changed card" << path << "was not reloaded:" << folder.errorString();
        return false;
    }
    const QString base = folder.path() + u'/';
    try {
        UnpackCard(path, base);
        if (const QString table = base + name + QString::fromUtf16(TableSuffix); QFileInfo(table).isFile())
            ReadTableFile(table);
        if (const QString notes = base + name + QString::fromUtf16(NotesSuffix); QFileInfo(notes).isFile())
            ReadNotesFile(notes);
        if (const QString picture = base + name + QString::fromUtf16(PictureSuffix); QFileInfo(picture).isFile())
            ReadBitmapFile(picture);
    } catch (const std::exception&) {
        // Half written, say: its next notice or the next save looks again.
        qWarning().noquote() << "The changed card" << path
                             << "was not reloaded:" << Async::FailureText(std::current_exception());
        return false;
    }
    const EditorDesk::ViewPlace place = m_desk.CurrentViewPlace();
    ClearTempDir();
    try {
        moveWorkingFiles(base, name, name);
        m_desk.OpenCardFile([] {});
    } catch (const AppError& failure) {
        qWarning().noquote() << "The changed card" << path << "was not reloaded:" << failure.text();
        return false;
    }
    m_desk.RestoreViewPlace(place);
    // Putting the view back where it was is no edit.
    m_doc.clearModified();
    return true;
}

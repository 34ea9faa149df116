#include "editor/Recovery.h"

#include "app/AppState.h"
#include "app/AsyncTask.h"
#include "app/Dialogs.h"
#include "cards/CardDocument.h"
#include "cards/CardName.h"
#include "cards/CardStamp.h"
#include "cards/PlatformFs.h"
#include "cards/WorkingFolder.h"
#include "editor/CardWatch.h"
#include "editor/EditorDesk.h"

#include <QDebug>
#include <QFileInfo>

CardRecovery* Recovery = nullptr;

CardRecovery::CardRecovery(CardDocument& document, EditorDesk& desk, OpenCardWatch& watch, QObject* parent)
    : QObject(parent), m_doc(document), m_desk(desk), m_watch(watch), m_writer(RecoveryFolder(App().ProgramDir))
{
    Recovery = this;
    m_timer.setSingleShot(true);
    m_timer.setInterval(Delay);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        try {
            WriteNow();
        } catch (const std::exception&) {
            // No window of its own: the next change tries again.
            qWarning().noquote() << "The recovery copy was not written:"
                                 << Async::FailureText(std::current_exception());
        }
    });
    connect(&m_doc, &CardDocument::touched, this, &CardRecovery::Changed);
    // A copy written while the open card's stamp was being made records only the file's identity;
    // once the stamp is whole, the next write records all of it.
    connect(&m_doc, &CardDocument::stampChanged, this, [this] {
        if (m_copyLacksHashes && !m_watch.Stamping() && copyWanted())
            Changed();
    });
    setBeforeModalHook([this] { BeforeBlocking(); });
}

CardRecovery::~CardRecovery()
{
    setBeforeModalHook({});
    if (Recovery == this)
        Recovery = nullptr;
}

void CardRecovery::Changed()
{
    // Not restarted by later changes: steady typing is written every Delay, not only after it stops.
    if (!m_timer.isActive())
        m_timer.start();
}

void CardRecovery::CardOpened()
{
    m_timer.stop();
    m_left = false;
    m_leftPath.clear();
    m_createPath.clear();
    m_writer.remove();
}

void CardRecovery::CardLeft()
{
    m_timer.stop();
    m_left = true;
    m_leftPath = m_doc.path();
    m_createPath.clear();
    m_writer.remove();
    m_watch.Forget();
}

void CardRecovery::Saved()
{
    m_timer.stop();
    m_writer.remove();
    const QString path = m_doc.path();
    if (!m_createPath.isEmpty() && path == m_createPath && QFileInfo(path).isFile()) {
        // The save created the card: it is listed now, as after creating a card.
        m_createPath.clear();
        m_desk.ReadList();
        m_desk.SelectCard(path.mid(CardFolder().size()));
    }
}

void CardRecovery::BeforeBlocking()
{
    if (m_timer.isActive())
        WriteNow();
}

void CardRecovery::Finish()
{
    if (m_timer.isActive() || !copyWanted())
        WriteNow();
    m_writer.finish();
}

bool CardRecovery::MayCreate(const QString& cardPath) const
{
    return !m_createPath.isEmpty() && cardPath == m_createPath;
}

bool CardRecovery::copyWanted() const
{
    const QString& path = m_doc.path();
    if (!m_doc.isModified() || path.isEmpty() || (m_left && path == m_leftPath))
        return false;
    const QString files = CardFolder();
    if (!path.startsWith(files) || !IsRecoverableCardFile(path.mid(files.size())))
        return false;
    // Changes that no save could write (the card file was deleted through the program) are not kept.
    return path == m_createPath || QFileInfo(path).isFile() || m_watch.MayRecreate(path);
}

void CardRecovery::WriteNow()
{
    m_timer.stop();
    m_copyLacksHashes = false;
    if (!copyWanted()) {
        m_writer.remove();
        return;
    }
    const QString& path = m_doc.path();
    RecoveryState state;
    state.cardFile = path.mid(CardFolder().size());
    state.time = QDateTime::currentDateTimeUtc();
    state.tableLines = m_doc.rows();
    // The line breaks are made CR LF on the writer's thread: for large notes that is the costly part.
    state.notes = m_doc.notes();
    const QString picture = WorkingPicturePath(CardNameOf(path));
    if (QFileInfo(picture).isFile())
        state.workingPicture = picture;
    state.pictureVersion = m_doc.pictureVersion();
    if (m_watch.Source().path == path) {
        state.source = m_watch.Source().toLine();
        m_copyLacksHashes = m_watch.Stamping();
    }
    m_writer.write(std::move(state));
}

void CardRecovery::RecoverAtStart()
{
    // A start cut short before the working folder was set: no card can be opened, so the copies
    // wait for a start that can.
    if (App().TempDir.isEmpty())
        return;
    LeftoverScan scan = FindLeftoverCopies(RecoveryFolder(App().ProgramDir));
    if (scan.damagedRemoved > 0)
        dialogs().message(QStringLiteral("Poškozená kopie neuložených změn byla odstraněna."));
    for (LeftoverCopy& copy : scan.copies) {
        // Edits made on a card file that has changed since would overwrite the newer card: said first.
        const CardStamp source = CardStamp::fromLine(CardFolder() + copy.header.cardFile, copy.header.source);
        const QString cardPath = CardFolder() + copy.header.cardFile;
        const CardFileState state = source.isEmpty() ? CardFileState::Unchanged : CheckCardFile(source);
        const bool gone = entryKindOf(cardPath) == EntryKind::Missing;
        const bool changed = state == CardFileState::Changed || state == CardFileState::Unreadable;
        const QString since = gone      ? QStringLiteral(", ale od té doby byla odstraněna")
                              : changed ? QStringLiteral(", ale od té doby byla změněna mimo program")
                                        : QString();
        const QString question = QStringLiteral("Karta \"") + CardNameOf(copy.header.cardFile) +
                                 QStringLiteral("\" má neuložené změny z ") +
                                 copy.header.time.toLocalTime().toString(QStringLiteral("d. M. yyyy H:mm")) + since +
                                 QStringLiteral(". Obnovit je?");
        const RecoveryAnswer answer = dialogs().recoveryQuestion(question);
        if (answer == RecoveryAnswer::Later) {
            ReleaseCopy(copy);
            continue;
        }
        if (answer == RecoveryAnswer::Discard) {
            DiscardCopy(copy);
            continue;
        }
        // One card opens; the copies not asked about stay for the next start.
        restore(copy);
        return;
    }
}

// Opens the copy's card as a double-click in the list would, with the copy's table, notes and
// picture as its working files; the card file itself is not read or written.
void CardRecovery::restore(LeftoverCopy& copy)
{
    if (!m_desk.LeaveCard())
        return;
    ClearTempDir();
    const QString fileName = copy.header.cardFile;
    m_desk.SelectCard(fileName);
    const QString path = CardFolder() + fileName;
    m_doc.setPath(path);
    const bool missing = !QFileInfo(path).isFile();
    m_desk.OpenCardFile([&copy, &path] {
        const QString name = CardNameOf(path);
        RestoreCopy(copy, WorkingTablePath(name), WorkingNotesPath(name), WorkingPicturePath(name));
    });
    m_watch.Recovered(CardStamp::fromLine(path, copy.header.source));
    if (missing)
        m_createPath = path;
    // The copy on disk is the editor's state: nothing to write until the next change.
    m_timer.stop();
    m_writer.adopt(std::move(copy), m_doc.pictureVersion());
}

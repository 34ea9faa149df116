#include "editor/Recovery.h"

#include "app/AppState.h"
#include "app/Dialogs.h"
#include "cards/CardName.h"
#include "cards/CardStamp.h"
#include "cards/WorkingFolder.h"
#include "editor/CardWatch.h"
#include "editor/KeyValueGrid.h"
#include "editor/NotesEdit.h"
#include "editor/Unit1.h"

#include <QFileInfo>

CardRecovery* Recovery = nullptr;

CardRecovery::CardRecovery(QObject* parent) : QObject(parent), m_writer(RecoveryFolder(App().ProgramDir))
{
    Recovery = this;
    m_timer.setSingleShot(true);
    m_timer.setInterval(Delay);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        try {
            WriteNow();
        } catch (const std::exception&) {
            // No window of its own: the next change tries again.
        }
    });
    setBeforeModalHook([this] { BeforeBlocking(); });
}

CardRecovery::~CardRecovery()
{
    setBeforeModalHook({});
    if (Recovery == this)
        Recovery = nullptr;
}

void CardRecovery::Changed(bool pictureChanged)
{
    if (pictureChanged)
        ++m_pictureVersion;
    // Not restarted by later changes: steady typing is written every Delay, not only after it stops.
    if (!m_timer.isActive())
        m_timer.start();
}

void CardRecovery::CardOpened()
{
    m_timer.stop();
    ++m_pictureVersion;
    m_left = false;
    m_leftPath.clear();
    m_createPath.clear();
    m_writer.remove();
}

void CardRecovery::CardLeft()
{
    m_timer.stop();
    m_left = true;
    m_leftPath = App().CardPath;
    m_createPath.clear();
    m_writer.remove();
    CardWatch->Forget();
}

void CardRecovery::Saved()
{
    m_timer.stop();
    m_writer.remove();
    const QString path = App().CardPath;
    if (!m_createPath.isEmpty() && path == m_createPath && QFileInfo(path).isFile()) {
        // The save created the card: it is listed now, as after creating a card.
        m_createPath.clear();
        Form1->ReadList();
        Form1->SelectCard(path.mid(CardFolder().size()));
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
    const AppState& app = App();
    if (!app.Modified || app.CardPath.isEmpty() || (m_left && app.CardPath == m_leftPath))
        return false;
    const QString files = CardFolder();
    if (!app.CardPath.startsWith(files) || !IsRecoverableCardFile(app.CardPath.mid(files.size())))
        return false;
    // Changes that no save could write (the card file was deleted through the program) are not kept.
    return app.CardPath == m_createPath || QFileInfo(app.CardPath).isFile() || CardWatch->MayRecreate(app.CardPath);
}

void CardRecovery::WriteNow()
{
    m_timer.stop();
    if (!copyWanted()) {
        m_writer.remove();
        return;
    }
    const AppState& app = App();
    RecoveryState state;
    state.cardFile = app.CardPath.mid(CardFolder().size());
    state.time = QDateTime::currentDateTimeUtc();
    state.tableLines = Form1->OpenCardRows();
    // The line breaks are made CR LF on the writer's thread: for large notes that is the costly part.
    state.notes = Form1->Memo1->newlineText();
    const QString picture = WorkingPicturePath(CardNameOf(app.CardPath));
    if (QFileInfo(picture).isFile())
        state.workingPicture = picture;
    state.pictureVersion = m_pictureVersion;
    if (CardWatch->Source().path == app.CardPath)
        state.source = CardWatch->Source().toLine();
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
        const CardFileState state = source.isEmpty() ? CardFileState::Unchanged : CheckCardFile(source);
        const bool changed = state == CardFileState::Changed || state == CardFileState::Unreadable;
        const QString question = QStringLiteral("Karta \"") + CardNameOf(copy.header.cardFile) +
                                 QStringLiteral("\" má neuložené změny z ") +
                                 copy.header.time.toLocalTime().toString(QStringLiteral("d. M. yyyy H:mm")) +
                                 (changed ? QStringLiteral(", ale od té doby byla změněna mimo program") : QString()) +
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
    AppState& app = App();
    if (!Form1->LeaveCard())
        return;
    ClearTempDir();
    const QString fileName = copy.header.cardFile;
    Form1->SelectCard(fileName);
    app.CardPath = CardFolder() + fileName;
    const bool missing = !QFileInfo(app.CardPath).isFile();
    Form1->OpenCardFile([&copy, &app] {
        const QString name = CardNameOf(app.CardPath);
        RestoreCopy(copy, WorkingTablePath(name), WorkingNotesPath(name), WorkingPicturePath(name));
    });
    app.Modified = true;
    CardWatch->Recovered(CardStamp::fromLine(app.CardPath, copy.header.source));
    if (missing)
        m_createPath = app.CardPath;
    // The copy on disk is the editor's state: nothing to write until the next change.
    m_timer.stop();
    m_writer.adopt(std::move(copy), m_pictureVersion);
}

#pragma once

#include "cards/CardStamp.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

class CardDocument;
class EditorDesk;

// Keeps the open card's file from being overwritten when it changed outside the program (another
// copy of the program, a sync tool): every save checks the file first, and a change notice from
// the file reloads a card that holds no edits of its own.
class OpenCardWatch final : public QObject {
public:
    OpenCardWatch(CardDocument& document, EditorDesk& desk, QObject* parent);
    ~OpenCardWatch() override;

    // The end of a completed opening: the card file and the editor's content as opened.
    void Opened();
    // The card file held from before it was read, for its stamp; Opened takes it.
    void Read(HeldCardFile held) { m_read = std::move(held); }
    // After a recovered copy was opened: the card file it was made from, as the copy recorded it
    // (empty when it recorded none).
    void Recovered(const CardStamp& source);
    // The open card was left or deleted through the program.
    void Forget();

    // Before a save writes the card file. False when nothing is to be written: the card reloaded
    // instead, or the user cancelled (Cancelled() then tells). May turn the save to a new card
    // (the document's path then names it). Throws AppError.
    bool BeforeSave();
    // The end of a completed save.
    void Saved();
    bool Cancelled() const { return m_cancelled; }
    // The save about to be written replaces a change made outside ("Přepsat").
    bool OverwritesOutsideChange() const { return m_overwriting; }
    // True when the save may write the card file again: it vanished outside, not through the program.
    bool MayRecreate(const QString& cardPath) const;
    // The open card's file was deleted outside the program (another copy, a sync tool).
    bool DeletedOutside() const;
    // A card deleted outside that holds no edits of its own is closed as after a deletion here: a
    // scroll must not bring it back. True when it was closed.
    bool CloseIfDeletedOutside();

    // The file the open card was read from or last written to, as it was then. While its hashes are
    // still being made on another thread, only its identity is filled in.
    const CardStamp& Source() const;
    // Whether the stamp's hashes are still being made.
    bool Stamping() const { return m_stamping; }
    // What a change notice of the card file does: a card without edits of its own is reloaded.
    void CheckNow();

    // The question's text for the card of that name.
    static QString QuestionText(const QString& name);

    // Where the card folder is not on this computer's disks no change notice comes: the open
    // card's file is looked at this often instead.
    static constexpr int PollInterval = 3000;
    // Replaces the judge of whether a folder is local (FolderIsLocal), for tests.
    void setFolderIsLocal(std::function<bool(const QString&)> judge) { m_isLocal = std::move(judge); }

private:
    void watch();
    // Takes the card file's identity now and leaves its hashes to another thread, so that a save
    // of a large card does not wait for them. They are made from the card file alone: the working
    // files may be replaced meanwhile (a picture put in, the next save).
    void stampInBackground();
    void stampMade(quint64 ticket, const CardStamp& stamp);
    void adoptStamp(const CardStamp& stamp);
    // The card file compared with the stamp; see Source() for a stamp still being made.
    CardFileState checkFile(CardStamp* now) const;
    bool reload();
    void saveAsNew();

    CardDocument& m_doc;
    EditorDesk& m_desk;
    QFileSystemWatcher m_watcher;
    QTimer m_poll;
    std::function<bool(const QString&)> m_isLocal;
    quint64 m_ticket = 0; // counts the stamps begun: an answer for an older one is dropped
    bool m_stamping = false;
    bool m_checkWhenStamped = false;
    HeldCardFile m_read;
    bool m_cancelled = false;
    bool m_overwriting = false;
    bool m_recreating = false;
    bool m_busy = false;
    QString m_savedAwayFrom; // the card whose edits this save writes to a new card
    QString m_newCard;       // that new card's file, until it is written
};

// The one instance, owned by the main window.
extern OpenCardWatch* CardWatch;

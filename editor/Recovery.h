#pragma once

#include "cards/RecoveryWriter.h"

#include <QObject>
#include <QTimer>

class CardDocument;
class EditorDesk;
class OpenCardWatch;

// Keeps a recovery copy of the open card while it has unsaved changes, so that a crash loses at
// most the last moments of work, and offers the copies an earlier run left behind when the
// program starts. It adds no window to any command: only the question at start and the message
// for a damaged copy are its own.
class CardRecovery final : public QObject {
public:
    CardRecovery(CardDocument& document, EditorDesk& desk, OpenCardWatch& watch, QObject* parent);
    ~CardRecovery() override;

    // The copy is written at most this long after a change, also while typing goes on.
    static constexpr int Delay = 2000;

    // A change that set Modified (the document tells).
    void Changed();
    // The end of a completed opening.
    void CardOpened();
    // The open card was left, after its save or its question, or deleted: its copy goes.
    void CardLeft();
    // The end of a completed save: the copy goes.
    void Saved();
    // Just before a window that may block for long: a pending change is written now.
    void BeforeBlocking();
    // The end of the exit routine: the copy goes, unless the card's unsaved changes are still
    // only in the editor (its save failed); waits for the writer and releases the lock.
    void Finish();
    // True when the save may create the missing card file at the path: the recovered card's
    // file was gone when its changes were recovered.
    bool MayCreate(const QString& cardPath) const;
    // After the main window shows: offers the copies left by an earlier run, newest first.
    void RecoverAtStart();

    // What the timer does: hands the editor's state to the writer, or removes the copy when
    // there is nothing to keep.
    void WriteNow();

private:
    bool copyWanted() const;
    void restore(LeftoverCopy& copy);

    CardDocument& m_doc;
    EditorDesk& m_desk;
    OpenCardWatch& m_watch;
    RecoveryWriter m_writer;
    QTimer m_timer;
    // The card last left: no copy is kept for it while it stays the current path.
    bool m_left = false;
    QString m_leftPath;
    QString m_createPath;
    bool m_copyLacksHashes = false; // the copy handed over last recorded the card file's identity only
};

// The one instance, owned by the main window.
extern CardRecovery* Recovery;

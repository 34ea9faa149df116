#pragma once

#include "app/AsyncTask.h"
#include "cards/RecoveryCopy.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// What the editor holds at one moment. Taking it costs next to nothing: the texts are shared,
// not copied, and are encoded by the writer's thread.
struct RecoveryState {
    QString cardFile; // the card file's name in FILES/
    QDateTime time;   // UTC
    QStringList tableLines;
    QString notes;            // "\n" line breaks, written as CR LF
    QString workingPicture;   // the working picture file; empty when the card shows none
    quint64 pictureVersion{}; // differs whenever the working picture may have changed
    QByteArray source;        // the card file the edits were made on (CardStamp::toLine)
};

// Keeps this program's recovery copy on a background thread, so that the window never waits for
// the disk. It works through what it is handed in order, one thing at a time; a state not yet
// started is dropped when a newer one arrives, so an older state never replaces a newer copy.
// A failure leaves the copy as it was and goes to qWarning only: the next change tries again.
class RecoveryWriter final {
public:
    explicit RecoveryWriter(QString recoveryFolder);
    // Finishes what it was handed; the copy, if any, stays for the next start.
    ~RecoveryWriter();
    RecoveryWriter(const RecoveryWriter&) = delete;
    RecoveryWriter& operator=(const RecoveryWriter&) = delete;

    // The copy becomes this state. The picture is copied only when its version differs from the
    // one in the copy.
    void write(RecoveryState state);
    // There is no copy any more.
    void remove();
    // Takes over a copy left by an earlier run: it becomes this program's copy, its picture
    // standing for the given version.
    void adopt(LeftoverCopy copy, quint64 pictureVersion);
    // Returns once everything handed over is done.
    void waitIdle();
    // At a normal end: waits, removes the folder when there is no copy, and releases the lock. A
    // copy that is kept is left to the next start.
    void finish();

    // This program's copy folder, empty before the first copy (for tests).
    QString copyFolder();

private:
    // A state replaces the state queued last, unless something else was posted after it.
    void postState(std::function<void()> run);
    void postControl(std::function<void()> run);

    // Run by the writer's tasks only.
    void writeState(const RecoveryState& state);
    void removeCopy();
    void release();
    bool ensureFolder();

    const QString m_recoveryFolder;
    // Owned by the writer's tasks, which run one at a time on the pool; the owner's thread reads
    // m_folder only once they are all done (copyFolder).
    QString m_folder; // ends with "/"; empty until a copy is first written
    std::unique_ptr<KernelLock> m_lock;
    bool m_hasCopy = false;
    QString m_pictureFile; // in the copy, empty when none
    quint64 m_pictureVersion = 0;
    qint64 m_pictureSize = 0;
    QByteArray m_pictureHash;
    int m_nextPicture = 0;

    // Owned by the thread that posts (the window's): the key of the states posted since the last
    // other task, so that a state never jumps over a removal's or an adoption's place in the queue.
    int m_stateKey = 1;
    // Last, so that it goes first: its end waits for the task running, which uses the members above.
    Async::SerialTasks m_tasks;
};

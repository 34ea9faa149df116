#pragma once

#include "cards/CardStamp.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>

#include <future>

// Keeps the open card's file from being overwritten when it changed outside the program (another
// copy of the program, a sync tool): every save checks the file first, and a change notice from
// the file reloads a card that holds no edits of its own.
class OpenCardWatch final : public QObject {
public:
    explicit OpenCardWatch(QObject* parent);
    ~OpenCardWatch() override;

    // The end of a completed opening: the card file and the editor's content as opened.
    void Opened();
    // After a recovered copy was opened: the card file it was made from, as the copy recorded it
    // (empty when it recorded none).
    void Recovered(const CardStamp& source);
    // The picture command put another picture in.
    void PictureReplaced() { m_pictureChanged = true; }
    // The open card was left or deleted through the program.
    void Forget();

    // Before a save writes the card file. False when nothing is to be written: the card reloaded
    // instead, or the user cancelled (Cancelled() then tells). May turn the save to a new card
    // (App().CardPath then names it). Throws AppError.
    bool BeforeSave();
    // The end of a completed save.
    void Saved();
    bool Cancelled() const { return m_cancelled; }
    // The save about to be written replaces a change made outside ("Přepsat").
    bool OverwritesOutsideChange() const { return m_overwriting; }
    // True when the save may write the card file again: it vanished outside, not through the program.
    bool MayRecreate(const QString& cardPath) const;

    // The file the open card was read from or last written to, as it was then.
    const CardStamp& Source();
    // The editor's table, notes or picture differ from the card as opened or saved; scrolling alone
    // changes nothing.
    bool HoldsEdits() const;
    // What a change notice of the card file does: a card without edits of its own is reloaded.
    void CheckNow();

    // The question's text for the card of that name.
    static QString QuestionText(const QString& name);

private:
    void watch();
    // Takes the card file's identity now and leaves its hashes to a worker thread, so that a save
    // of a large card does not wait for them; settle() takes them in before the stamp is used.
    void stampLater();
    void settle();
    void takeEditorState();
    bool reload();
    void saveAsNew();

    QFileSystemWatcher m_watcher;
    CardStamp m_stamp;
    std::shared_future<CardStamp> m_pending;
    QStringList m_lines;
    QString m_notes;
    bool m_pictureChanged = false;
    bool m_recovered = false;
    bool m_cancelled = false;
    bool m_overwriting = false;
    bool m_recreating = false;
    bool m_busy = false;
    QString m_savedAwayFrom; // the card whose edits this save writes to a new card
    QString m_newCard;       // that new card's file, until it is written
};

// The one instance, owned by the main window.
extern OpenCardWatch* CardWatch;

#pragma once

#include "cards/CardStamp.h"

#include <QObject>
#include <QString>
#include <QStringList>

// The card open in the editor: where it is, what it holds, and how it differs from its file. The
// grid and the notes view show its rows and notes and edit them in place (the document owns the
// storage, so a keystroke copies nothing); they tell the document after each change. Opening,
// saving, the outside-change check, the recovery copy, printing and search read and change the
// document, not the views. Lives on the window thread; what another thread needs is copied out.
//
// Two meanings of "changed" live here together. Modified is what the save question asks about: any
// edit, but also a scroll of the table, a cancelled picture dialog or the emptied editor of a new
// card. HoldsEdits is narrower: the rows, notes or picture differ from the card as opened or saved,
// so that a card with no real edits may take a newer file from outside instead of overwriting it.
class CardDocument final : public QObject {
    Q_OBJECT
public:
    explicit CardDocument(QObject* parent = nullptr);
    ~CardDocument() override;

    // The open card's file and its name. They may differ for a while: the path is set before an
    // opening knows its file is there, and the name follows once it is.
    const QString& path() const { return m_path; }
    const QString& name() const { return m_name; }
    void setPath(const QString& path);
    void setName(const QString& name);
    // The name, shown: the window's caption follows.
    void showName(const QString& name);

    // The table's lines, "key=value", top to bottom.
    const QStringList& rows() const { return m_rows; }
    // The storage itself, for the grid that edits it in place.
    QStringList* rowStorage() { return &m_rows; }
    // The notes, line breaks as "\n", as the notes view edits them in place.
    const QString& notes() const { return m_notes; }
    QString* notesStorage() { return &m_notes; }
    // The notes with CR LF line breaks, as the card file holds them; made once per change.
    QString notesCrlf() const;

    // The working picture file of the open card, and a count that grows with every picture put in
    // (an opening included), so that a writer knows whether its copy of the picture is current.
    QString picturePath() const;
    quint64 pictureVersion() const { return m_pictureVersion; }

    // The views changed the rows or the notes.
    void contentEdited();
    // Only the view moved: Modified, no edit.
    void viewMoved();
    // Modified without any change of the card (a picture dialog cancelled, say).
    void touch();
    // Another picture was put into the working file.
    void pictureReplaced();
    // The editor holds the changes of a recovery copy: edits, whatever the rows look like.
    void recovered();

    // The content as shown is the card's as opened or saved: nothing to save, nothing held.
    void markClean();
    // The same at the end of an opening, whose picture is a new one.
    void markOpened();
    // The content as shown is what the card file just written holds; Modified stays as it is (a
    // new card, written empty while its editor was emptied).
    void markWritten();
    // Modified alone cleared, the rest as it is (the view put back after a reload).
    void clearModified();

    bool isModified() const { return m_modified; }
    bool holdsEdits() const;
    // Modified, but only because the view moved: no edit, no picture, no recovered changes.
    bool onlyViewMoved() const { return m_modified && m_viewMoved && !holdsEdits(); }

    // The card file the content was read from or last written to, as it was then (empty: none).
    const CardStamp& stamp() const { return m_stamp; }
    void setStamp(const CardStamp& stamp);

signals:
    // The name to show in the caption.
    void nameShown(const QString& name);
    // Any change that set Modified (an edit, a scroll, a picture, a touch).
    void touched(bool pictureChanged);
    void stampChanged();

private:
    void setModified(bool modified);
    // Keeps the process-wide CardPath, CardName and Modified what the document says.
    void publish();

    QString m_path;
    QString m_name;
    QStringList m_rows;
    QString m_notes;
    mutable QString m_crlf;
    mutable bool m_crlfValid = true;
    quint64 m_pictureVersion = 1;

    bool m_modified = false;
    bool m_viewMoved = false;
    bool m_pictureChanged = false;
    bool m_recovered = false;
    // The rows and notes as opened or saved; shared with the live ones until the first edit.
    QStringList m_cleanRows;
    QString m_cleanNotes;

    CardStamp m_stamp;
};

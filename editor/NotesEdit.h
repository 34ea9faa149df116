#pragma once

#include <QPlainTextEdit>

#include <memory>

class NotesLayout;

// The card's notes: lines wrap at the edge, at a word boundary where the line has one; the text is
// handed in and out with CR LF line breaks and kept character for character. Undo is one step
// deep and undoing twice restores the change, as the notes always behaved. Long paragraphs are
// shown in lines of the view's own (NotesLayout); the notes never hold those breaks.
class NotesEdit final : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit NotesEdit(QWidget* parent = nullptr);
    ~NotesEdit() override;

    // The notes, lines separated by CR LF, no line break added after the last.
    QString text() const;
    // The same with "\n" between the lines: the editor's own text, had without copying it.
    QString newlineText() const { return *m_text; }
    void setText(QString crlfText);
    void clearText();
    void undoOnce();
    // Shows and edits a text held elsewhere (the open card's notes, "\n" line breaks), or its own
    // again for none; the storage must outlive the view's use of it.
    void useTextStorage(QString* storage);
    // Whether undoOnce would change the text now.
    bool canUndoOnce() const { return m_hasUndo; }

    // A place in the document shown as a position in the notes, where a line break counts one
    // character and a line the view broke itself counts none.
    qsizetype notesPosition(int documentPosition) const;
    // The document position of a place in the notes; where the view broke the line itself, the
    // start of the next line.
    int documentPosition(qsizetype notesPosition) const;

signals:
    // Every change of the text, typed or loaded.
    void notesChanged();
    // Typed, pasted or dropped characters were left out because Windows-1250 cannot hold them.
    void charactersDropped(const QString& characters);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void onContentsChange(int position, int removed, int added);
    // One change of the notes: the text [at, at + removed) became `inserted`.
    void noteChange(qsizetype at, qsizetype removed, const QString& inserted);
    void markDirty(qsizetype at, qsizetype removed, qsizetype added);
    // Puts notes text in at a document position as a change of our own, with the long runs
    // already broken, so that Qt never lays out a long run in one piece.
    void insertNotesText(int position, const QString& text);
    // Pastes or drops a text at the cursor; returns the characters left out.
    QString insertMime(const QMimeData* source);
    // After an edit: what came in unfiltered is taken out, and the changed paragraphs get their
    // lines again.
    void tidyAfterEdit();
    void scheduleTidy();
    QString removeUnheld(qsizetype from, qsizetype to);
    void rebreak(qsizetype from, qsizetype to);
    // Fills the document from the notes anew; the cursor keeps its place in the notes.
    void rebuild(bool keepCursor);
    void rebuildWhenWidthChanged();
    qreal wrapWidth() const;
    void useUnkernedFont();

    QString m_ownText;                     // the notes while no one else holds them
    QString* m_text = &m_ownText;          // the notes, line breaks as "\n"
    std::unique_ptr<NotesLayout> m_layout; // the view's own lines and breaks
    mutable QString m_crlf;                // the notes with CR LF, made when asked for
    mutable bool m_crlfValid = true;
    int m_internal = 0;         // inside a change of the document's form only, not of the notes
    qsizetype m_dirtyFrom = -1; // notes changed since the last tidy, not yet given lines
    qsizetype m_dirtyTo = -1;
    bool m_unheld = false; // text that Windows-1250 cannot hold came in around the filter
    bool m_tidyQueued = false;
    bool m_tidying = false;
    bool m_needsRebuild = false;
    bool m_preediting = false;
    qreal m_wrapWidth = -1;
    quint64 m_revision = 0;    // counts the changes of the notes
    quint64 m_formChanges = 0; // counts changes of the document that left the notes as they were

    QString m_undoText; // the text the next undo restores
    bool m_hasUndo = false;
    qsizetype m_undoPosition = 0;  // where the change the next undo reverts began
    qsizetype m_lastTypedEnd = -1; // where the current typing run ends; typing there extends one undo step
    // A user action made of several changes (a drop, a paste over a selection) is one undo step.
    enum class Step { Single, Begin, Joined };
    Step m_step = Step::Single;
};

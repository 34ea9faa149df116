#pragma once

#include <QPlainTextEdit>

// The card's notes: lines wrap at the edge; the text is handed in and out with CR LF line breaks.
// Undo is one step deep and undoing twice restores the change, as the notes always behaved.
class NotesEdit final : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit NotesEdit(QWidget* parent = nullptr);

    // The notes, lines separated by CR LF, no line break added after the last.
    QString text() const;
    void setText(const QString& crlfText);
    void clearText();
    void undoOnce();

signals:
    // Every change of the text, typed or loaded.
    void textChanged2();
    // Typed or pasted characters were left out because Windows-1250 cannot hold them.
    void charactersDropped(const QString& characters);

protected:
    void insertFromMimeData(const QMimeData* source) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The text without the characters the notes cannot store; says which were left out.
    QString keepHeld(const QString& text);
    void onContentsChange(int position, int removed, int added);

    QString m_current;  // the text after the last change
    QString m_undoText; // the text the next undo restores
    bool m_hasUndo = false;
    int m_undoPosition = 0; // where the change the next undo reverts began
    bool m_loading = false;
    int m_lastTypedEnd = -1; // where the current typing run ends; typing there extends one undo step
};

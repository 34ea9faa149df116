#include "editor/NotesEdit.h"

#include "app/Codec.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

NotesEdit::NotesEdit(QWidget* parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUndoRedoEnabled(false);
    connect(document(), &QTextDocument::contentsChange, this, &NotesEdit::onContentsChange);
}

QString NotesEdit::text() const
{
    return m_current;
}

void NotesEdit::setText(const QString& crlfText)
{
    m_loading = true;
    QString plain = crlfText;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    setPlainText(plain);
    m_loading = false;
    m_current = crlfText;
    m_hasUndo = false;
    m_lastTypedEnd = -1;
    emit textChanged2();
}

void NotesEdit::clearText()
{
    setText(QString());
}

void NotesEdit::undoOnce()
{
    if (!m_hasUndo)
        return;
    const QString restore = m_undoText;
    const QString now = m_current;
    setText(restore);
    // The cursor stays where the change was, not at the start of the notes.
    QTextCursor cursor = textCursor();
    cursor.setPosition(std::min(m_undoPosition, document()->characterCount() - 1));
    setTextCursor(cursor);
    // Undoing again brings the undone change back.
    m_undoText = now;
    m_hasUndo = true;
}

void NotesEdit::onContentsChange(int position, int removed, int added)
{
    if (m_loading)
        return;
    QString plain = toPlainText();
    plain.replace(u'\n', QStringLiteral("\r\n"));
    // Typing that continues where the last typing ended stays one undo step.
    const bool continues = removed == 0 && added > 0 && position == m_lastTypedEnd;
    if (!continues) {
        m_undoText = m_current;
        m_undoPosition = position;
        m_hasUndo = true;
    }
    m_lastTypedEnd = removed == 0 ? position + added : -1;
    m_current = plain;
    emit textChanged2();
}

QString NotesEdit::keepHeld(const QString& text)
{
    const QString dropped = cp1250Unheld(text);
    if (dropped.isEmpty())
        return text;
    emit charactersDropped(dropped);
    return cp1250Filter(text);
}

void NotesEdit::insertFromMimeData(const QMimeData* source)
{
    if (!source->hasText())
        return;
    insertPlainText(keepHeld(source->text()));
}

void NotesEdit::keyPressEvent(QKeyEvent* event)
{
    const QString text = event->text();
    if (!text.isEmpty() && !cp1250Unheld(text).isEmpty()) {
        insertPlainText(keepHeld(text));
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

#include "editor/NotesEdit.h"

#include "editor/NotesLayout.h"

#include "app/Codec.h"
#include "cards/NotesText.h"

#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace {

// Our lines end a pixel short of Qt's edge, so that rounding never makes Qt wrap one again.
constexpr qreal EdgeSlack = 1.0;

constexpr QChar ParagraphSeparator = QChar::ParagraphSeparator;

// Keys that move over, or remove, one character or word.
bool stepsOverCharacters(const QKeyEvent* event)
{
    static constexpr QKeySequence::StandardKey Steps[] = {
        QKeySequence::MoveToNextChar,     QKeySequence::MoveToPreviousChar, QKeySequence::SelectNextChar,
        QKeySequence::SelectPreviousChar, QKeySequence::MoveToNextWord,     QKeySequence::MoveToPreviousWord,
        QKeySequence::SelectNextWord,     QKeySequence::SelectPreviousWord, QKeySequence::Delete,
        QKeySequence::Backspace,          QKeySequence::DeleteStartOfWord,  QKeySequence::DeleteEndOfWord,
    };
    for (const QKeySequence::StandardKey key : Steps)
        if (event->matches(key))
            return true;
    // Qt's text edits take Shift+Backspace as Backspace.
    return event->key() == Qt::Key_Backspace;
}

} // namespace

NotesEdit::NotesEdit(QWidget* parent) : QPlainTextEdit(parent), m_layout(std::make_unique<NotesLayout>())
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUndoRedoEnabled(false);
    useUnkernedFont();
    connect(document(), &QTextDocument::contentsChange, this, &NotesEdit::onContentsChange);
}

NotesEdit::~NotesEdit() = default;

QString NotesEdit::text() const
{
    if (!m_crlfValid) {
        m_crlf = WithCrLf(*m_text);
        m_crlfValid = true;
    }
    return m_crlf;
}

void NotesEdit::setText(QString crlfText)
{
    *m_text = WithNewlines(std::move(crlfText));
    m_crlfValid = false;
    ++m_revision;
    m_preediting = false;
    rebuild(false);
    m_hasUndo = false;
    m_lastTypedEnd = -1;
    m_step = Step::Single;
    emit notesChanged();
}

void NotesEdit::useTextStorage(QString* storage)
{
    m_text = storage ? storage : &m_ownText;
    m_crlfValid = false;
    ++m_revision;
    m_preediting = false;
    rebuild(false);
    m_hasUndo = false;
    m_lastTypedEnd = -1;
    m_step = Step::Single;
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
    const QString now = *m_text;
    const qsizetype position = m_undoPosition;
    setText(restore);
    // The cursor stays where the change was, not at the start of the notes.
    QTextCursor cursor = textCursor();
    cursor.setPosition(documentPosition(std::min(position, m_text->size())));
    setTextCursor(cursor);
    // Undoing again brings the undone change back.
    m_undoText = now;
    m_undoPosition = position;
    m_hasUndo = true;
}

qsizetype NotesEdit::notesPosition(int documentPosition) const
{
    return m_layout->notesPosition(documentPosition);
}

int NotesEdit::documentPosition(qsizetype notesPosition) const
{
    return m_layout->documentPosition(notesPosition);
}

void NotesEdit::onContentsChange(int position, int removed, int added)
{
    if (m_internal)
        return;
    const int length = document()->characterCount() - 1;
    // Qt counts the document's closing paragraph separator on both sides of some changes.
    if (position + added > length) {
        const int excess = position + added - length;
        added -= excess;
        removed -= excess;
    }
    if (position < 0 || removed < 0 || added < 0) {
        m_needsRebuild = true;
        scheduleTidy();
        return;
    }
    QString inserted;
    if (added > 0) {
        QTextCursor range(document());
        range.setPosition(position);
        range.setPosition(position + added, QTextCursor::KeepAnchor);
        // Raw text: a non-breaking space stays one, and each block break comes as U+2029.
        inserted = range.selectedText();
    }
    if (removed > 0 && added > 0) {
        // Qt may report more than what changed: a block whose layout formats change (an input
        // method's composition) counts whole. The unchanged ends are found by comparing, so that
        // the view's own breaks in them stay its own.
        qsizetype same = 0;
        while (same < removed && same < added &&
               m_layout->shownCharacterAt(*m_text, position + int(same)) == inserted[same])
            ++same;
        qsizetype sameEnd = 0;
        while (sameEnd < removed - same && sameEnd < added - same &&
               m_layout->shownCharacterAt(*m_text, position + removed - 1 - int(sameEnd)) ==
                   inserted[added - 1 - sameEnd])
            ++sameEnd;
        inserted = inserted.mid(same, added - same - sameEnd);
        position += int(same);
        removed -= int(same + sameEnd);
        added -= int(same + sameEnd);
        if (removed == 0 && added == 0)
            return;
    }
    inserted.replace(ParagraphSeparator, u'\n');
    const qsizetype at = notesPosition(position);
    const qsizetype softRemoved = m_layout->documentChanged(position, removed, added);

    const qsizetype gone = removed - softRemoved;
    if (gone == 0 && inserted.isEmpty()) {
        // Only a break of the view's own went: the notes are as they were.
        ++m_formChanges;
        markDirty(at, 0, 0);
    } else {
        noteChange(at, gone, inserted);
        if (std::any_of(inserted.cbegin(), inserted.cend(), [](QChar c) { return !cp1250CanHold(c); }))
            m_unheld = true;
    }
    if (m_text->size() + m_layout->breakCount() != length)
        m_needsRebuild = true;
    scheduleTidy();
}

void NotesEdit::noteChange(qsizetype at, qsizetype removed, const QString& inserted)
{
    // Typing that continues where the last typing ended stays one undo step.
    const bool continues = m_step == Step::Single && removed == 0 && !inserted.isEmpty() && at == m_lastTypedEnd;
    if (m_step != Step::Joined && !continues) {
        m_undoText = *m_text;
        m_undoPosition = at;
        m_hasUndo = true;
    }
    if (m_step == Step::Begin)
        m_step = Step::Joined;
    m_lastTypedEnd = removed == 0 ? at + inserted.size() : -1;
    m_text->replace(at, removed, inserted);
    m_crlfValid = false;
    ++m_revision;
    markDirty(at, removed, inserted.size());
    emit notesChanged();
}

void NotesEdit::markDirty(qsizetype at, qsizetype removed, qsizetype added)
{
    if (m_dirtyFrom < 0) {
        m_dirtyFrom = at;
        m_dirtyTo = at + added;
        return;
    }
    auto moved = [&](qsizetype x) { return x >= at + removed ? x + added - removed : std::min(x, at + added); };
    m_dirtyFrom = std::min(moved(m_dirtyFrom), at);
    m_dirtyTo = std::max(moved(m_dirtyTo), at + added);
}

void NotesEdit::scheduleTidy()
{
    // Edits made through our own handlers are tidied at their end; this catches any other way.
    if (m_tidyQueued)
        return;
    m_tidyQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_tidyQueued = false;
            tidyAfterEdit();
        },
        Qt::QueuedConnection);
}

void NotesEdit::tidyAfterEdit()
{
    if (m_internal || m_tidying || m_step != Step::Single)
        return;
    m_tidying = true;
    QString dropped;
    if (m_needsRebuild) {
        m_needsRebuild = false;
        rebuild(true);
    }
    if (m_unheld && m_dirtyFrom >= 0)
        dropped = removeUnheld(m_dirtyFrom, m_dirtyTo);
    m_unheld = false;
    if (m_dirtyFrom >= 0 && !m_preediting) {
        const qsizetype from = m_dirtyFrom;
        const qsizetype to = m_dirtyTo;
        m_dirtyFrom = m_dirtyTo = -1;
        rebreak(from, to);
    }
    m_tidying = false;
    if (!dropped.isEmpty())
        emit charactersDropped(dropped);
}

// Characters Windows-1250 cannot hold that came in some way the filter does not see are taken
// out again, as part of the change that brought them.
QString NotesEdit::removeUnheld(qsizetype from, qsizetype to)
{
    from = std::clamp<qsizetype>(from, 0, m_text->size());
    to = std::clamp<qsizetype>(to, from, m_text->size());
    const QString dropped = KeepStorable(QStringView(*m_text).mid(from, to - from)).dropped;
    if (dropped.isEmpty())
        return dropped;
    m_step = Step::Joined;
    for (qsizetype i = to - 1; i >= from; --i) {
        if (cp1250CanHold(m_text->at(i)))
            continue;
        qsizetype j = i;
        while (j > from && !cp1250CanHold(m_text->at(j - 1)))
            --j;
        QTextCursor cursor(document());
        cursor.setPosition(documentPosition(j));
        cursor.setPosition(documentPosition(i + 1), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        i = j;
    }
    m_step = Step::Single;
    m_lastTypedEnd = -1;
    return dropped;
}

void NotesEdit::rebreak(qsizetype from, qsizetype to)
{
    m_layout->setWidth(wrapWidth(), tabStopDistance());
    ++m_internal;
    m_layout->relay(*m_text, from, to, document());
    --m_internal;
}

void NotesEdit::insertNotesText(int position, const QString& text)
{
    if (text.isEmpty())
        return;
    const qsizetype at = notesPosition(position);
    ++m_internal;
    QTextCursor cursor(document());
    cursor.setPosition(position);
    cursor.insertText(m_layout->provisional(position, text));
    --m_internal;
    noteChange(at, 0, text);
}

QString NotesEdit::insertMime(const QMimeData* source)
{
    if (!source || !source->hasText())
        return QString();
    const StorableText kept = KeepStorable(source->text());
    const QString text = WithNewlines(kept.text);
    QTextCursor cursor = textCursor();
    if (!text.isEmpty() || kept.dropped.isEmpty()) {
        if (cursor.hasSelection())
            cursor.removeSelectedText();
        insertNotesText(cursor.position(), text);
    }
    return kept.dropped;
}

void NotesEdit::insertFromMimeData(const QMimeData* source)
{
    // A paste over a selection is one undo step.
    m_step = Step::Begin;
    const QString dropped = insertMime(source);
    m_step = Step::Single;
    m_lastTypedEnd = -1;
    tidyAfterEdit();
    if (!dropped.isEmpty())
        emit charactersDropped(dropped);
}

QMimeData* NotesEdit::createMimeDataFromSelection() const
{
    // The notes' own characters, a non-breaking space as one, and none of the view's own breaks.
    const QTextCursor cursor = textCursor();
    const qsizetype from = notesPosition(cursor.selectionStart());
    const qsizetype to = notesPosition(cursor.selectionEnd());
    auto* data = new QMimeData;
    data->setText(m_text->mid(from, to - from));
    return data;
}

void NotesEdit::dropEvent(QDropEvent* event)
{
    // Qt moves text within the notes as one change reaching over both places, which would hide
    // where the view's own breaks went. So the drop is done here: a removal, then an insertion,
    // as one undo step.
    QDragLeaveEvent leave;
    QPlainTextEdit::dragLeaveEvent(&leave); // takes the drop caret away
    if (isReadOnly() || !event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    const QTextCursor insertion = cursorForPosition(event->position().toPoint());
    QTextCursor selection = textCursor();
    const bool move =
        event->dropAction() == Qt::MoveAction && (event->source() == this || event->source() == viewport());
    if (move && selection.hasSelection() && insertion.position() >= selection.selectionStart() &&
        insertion.position() <= selection.selectionEnd()) {
        // Dropped onto itself: nothing moves.
        event->acceptProposedAction();
        return;
    }
    m_step = Step::Begin;
    if (move)
        selection.removeSelectedText();
    setTextCursor(insertion);
    const QString dropped = insertMime(event->mimeData());
    m_step = Step::Single;
    m_lastTypedEnd = -1;
    tidyAfterEdit();
    ensureCursorVisible();
    event->setDropAction(move ? Qt::MoveAction : event->dropAction());
    event->accept();
    if (!dropped.isEmpty())
        emit charactersDropped(dropped);
}

void NotesEdit::keyPressEvent(QKeyEvent* event)
{
    // A selection of nothing but a break of the view's own selects nothing of the notes. Enter
    // typed over it would leave a line break where that break was, which only the selection
    // going first tells apart from the break itself.
    QTextCursor selection = textCursor();
    if (selection.hasSelection() &&
        notesPosition(selection.selectionStart()) == notesPosition(selection.selectionEnd())) {
        selection.clearSelection();
        setTextCursor(selection);
    }
    const QString typed = event->text();
    if (!typed.isEmpty() && !isReadOnly()) {
        const StorableText kept = KeepStorable(typed);
        if (!kept.dropped.isEmpty()) {
            if (!kept.text.isEmpty())
                insertPlainText(kept.text);
            tidyAfterEdit();
            emit charactersDropped(kept.dropped);
            return;
        }
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && (event->modifiers() & Qt::ShiftModifier)) {
        // Qt makes Shift+Enter a line separator, which the notes cannot store: it is a line break.
        QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier, event->text());
        QPlainTextEdit::keyPressEvent(&plain);
        tidyAfterEdit();
        return;
    }
    const bool step = stepsOverCharacters(event);
    const int before = textCursor().position();
    const qsizetype notesBefore = notesPosition(before);
    const quint64 revision = m_revision;
    const quint64 formChanges = m_formChanges;
    QPlainTextEdit::keyPressEvent(event);
    // A step that crossed or removed only a break of the view's own is taken once more, so that
    // every press moves over, or removes, a character of the notes.
    const int after = textCursor().position();
    if (step && m_revision == revision && notesPosition(after) == notesBefore &&
        (after != before || m_formChanges != formChanges))
        QPlainTextEdit::keyPressEvent(event);
    tidyAfterEdit();
}

void NotesEdit::inputMethodEvent(QInputMethodEvent* event)
{
    m_preediting = !event->preeditString().isEmpty();
    const bool replaces = !event->commitString().isEmpty() || event->replacementLength() > 0;
    QTextCursor cursor = textCursor();
    const bool joined = replaces && !isReadOnly() && cursor.hasSelection() && event->replacementStart() != 0;
    if (joined) {
        // Qt removes the selection and replaces text beside it as one change; here they are two,
        // one undo step.
        m_step = Step::Begin;
        cursor.removeSelectedText();
    }
    const StorableText kept = KeepStorable(event->commitString());
    if (kept.dropped.isEmpty()) {
        QPlainTextEdit::inputMethodEvent(event);
    } else {
        QInputMethodEvent filtered(event->preeditString(), event->attributes());
        filtered.setCommitString(kept.text, event->replacementStart(), event->replacementLength());
        QPlainTextEdit::inputMethodEvent(&filtered);
    }
    if (joined) {
        m_step = Step::Single;
        m_lastTypedEnd = -1;
    }
    tidyAfterEdit();
    if (!kept.dropped.isEmpty())
        emit charactersDropped(kept.dropped);
}

void NotesEdit::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    rebuildWhenWidthChanged();
}

void NotesEdit::changeEvent(QEvent* event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        useUnkernedFont();
        if (NotesLayout::hasLongParagraph(*m_text))
            rebuild(true);
    }
}

void NotesEdit::rebuildWhenWidthChanged()
{
    const qreal width = wrapWidth();
    if (std::abs(width - m_wrapWidth) < 0.5)
        return;
    if (NotesLayout::hasLongParagraph(*m_text))
        rebuild(true);
    else
        m_wrapWidth = width;
}

qreal NotesEdit::wrapWidth() const
{
    // Until the first showing lays the viewport out, it will take what the frame leaves beside
    // the scroll bar, which is always shown.
    const int viewportWidth = testAttribute(Qt::WA_PendingResizeEvent)
                                  ? contentsRect().width() - verticalScrollBar()->sizeHint().width()
                                  : viewport()->width();
    return viewportWidth - 2 * document()->documentMargin() - EdgeSlack;
}

// Without kerning a line is as wide as its characters' advances, so the lines the view breaks
// itself are exactly Qt's lines (and a Windows memo does not kern either).
void NotesEdit::useUnkernedFont()
{
    QFont unkerned = font();
    unkerned.setKerning(false);
    document()->setDefaultFont(unkerned);
    m_layout->setFont(unkerned);
}

void NotesEdit::rebuild(bool keepCursor)
{
    qsizetype anchor = 0;
    qsizetype position = 0;
    if (keepCursor) {
        const QTextCursor cursor = textCursor();
        anchor = std::min(notesPosition(cursor.anchor()), m_text->size());
        position = std::min(notesPosition(cursor.position()), m_text->size());
    }
    const qreal width = wrapWidth();
    m_layout->setWidth(width, tabStopDistance());
    const QString shown = m_layout->lay(*m_text);
    ++m_internal;
    setPlainText(shown);
    --m_internal;
    m_wrapWidth = width;
    m_dirtyFrom = m_dirtyTo = -1;
    m_unheld = false;
    if (keepCursor) {
        QTextCursor cursor = textCursor();
        cursor.setPosition(documentPosition(anchor));
        cursor.setPosition(documentPosition(position), QTextCursor::KeepAnchor);
        setTextCursor(cursor);
    }
}

#include "editor/NotesEdit.h"

#include "app/Codec.h"

#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace {

// A paragraph up to this many characters is left to Qt's own wrapping: laying it out, also at
// every keystroke, stays cheap even when it has no break opportunity at all.
constexpr qsizetype LongParagraph = 400;
// The lines of a longer paragraph are grouped into blocks of about this many characters: a
// keystroke makes Qt lay out the block typed in, not the paragraph.
constexpr qsizetype BlockChars = 256;
// After an edit the lines are laid anew until they meet the old ones again. In a run without a
// break opportunity they may never meet: this many lines past the edit, the old lines are taken
// as they are, and the one line between them is short.
constexpr int CascadeLines = 48;
// How far back from a change its paragraph's start is looked for.
constexpr qsizetype SearchBack = 8192;
// Pasted text goes in as blocks of at most this many characters until its lines are laid.
constexpr qsizetype ProvisionalChars = 256;
// Our lines end a pixel short of Qt's edge, so that rounding never makes Qt wrap one again.
constexpr qreal EdgeSlack = 1.0;

constexpr QChar LineSeparator = QChar::LineSeparator;
constexpr QChar ParagraphSeparator = QChar::ParagraphSeparator;

// Breakable white space, as Qt's wrapping takes it: it may hang past the edge, a line never
// breaks just before it, and one may always break after it. (A non-breaking space is none, and
// only one tab hangs.)
bool hangs(QChar c)
{
    return c == u' ' || c == u'\v' || c == u'\f';
}

// Every line break as "\n", as the document and the notes hold them.
QString withNewlines(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text.replace(ParagraphSeparator, u'\n');
    return text;
}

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

struct NotesEdit::Break {
    qsizetype position; // in the notes: the line after the break starts there
    bool blockEnd;      // a block separator rather than a line separator
};

// The advance of each character in the notes' font, looked up once.
class NotesEdit::CharWidths {
public:
    explicit CharWidths(const QFont& font) : m_metrics(font), m_cache(0x10000, -1.0f) {}

    qreal of(QChar c)
    {
        float& width = m_cache[c.unicode()];
        if (width < 0)
            width = float(m_metrics.horizontalAdvance(c));
        return width;
    }

private:
    QFontMetricsF m_metrics;
    std::vector<float> m_cache;
};

// Where the lines of a paragraph begin, as Qt wraps: a line ends at its last break opportunity
// that fits, spaces hang past the edge, and a word longer than the line breaks at the edge.
class NotesEdit::LineBreaker {
public:
    LineBreaker(QStringView text, CharWidths& widths, qreal width, qreal tabStop)
        : m_text(text), m_widths(widths), m_width(width), m_tabStop(tabStop > 0 ? tabStop : 80)
    {
    }

    // The start of the line after the one that starts at `start`; when that line is its
    // paragraph's last, the paragraph's end: the line break ending it or the end of the text.
    qsizetype next(qsizetype start)
    {
        const qsizetype n = m_text.size();
        m_endsItself = false;
        qreal x = 0;
        qsizetype i = start;
        for (; i < n && m_text[i] != u'\n'; ++i) {
            const QChar c = m_text[i];
            const bool tab = c == u'\t';
            const qreal w = tab ? m_tabStop - std::fmod(x, m_tabStop) : m_widths.of(c);
            if (x + w > m_width && i > start) {
                // A tab that does not fit hangs past the edge, and the line ends after it.
                if (tab) {
                    m_endsItself = true;
                    return i + 1;
                }
                if (!hangs(c))
                    break;
                // Qt lets a whole run of spaces hang, however long; a run longer than a line
                // breaks here, as a word does, or the paragraph would be one line again.
                if (x + w > 2 * m_width) {
                    m_endsItself = true;
                    return i;
                }
            }
            x += w;
        }
        if (i >= n || m_text[i] == u'\n')
            return i;
        const qsizetype opportunity = lastOpportunity(start, i);
        return opportunity > start ? opportunity : i;
    }

    // Whether Qt ends the line just found by itself, as it does after a tab that does not fit
    // and after spaces wider than the line: then only a block end may follow it, since a line
    // separator there would make a line of its own.
    bool endsItself() const { return m_endsItself; }

private:
    // The last place in (start, end] where a line may begin, or `start` when there is none:
    // where the rules of line breaking allow it, and after white space, as Qt's wrapping does.
    qsizetype lastOpportunity(qsizetype start, qsizetype end)
    {
        qsizetype afterSpace = end;
        while (afterSpace > start && !(hangs(m_text[afterSpace - 1]) && !hangs(m_text[afterSpace])))
            --afterSpace;
        ensureWindow(start, end);
        const auto it = std::upper_bound(m_opportunities.begin(), m_opportunities.end(), end);
        if (it == m_opportunities.begin())
            return afterSpace;
        return std::max(afterSpace, *(it - 1));
    }

    // The break opportunities are found for a window of the paragraph at a time, with a little
    // context on both sides, since some rules look past the neighbouring character.
    void ensureWindow(qsizetype start, qsizetype end)
    {
        constexpr qsizetype Context = 16;
        constexpr qsizetype WindowChars = 2048;
        const qsizetype n = m_text.size();
        if (m_windowEnd > 0 && (m_windowStart == 0 || m_windowStart + Context <= start) &&
            (m_windowEnd == n || end + Context <= m_windowEnd))
            return;
        m_windowStart = std::max<qsizetype>(0, start - Context);
        m_windowEnd = std::min(n, std::max(end + Context, m_windowStart + WindowChars));
        m_opportunities.clear();
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, m_text.mid(m_windowStart, m_windowEnd - m_windowStart));
        for (qsizetype p = finder.toNextBoundary(); p >= 0; p = finder.toNextBoundary()) {
            const qsizetype at = m_windowStart + p;
            // The window's own end is no opportunity unless it is the paragraph's.
            if (at == m_windowEnd && m_windowEnd < n)
                continue;
            m_opportunities.push_back(at);
        }
    }

    QStringView m_text;
    CharWidths& m_widths;
    qreal m_width;
    qreal m_tabStop;
    bool m_endsItself = false;
    qsizetype m_windowStart = 0;
    qsizetype m_windowEnd = 0;
    std::vector<qsizetype> m_opportunities;
};

NotesEdit::NotesEdit(QWidget* parent) : QPlainTextEdit(parent)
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
        m_crlf = m_text;
        m_crlf.replace(u'\n', QStringLiteral("\r\n"));
        m_crlfValid = true;
    }
    return m_crlf;
}

void NotesEdit::setText(const QString& crlfText)
{
    m_text = withNewlines(crlfText);
    m_crlfValid = false;
    ++m_revision;
    m_preediting = false;
    rebuild(false);
    m_hasUndo = false;
    m_lastTypedEnd = -1;
    m_step = Step::Single;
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
    const QString now = m_text;
    const qsizetype position = m_undoPosition;
    setText(restore);
    // The cursor stays where the change was, not at the start of the notes.
    QTextCursor cursor = textCursor();
    cursor.setPosition(documentPosition(std::min(position, m_text.size())));
    setTextCursor(cursor);
    // Undoing again brings the undone change back.
    m_undoText = now;
    m_undoPosition = position;
    m_hasUndo = true;
}

qsizetype NotesEdit::notesPosition(int documentPosition) const
{
    return documentPosition - softAt(documentPosition);
}

int NotesEdit::documentPosition(qsizetype notesPosition) const
{
    // The soft breaks at or before the place: their notes positions never decrease.
    qsizetype low = 0;
    qsizetype high = qsizetype(m_soft.size());
    while (low < high) {
        const qsizetype mid = (low + high) / 2;
        if (softNotesPosition(mid) <= notesPosition)
            low = mid + 1;
        else
            high = mid;
    }
    return int(notesPosition + low);
}

qsizetype NotesEdit::softNotesPosition(qsizetype index) const
{
    return m_soft[size_t(index)].position - index;
}

bool NotesEdit::softIsBlockEnd(qsizetype index) const
{
    return m_soft[size_t(index)].blockEnd;
}

qsizetype NotesEdit::softAt(int documentPosition) const
{
    return std::lower_bound(m_soft.begin(), m_soft.end(), documentPosition,
                            [](const Soft& soft, int position) { return soft.position < position; }) -
           m_soft.begin();
}

QChar NotesEdit::oldCharacterAt(int documentPosition) const
{
    const qsizetype index = softAt(documentPosition);
    if (index < qsizetype(m_soft.size()) && m_soft[size_t(index)].position == documentPosition)
        return m_soft[size_t(index)].blockEnd ? ParagraphSeparator : LineSeparator;
    const QChar c = m_text[documentPosition - index];
    return c == u'\n' ? ParagraphSeparator : c;
}

std::pair<qsizetype, qsizetype> NotesEdit::softBetween(qsizetype from, qsizetype to) const
{
    auto firstAbove = [this](qsizetype limit, bool inclusive) {
        qsizetype low = 0;
        qsizetype high = qsizetype(m_soft.size());
        while (low < high) {
            const qsizetype mid = (low + high) / 2;
            const qsizetype at = softNotesPosition(mid);
            if (at < limit || (inclusive && at == limit))
                low = mid + 1;
            else
                high = mid;
        }
        return low;
    };
    return {firstAbove(from, false), firstAbove(to, true)};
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
        scheduleSettle();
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
        while (same < removed && same < added && oldCharacterAt(position + int(same)) == inserted[same])
            ++same;
        qsizetype sameEnd = 0;
        while (sameEnd < removed - same && sameEnd < added - same &&
               oldCharacterAt(position + removed - 1 - int(sameEnd)) == inserted[added - 1 - sameEnd])
            ++sameEnd;
        inserted = inserted.mid(same, added - same - sameEnd);
        position += int(same);
        removed -= int(same + sameEnd);
        added -= int(same + sameEnd);
        if (removed == 0 && added == 0)
            return;
    }
    inserted.replace(ParagraphSeparator, u'\n');
    const qsizetype first = softAt(position);
    const qsizetype last = softAt(position + removed);
    const qsizetype softRemoved = last - first;
    const qsizetype at = position - first;
    for (auto it = m_soft.erase(m_soft.begin() + first, m_soft.begin() + last); it != m_soft.end(); ++it)
        it->position += added - removed;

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
    if (m_text.size() + qsizetype(m_soft.size()) != length)
        m_needsRebuild = true;
    scheduleSettle();
}

void NotesEdit::noteChange(qsizetype at, qsizetype removed, const QString& inserted)
{
    // Typing that continues where the last typing ended stays one undo step.
    const bool continues = m_step == Step::Single && removed == 0 && !inserted.isEmpty() && at == m_lastTypedEnd;
    if (m_step != Step::Joined && !continues) {
        m_undoText = m_text;
        m_undoPosition = at;
        m_hasUndo = true;
    }
    if (m_step == Step::Begin)
        m_step = Step::Joined;
    m_lastTypedEnd = removed == 0 ? at + inserted.size() : -1;
    m_text.replace(at, removed, inserted);
    m_crlfValid = false;
    ++m_revision;
    markDirty(at, removed, inserted.size());
    emit textChanged2();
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

void NotesEdit::scheduleSettle()
{
    // Edits made through our own handlers settle at their end; this catches any other way.
    if (m_settleQueued)
        return;
    m_settleQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_settleQueued = false;
            settle();
        },
        Qt::QueuedConnection);
}

void NotesEdit::settle()
{
    if (m_internal || m_settling || m_step != Step::Single)
        return;
    m_settling = true;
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
    m_settling = false;
    if (!dropped.isEmpty())
        emit charactersDropped(dropped);
}

// Characters Windows-1250 cannot hold that came in some way the filter does not see are taken
// out again, as part of the change that brought them.
QString NotesEdit::removeUnheld(qsizetype from, qsizetype to)
{
    from = std::clamp<qsizetype>(from, 0, m_text.size());
    to = std::clamp<qsizetype>(to, from, m_text.size());
    const QString dropped = KeepStorable(QStringView(m_text).mid(from, to - from)).dropped;
    if (dropped.isEmpty())
        return dropped;
    m_step = Step::Joined;
    for (qsizetype i = to - 1; i >= from; --i) {
        if (cp1250CanHold(m_text[i]))
            continue;
        qsizetype j = i;
        while (j > from && !cp1250CanHold(m_text[j - 1]))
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
    from = std::clamp<qsizetype>(from, 0, m_text.size());
    to = std::clamp<qsizetype>(to, from, m_text.size());
    // The start of the paragraph the change begins in is looked for only as far back as it
    // matters: a paragraph longer than that is long whatever its length.
    const qsizetype reach = std::max<qsizetype>(0, from - SearchBack);
    qsizetype start = from;
    while (start > reach && m_text[start - 1] != u'\n')
        --start;
    bool startKnown = start == 0 || m_text[start - 1] == u'\n';
    qsizetype at = from;
    for (;;) {
        qsizetype lineBreak = at;
        while (lineBreak < to && m_text[lineBreak] != u'\n')
            ++lineBreak;
        rebreakParagraph(start, startKnown, at, lineBreak);
        if (lineBreak >= to)
            break;
        start = at = lineBreak + 1;
        startKnown = true;
    }
}

// `start` is where the paragraph begins when `startKnown`, and otherwise a place in it far enough
// back that the lines around the change begin after it.
void NotesEdit::rebreakParagraph(qsizetype start, bool startKnown, qsizetype dirtyStart, qsizetype dirtyEnd)
{
    const qsizetype n = m_text.size();
    if (startKnown) {
        // A short paragraph is Qt's to wrap: it holds no break of ours.
        qsizetype end = dirtyEnd;
        while (end < n && end - start <= LongParagraph && m_text[end] != u'\n')
            ++end;
        if (end - start <= LongParagraph) {
            const auto [first, stop] = softBetween(start, end);
            if (first < stop)
                applyBreaks(first, stop, {});
            return;
        }
    }
    // From two lines before the line the change begins in: a line may take up what a change
    // after it freed.
    qsizetype first = softBetween(dirtyStart, dirtyStart).second; // the first break after it
    int back = 0;
    while (first > 0 && back < 3 && softNotesPosition(first - 1) >= start) {
        --first;
        ++back;
    }
    qsizetype lineStart = start;
    if (back == 3) {
        lineStart = softNotesPosition(first);
        ++first;
    } else if (!startKnown) {
        // Lines longer than the search reached: the paragraph's start is needed after all.
        while (start > 0 && m_text[start - 1] != u'\n')
            --start;
        rebreakParagraph(start, true, dirtyStart, dirtyEnd);
        return;
    }
    // The block the first line is in began after the last block end before it.
    qsizetype blockStart = startKnown ? start : lineStart;
    for (qsizetype j = first - 1; j >= 0 && softNotesPosition(j) >= start; --j) {
        if (softIsBlockEnd(j)) {
            blockStart = softNotesPosition(j);
            break;
        }
        if (!startKnown)
            blockStart = softNotesPosition(j);
    }
    qsizetype inBlock = lineStart - blockStart;

    LineBreaker breaker(QStringView(m_text), widths(), wrapWidth(), tabStopDistance());
    std::vector<Break> fresh;
    const qsizetype softCount = qsizetype(m_soft.size());
    qsizetype stop = -1;
    qsizetype position = lineStart;
    qsizetype old = first;
    int past = 0;
    for (;;) {
        const qsizetype next = breaker.next(position);
        if (next == n || m_text[next] == u'\n') {
            // The paragraph's last line: every old break up to its end goes.
            stop = softBetween(next, next).second;
            break;
        }
        inBlock += next - position;
        const bool blockEnd = inBlock >= BlockChars || breaker.endsItself();
        if (blockEnd)
            inBlock = 0;
        while (old < softCount && softNotesPosition(old) < next)
            ++old;
        if (next >= dirtyEnd && old < softCount) {
            const qsizetype oldAt = softNotesPosition(old);
            if (oldAt == next) {
                // The lines meet the old ones: the rest stay. A block end they lack is added.
                if (blockEnd && !softIsBlockEnd(old)) {
                    fresh.push_back({next, true});
                    stop = old + 1;
                } else {
                    stop = old;
                }
                break;
            }
            // Far enough past the change, an old line untouched by it is cut where the new lines
            // reach it: the rest of it fits.
            if (++past > CascadeLines && old > first && softNotesPosition(old - 1) >= dirtyEnd &&
                QStringView(m_text).mid(next, oldAt - next).indexOf(u'\n') < 0) {
                fresh.push_back({next, blockEnd});
                stop = old;
                break;
            }
        }
        fresh.push_back({next, blockEnd});
        position = next;
    }
    applyBreaks(first, stop, fresh);
}

void NotesEdit::applyBreaks(qsizetype first, qsizetype stop, const std::vector<Break>& fresh)
{
    const qsizetype count = qsizetype(fresh.size());
    if (stop - first == count) {
        bool same = true;
        for (qsizetype k = 0; k < count && same; ++k)
            same = softNotesPosition(first + k) == fresh[size_t(k)].position &&
                   softIsBlockEnd(first + k) == fresh[size_t(k)].blockEnd;
        if (same)
            return;
    }
    auto putBreak = [](QTextCursor& cursor, bool blockEnd) {
        if (blockEnd)
            cursor.insertBlock();
        else
            cursor.insertText(QString(LineSeparator));
    };
    // From the end backwards, so that every position before the one changed stays as it was.
    // Cursors in the document, the user's among them, keep their place in the text.
    ++m_internal;
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    qsizetype i = stop - 1;
    qsizetype j = count - 1;
    while (i >= first || j >= 0) {
        const qsizetype oldAt = i >= first ? softNotesPosition(i) : -1;
        const qsizetype newAt = j >= 0 ? fresh[size_t(j)].position : -1;
        if (oldAt >= 0 && oldAt == newAt) {
            if (softIsBlockEnd(i) != fresh[size_t(j)].blockEnd) {
                cursor.setPosition(m_soft[size_t(i)].position);
                cursor.setPosition(m_soft[size_t(i)].position + 1, QTextCursor::KeepAnchor);
                putBreak(cursor, fresh[size_t(j)].blockEnd);
            }
            --i;
            --j;
        } else if (oldAt > newAt) {
            cursor.setPosition(m_soft[size_t(i)].position);
            cursor.deleteChar();
            --i;
        } else {
            cursor.setPosition(int(newAt + i + 1));
            putBreak(cursor, fresh[size_t(j)].blockEnd);
            --j;
        }
    }
    cursor.endEditBlock();
    --m_internal;

    std::vector<Soft> positions;
    positions.reserve(fresh.size());
    for (qsizetype k = 0; k < count; ++k)
        positions.push_back({int(fresh[size_t(k)].position + first + k), fresh[size_t(k)].blockEnd});
    const int delta = int(count - (stop - first));
    for (auto it = m_soft.begin() + stop; it != m_soft.end(); ++it)
        it->position += delta;
    m_soft.erase(m_soft.begin() + first, m_soft.begin() + stop);
    m_soft.insert(m_soft.begin() + first, positions.begin(), positions.end());
}

void NotesEdit::insertNotesText(int position, const QString& text)
{
    if (text.isEmpty())
        return;
    // Long runs go in as short blocks, so that Qt never lays a long run out in one piece; settling
    // then gives them their lines.
    QString shown;
    shown.reserve(text.size() + text.size() / ProvisionalChars + 1);
    std::vector<Soft> added;
    qsizetype run = 0;
    for (const QChar c : text) {
        if (c == u'\n') {
            run = 0;
        } else if (run == ProvisionalChars) {
            added.push_back({position + int(shown.size()), true});
            shown.append(u'\n');
            run = 1;
        } else {
            ++run;
        }
        shown.append(c);
    }
    const qsizetype at = notesPosition(position);
    ++m_internal;
    QTextCursor cursor(document());
    cursor.setPosition(position);
    cursor.insertText(shown);
    --m_internal;
    const qsizetype index = softAt(position);
    for (auto it = m_soft.begin() + index; it != m_soft.end(); ++it)
        it->position += int(shown.size());
    m_soft.insert(m_soft.begin() + index, added.begin(), added.end());
    noteChange(at, 0, text);
}

QString NotesEdit::insertMime(const QMimeData* source)
{
    if (!source || !source->hasText())
        return QString();
    const StorableText kept = KeepStorable(source->text());
    const QString text = withNewlines(kept.text);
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
    settle();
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
    data->setText(m_text.mid(from, to - from));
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
    settle();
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
            settle();
            emit charactersDropped(kept.dropped);
            return;
        }
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && (event->modifiers() & Qt::ShiftModifier)) {
        // Qt makes Shift+Enter a line separator, which the notes cannot store: it is a line break.
        QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier, event->text());
        QPlainTextEdit::keyPressEvent(&plain);
        settle();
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
    settle();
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
    settle();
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
        m_widths.reset();
        if (hasLongParagraph())
            rebuild(true);
    }
}

void NotesEdit::rebuildWhenWidthChanged()
{
    const qreal width = wrapWidth();
    if (std::abs(width - m_wrapWidth) < 0.5)
        return;
    if (hasLongParagraph())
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
}

NotesEdit::CharWidths& NotesEdit::widths()
{
    if (!m_widths)
        m_widths = std::make_unique<CharWidths>(document()->defaultFont());
    return *m_widths;
}

bool NotesEdit::hasLongParagraph() const
{
    qsizetype start = 0;
    for (;;) {
        qsizetype end = m_text.indexOf(u'\n', start);
        if (end < 0)
            end = m_text.size();
        if (end - start > LongParagraph)
            return true;
        if (end >= m_text.size())
            return false;
        start = end + 1;
    }
}

void NotesEdit::rebuild(bool keepCursor)
{
    qsizetype anchor = 0;
    qsizetype position = 0;
    if (keepCursor) {
        const QTextCursor cursor = textCursor();
        anchor = std::min(notesPosition(cursor.anchor()), m_text.size());
        position = std::min(notesPosition(cursor.position()), m_text.size());
    }
    const qreal width = wrapWidth();
    QString shown;
    std::vector<Soft> soft;
    if (hasLongParagraph()) {
        shown.reserve(m_text.size() + m_text.size() / 16);
        qsizetype start = 0;
        for (;;) {
            qsizetype end = m_text.indexOf(u'\n', start);
            if (end < 0)
                end = m_text.size();
            const QStringView paragraph = QStringView(m_text).mid(start, end - start);
            if (paragraph.size() > LongParagraph) {
                LineBreaker breaker(paragraph, widths(), width, tabStopDistance());
                qsizetype at = 0;
                qsizetype inBlock = 0;
                for (;;) {
                    const qsizetype next = breaker.next(at);
                    shown.append(paragraph.mid(at, next - at));
                    if (next >= paragraph.size())
                        break;
                    inBlock += next - at;
                    const bool blockEnd = inBlock >= BlockChars || breaker.endsItself();
                    if (blockEnd)
                        inBlock = 0;
                    soft.push_back({int(shown.size()), blockEnd});
                    shown.append(blockEnd ? QChar(u'\n') : LineSeparator);
                    at = next;
                }
            } else {
                shown.append(paragraph);
            }
            if (end >= m_text.size())
                break;
            shown.append(u'\n');
            start = end + 1;
        }
    } else {
        shown = m_text;
    }
    ++m_internal;
    setPlainText(shown);
    --m_internal;
    m_soft = std::move(soft);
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

#include "editor/NotesLayout.h"

#include <QFontMetricsF>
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

constexpr QChar LineSeparator = QChar::LineSeparator;
constexpr QChar ParagraphSeparator = QChar::ParagraphSeparator;

// Breakable white space, as Qt's wrapping takes it: it may hang past the edge, a line never
// breaks just before it, and one may always break after it. (A non-breaking space is none, and
// only one tab hangs.)
bool hangs(QChar c)
{
    return c == u' ' || c == u'\v' || c == u'\f';
}

} // namespace

struct NotesLayout::Break {
    qsizetype position; // in the notes: the line after the break starts there
    bool blockEnd;      // a block separator rather than a line separator
};

// The advance of each character in the notes' font, and how far its glyph reaches past it, each
// looked up once.
class NotesLayout::CharWidths {
public:
    explicit CharWidths(const QFont& font) : m_metrics(font), m_cache(0x10000, -1.0f), m_overhangs(0x10000, -1.0f) {}

    qreal of(QChar c)
    {
        float& width = m_cache[c.unicode()];
        if (width < 0)
            width = float(m_metrics.horizontalAdvance(c));
        return width;
    }

    // The glyph's negative right bearing, as a width; 0 for a glyph within its advance.
    qreal overhang(QChar c)
    {
        float& reach = m_overhangs[c.unicode()];
        if (reach < 0)
            reach = float(std::max<qreal>(0, -m_metrics.rightBearing(c)));
        return reach;
    }

private:
    QFontMetricsF m_metrics;
    std::vector<float> m_cache;
    std::vector<float> m_overhangs;
};

// Where the lines of a paragraph begin, as Qt wraps: a line ends at its last break opportunity
// that fits, spaces hang past the edge, and a word longer than the line breaks at the edge.
class NotesLayout::LineBreaker {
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
        m_afterTab = false;
        qreal x = 0;
        qsizetype i = start;
        for (; i < n && m_text[i] != u'\n'; ++i) {
            const QChar c = m_text[i];
            const bool tab = c == u'\t';
            const qreal w = tab ? m_tabStop - std::fmod(x, m_tabStop) : m_widths.of(c);
            // Qt ends a line with a glyph only where its ink fits too: a glyph may reach past its
            // advance (a negative right bearing), as slanted letters and some upright ones do.
            const qreal reach = tab || hangs(c) ? w : w + m_widths.overhang(c);
            if (x + reach > m_width && i > start) {
                // A tab that does not fit hangs past the edge, and the line ends after it.
                if (tab) {
                    m_endsItself = m_afterTab = true;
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

    // What the view puts after the line just found, `inBlock` holding the characters of its block so
    // far, this line's included; a block end sets it back to 0. Where Qt ends the line by itself
    // (after spaces wider than the line), only a block end may follow, since a line separator there
    // would make a line of its own. After a tab Qt also begins the next line by itself, just where a
    // break of ours would, so none is needed within a block: a line of tabs holds only a few of
    // them, and a block a line would make millions of blocks of notes of tabs.
    enum class After { Nothing, LineSeparator, BlockEnd };
    After breakAfter(qsizetype& inBlock) const
    {
        if (inBlock >= BlockChars || (m_endsItself && !m_afterTab)) {
            inBlock = 0;
            return After::BlockEnd;
        }
        return m_afterTab ? After::Nothing : After::LineSeparator;
    }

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
    bool m_afterTab = false;
    qsizetype m_windowStart = 0;
    qsizetype m_windowEnd = 0;
    std::vector<qsizetype> m_opportunities;
};

NotesLayout::NotesLayout() = default;
NotesLayout::~NotesLayout() = default;

void NotesLayout::setFont(const QFont& font)
{
    m_font = font;
    m_widths.reset();
}

void NotesLayout::setWidth(qreal wrapWidth, qreal tabStop)
{
    m_width = wrapWidth;
    m_tabStop = tabStop;
}

NotesLayout::CharWidths& NotesLayout::widths()
{
    if (!m_widths)
        m_widths = std::make_unique<CharWidths>(m_font);
    return *m_widths;
}

bool NotesLayout::hasLongParagraph(QStringView notes)
{
    qsizetype start = 0;
    for (;;) {
        qsizetype end = notes.indexOf(u'\n', start);
        if (end < 0)
            end = notes.size();
        if (end - start > LongParagraph)
            return true;
        if (end >= notes.size())
            return false;
        start = end + 1;
    }
}

QString NotesLayout::lay(QStringView notes)
{
    m_soft.clear();
    if (!hasLongParagraph(notes))
        return notes.toString();
    QString shown;
    shown.reserve(notes.size() + notes.size() / 16);
    qsizetype start = 0;
    for (;;) {
        qsizetype end = notes.indexOf(u'\n', start);
        if (end < 0)
            end = notes.size();
        const QStringView paragraph = notes.mid(start, end - start);
        if (paragraph.size() > LongParagraph) {
            LineBreaker breaker(paragraph, widths(), m_width, m_tabStop);
            qsizetype at = 0;
            qsizetype inBlock = 0;
            for (;;) {
                const qsizetype next = breaker.next(at);
                shown.append(paragraph.mid(at, next - at));
                if (next >= paragraph.size())
                    break;
                inBlock += next - at;
                const LineBreaker::After after = breaker.breakAfter(inBlock);
                if (after == LineBreaker::After::Nothing) {
                    at = next;
                    continue;
                }
                const bool blockEnd = after == LineBreaker::After::BlockEnd;
                m_soft.push_back({int(shown.size()), blockEnd});
                shown.append(blockEnd ? QChar(u'\n') : LineSeparator);
                at = next;
            }
        } else {
            shown.append(paragraph);
        }
        if (end >= notes.size())
            break;
        shown.append(u'\n');
        start = end + 1;
    }
    return shown;
}

QString NotesLayout::provisional(int documentPosition, QStringView text)
{
    QString shown;
    shown.reserve(text.size() + text.size() / ProvisionalChars + 1);
    std::vector<Soft> added;
    qsizetype run = 0;
    for (const QChar c : text) {
        if (c == u'\n') {
            run = 0;
        } else if (run == ProvisionalChars) {
            added.push_back({documentPosition + int(shown.size()), true});
            shown.append(u'\n');
            run = 1;
        } else {
            ++run;
        }
        shown.append(c);
    }
    const qsizetype index = softAt(documentPosition);
    for (auto it = m_soft.begin() + index; it != m_soft.end(); ++it)
        it->position += int(shown.size());
    m_soft.insert(m_soft.begin() + index, added.begin(), added.end());
    return shown;
}

qsizetype NotesLayout::documentChanged(int position, int removed, int added)
{
    const qsizetype first = softAt(position);
    const qsizetype last = softAt(position + removed);
    for (auto it = m_soft.erase(m_soft.begin() + first, m_soft.begin() + last); it != m_soft.end(); ++it)
        it->position += added - removed;
    return last - first;
}

QChar NotesLayout::shownCharacterAt(QStringView notes, int documentPosition) const
{
    const qsizetype index = softAt(documentPosition);
    if (index < qsizetype(m_soft.size()) && m_soft[size_t(index)].position == documentPosition)
        return m_soft[size_t(index)].blockEnd ? ParagraphSeparator : LineSeparator;
    const QChar c = notes[documentPosition - index];
    return c == u'\n' ? ParagraphSeparator : c;
}

qsizetype NotesLayout::notesPosition(int documentPosition) const
{
    return documentPosition - softAt(documentPosition);
}

int NotesLayout::documentPosition(qsizetype notesPosition) const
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

qsizetype NotesLayout::softNotesPosition(qsizetype index) const
{
    return m_soft[size_t(index)].position - index;
}

bool NotesLayout::softIsBlockEnd(qsizetype index) const
{
    return m_soft[size_t(index)].blockEnd;
}

qsizetype NotesLayout::softAt(int documentPosition) const
{
    return std::lower_bound(m_soft.begin(), m_soft.end(), documentPosition,
                            [](const Soft& soft, int position) { return soft.position < position; }) -
           m_soft.begin();
}

std::pair<qsizetype, qsizetype> NotesLayout::softBetween(qsizetype from, qsizetype to) const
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

void NotesLayout::relay(QStringView notes, qsizetype from, qsizetype to, QTextDocument* document)
{
    from = std::clamp<qsizetype>(from, 0, notes.size());
    to = std::clamp<qsizetype>(to, from, notes.size());
    // The start of the paragraph the change begins in is looked for only as far back as it
    // matters: a paragraph longer than that is long whatever its length.
    const qsizetype reach = std::max<qsizetype>(0, from - SearchBack);
    qsizetype start = from;
    while (start > reach && notes[start - 1] != u'\n')
        --start;
    bool startKnown = start == 0 || notes[start - 1] == u'\n';
    qsizetype at = from;
    for (;;) {
        qsizetype lineBreak = at;
        while (lineBreak < to && notes[lineBreak] != u'\n')
            ++lineBreak;
        relayParagraph(notes, start, startKnown, at, lineBreak, document);
        if (lineBreak >= to)
            break;
        start = at = lineBreak + 1;
        startKnown = true;
    }
}

// `start` is where the paragraph begins when `startKnown`, and otherwise a place in it far enough
// back that the lines around the change begin after it.
void NotesLayout::relayParagraph(QStringView notes, qsizetype start, bool startKnown, qsizetype dirtyStart,
                                 qsizetype dirtyEnd, QTextDocument* document)
{
    const qsizetype n = notes.size();
    if (startKnown) {
        // A short paragraph is Qt's to wrap: it holds no break of ours.
        qsizetype end = dirtyEnd;
        while (end < n && end - start <= LongParagraph && notes[end] != u'\n')
            ++end;
        if (end - start <= LongParagraph) {
            const auto [first, stop] = softBetween(start, end);
            if (first < stop)
                applyBreaks(first, stop, {}, document);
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
        while (start > 0 && notes[start - 1] != u'\n')
            --start;
        relayParagraph(notes, start, true, dirtyStart, dirtyEnd, document);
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

    LineBreaker breaker(notes, widths(), m_width, m_tabStop);
    std::vector<Break> fresh;
    const qsizetype softCount = qsizetype(m_soft.size());
    qsizetype stop = -1;
    qsizetype position = lineStart;
    qsizetype old = first;
    int past = 0;
    for (;;) {
        const qsizetype next = breaker.next(position);
        if (next == n || notes[next] == u'\n') {
            // The paragraph's last line: every old break up to its end goes.
            stop = softBetween(next, next).second;
            break;
        }
        inBlock += next - position;
        const LineBreaker::After after = breaker.breakAfter(inBlock);
        if (after == LineBreaker::After::Nothing) {
            position = next;
            continue;
        }
        const bool blockEnd = after == LineBreaker::After::BlockEnd;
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
                notes.mid(next, oldAt - next).indexOf(u'\n') < 0) {
                fresh.push_back({next, blockEnd});
                stop = old;
                break;
            }
        }
        fresh.push_back({next, blockEnd});
        position = next;
    }
    applyBreaks(first, stop, fresh, document);
}

void NotesLayout::applyBreaks(qsizetype first, qsizetype stop, const std::vector<Break>& fresh, QTextDocument* document)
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
    QTextCursor cursor(document);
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

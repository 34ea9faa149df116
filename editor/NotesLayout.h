#pragma once

#include <QFont>
#include <QString>
#include <QStringView>

#include <memory>
#include <utility>
#include <vector>

class QTextDocument;

// The lines of the notes' long paragraphs, laid by the view itself.
//
// Qt lays a paragraph out whole, at a cost that grows with the square of a run without a break
// opportunity, and again at every keystroke. A long paragraph is therefore shown already broken
// into lines of the view's own: line separators within blocks of a few lines each. These soft
// breaks live only in the document shown; the notes never hold them. This class finds where the
// lines begin, as Qt's own wrapping would begin them, keeps where its breaks stand in the
// document, and maps places between the document and the notes.
class NotesLayout final {
public:
    NotesLayout();
    ~NotesLayout();
    NotesLayout(const NotesLayout&) = delete;
    NotesLayout& operator=(const NotesLayout&) = delete;

    // The font the document shows, without kerning, and the width its lines wrap at.
    void setFont(const QFont& font);
    void setWidth(qreal wrapWidth, qreal tabStop);

    // Whether any paragraph of the notes ("\n" between them) is long enough to need our lines.
    static bool hasLongParagraph(QStringView notes);
    // The document for the notes: each long paragraph broken into lines of our own. The breaks in
    // it become the ones this layout keeps.
    QString lay(QStringView notes);
    // Notes text about to go in at a document position: long runs in short blocks, so that Qt
    // never lays a long run out in one piece until settling gives them their lines. Returns the
    // text for the document; its breaks are kept from then on.
    QString provisional(int documentPosition, QStringView text);
    // The document changed at a position: the breaks in the removed range went, the later ones
    // moved. Returns how many of ours were removed.
    qsizetype documentChanged(int position, int removed, int added);
    // After the notes changed in [from, to): the paragraphs there get their lines again, the
    // document its breaks in the places that changed.
    void relay(QStringView notes, qsizetype from, qsizetype to, QTextDocument* document);

    // A place in the document as a position in the notes, where a line break counts one
    // character and a line the view broke itself counts none.
    qsizetype notesPosition(int documentPosition) const;
    // The document position of a place in the notes; where the view broke the line itself, the
    // start of the next line.
    int documentPosition(qsizetype notesPosition) const;
    // The character the document holds at a position, each block end as U+2029, for notes that
    // are as they were when the document was last in step with them.
    QChar shownCharacterAt(QStringView notes, int documentPosition) const;
    // How many breaks of ours the document holds.
    qsizetype breakCount() const { return qsizetype(m_soft.size()); }

private:
    // One of the view's own breaks: its document position, and whether it ends a block (a
    // paragraph separator) or only a line (a line separator).
    struct Soft {
        int position;
        bool blockEnd;
    };
    struct Break;
    class CharWidths;
    class LineBreaker;

    void relayParagraph(QStringView notes, qsizetype start, bool startKnown, qsizetype dirtyStart, qsizetype dirtyEnd,
                        QTextDocument* document);
    // Replaces the soft breaks [first, stop) with the fresh ones, each put where it belongs.
    void applyBreaks(qsizetype first, qsizetype stop, const std::vector<Break>& fresh, QTextDocument* document);
    CharWidths& widths();
    // Which soft breaks have a notes position in [from, to]: their index range in m_soft.
    std::pair<qsizetype, qsizetype> softBetween(qsizetype from, qsizetype to) const;
    qsizetype softNotesPosition(qsizetype index) const;
    bool softIsBlockEnd(qsizetype index) const;
    // The index of the first soft break at or after a document position.
    qsizetype softAt(int documentPosition) const;

    std::vector<Soft> m_soft; // by document position
    QFont m_font;
    std::unique_ptr<CharWidths> m_widths;
    qreal m_width = 0;
    qreal m_tabStop = 80;
};

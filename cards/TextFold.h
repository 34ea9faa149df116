#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <utility>

// The one folding the search applies to cards and queries alike: lower case, without diacritics,
// for every letter of Windows-1250, also those without a decomposition (ł→l, đ→d, ß→ss).
QString FoldText(QStringView text);

// A word of a text: a run of letters and digits, with the marks on them and the invisible characters
// inside (which fold to nothing); everything else separates words.
struct TextWord {
    qsizetype start = 0;  // in the text
    qsizetype length = 0; // in the text
    QString folded;
};
QList<TextWord> SplitWords(QStringView text);

// Where the words of a text are, [start, end) each, without folding them.
QList<std::pair<qsizetype, qsizetype>> WordSpans(QStringView text);

// Whether a word, folded, starts with an already folded prefix. Allocates nothing, since a search
// runs it over every word of the cards it shows.
bool FoldedStartsWith(QStringView word, QStringView foldedPrefix);

// The folded words of a text, joined by single spaces: what the index is given.
QString FoldedWords(QStringView text);

// The same for a table, one line a row: a token that no query holds stands between the rows, so
// that a phrase runs within a row, never from one row into the next.
QString FoldedTableWords(QStringView table);

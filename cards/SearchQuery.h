#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <utility>

// A query as the search reads it: phrases of folded words, every one of which a card must hold.
// Words between double quotes are one phrase; an unclosed quote runs to the end. Outside quotes,
// each piece between blanks is a phrase of its words: "e-mail" or "12.3.2024" must stand so in the
// card. Each word is literal and matches the start of a word; punctuation separates words, as in
// the cards. Only the first 64 words and 4,096 characters count; the flags say when more were cut.
struct SearchQuery {
    QList<QStringList> phrases;
    bool wordsCut = false;
    bool charsCut = false;
    bool isEmpty() const { return phrases.isEmpty(); }
};

// The limits, as the status line names them.
inline constexpr qsizetype MaxQueryWords = 64;
inline constexpr qsizetype MaxQueryChars = 4096;

SearchQuery ParseSearchQuery(QStringView text);

// The query as an FTS5 MATCH expression: every word quoted, so that nothing in it is an operator
// and no query is a syntax error. Empty for a query without words.
QString MatchExpression(const SearchQuery& query);

// Where the query's phrases occur in a text: [start, end) ranges in the text, in order, not
// overlapping.
QList<std::pair<qsizetype, qsizetype>> FindMatches(const SearchQuery& query, QStringView text);

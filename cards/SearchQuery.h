#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <utility>

// A query as the search reads it: phrases of folded words, every one of which a card must hold.
// A word outside double quotes is a phrase of its own; an unclosed quote runs to the end. Each word
// is literal and matches the start of a word; punctuation separates words, as in the cards.
struct SearchQuery {
    QList<QStringList> phrases;
    bool isEmpty() const { return phrases.isEmpty(); }
};

SearchQuery ParseSearchQuery(QStringView text);

// The query as an FTS5 MATCH expression: every word quoted, so that nothing in it is an operator
// and no query is a syntax error. Empty for a query without words.
QString MatchExpression(const SearchQuery& query);

// Where the query's phrases occur in a text: [start, end) ranges in the text, in order, not
// overlapping.
QList<std::pair<qsizetype, qsizetype>> FindMatches(const SearchQuery& query, QStringView text);

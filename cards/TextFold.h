#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// The one folding the search applies to cards and queries alike: lower case, without diacritics,
// for every letter of Windows-1250, also those without a decomposition (ł→l, đ→d, ß→ss).
QString FoldText(QStringView text);

// A word of a text: a run of letters and digits; everything else separates words.
struct TextWord {
    qsizetype start = 0;  // in the text
    qsizetype length = 0; // in the text
    QString folded;
};
QList<TextWord> SplitWords(QStringView text);

// The folded words of a text, joined by single spaces: what the index is given.
QString FoldedWords(QStringView text);

/*
 * Turns typed text into phrases of folded words, writes them as a full-text expression, and finds
 * the same phrases again in a plain text. Parsing comes first, and the other two functions both
 * work from its result. They treat a query word as the start of a text word, and the words of a
 * phrase as neighbours in order.
 */
#include "cards/SearchQuery.h"

#include "cards/TextFold.h"

#include <algorithm>

namespace {
// More words than anyone types; a pasted page is searched by its first words.
constexpr qsizetype MaxQueryWords = 64;
constexpr qsizetype MaxQueryChars = 4096;
} // namespace

SearchQuery ParseSearchQuery(QStringView text)
{
    SearchQuery query;
    const QList<QStringView> parts = text.left(MaxQueryChars).split(u'"');
    qsizetype count = 0;
    // Splitting at the quotes leaves quoted text at the odd places: a "b c" d gives a, b c and d,
    // so only b c at place 1 stays one phrase.
    for (qsizetype i = 0; i < parts.size() && count < MaxQueryWords; ++i) {
        QStringList words;
        for (TextWord& w : SplitWords(parts[i]))
            if (count++ < MaxQueryWords)
                words.append(std::move(w.folded));
        if (words.isEmpty())
            continue;
        if (i % 2 == 1) {
            query.phrases.append(words);
        } else {
            for (const QString& w : words)
                query.phrases.append(QStringList{w});
        }
    }
    return query;
}

QString MatchExpression(const SearchQuery& query)
{
    QStringList terms;
    for (const QStringList& phrase : query.phrases) {
        QStringList quoted;
        // The words hold only letters and digits, never a quote.
        for (const QString& w : phrase)
            quoted.append(u'"' + w + QStringLiteral("\"*"));
        // FTS5 reads + as "directly followed by" and the space between terms as AND: the phrases
        // [ab, cd] and [x] become "ab"* + "cd"* "x"*.
        terms.append(quoted.join(QStringLiteral(" + ")));
    }
    return terms.join(u' ');
}

QList<std::pair<qsizetype, qsizetype>> FindMatches(const SearchQuery& query, QStringView text)
{
    QList<std::pair<qsizetype, qsizetype>> ranges;
    if (query.isEmpty())
        return ranges;
    const QList<std::pair<qsizetype, qsizetype>> words = WordSpans(text);
    const auto word = [&](qsizetype i) { return text.sliced(words[i].first, words[i].second - words[i].first); };
    for (const QStringList& phrase : query.phrases) {
        const qsizetype n = phrase.size();
        // A phrase longer than the text never enters this loop. Phrases must not be empty, which
        // parsing ensures, since the range ends at word i + n - 1.
        for (qsizetype i = 0; i + n <= words.size(); ++i) {
            bool all = true;
            for (qsizetype k = 0; k < n && all; ++k)
                all = FoldedStartsWith(word(i + k), phrase[k]);
            if (all)
                ranges.append({words[i].first, words[i + n - 1].second});
        }
    }
    std::sort(ranges.begin(), ranges.end());
    // Phrases may overlap one another: one range for each run.
    QList<std::pair<qsizetype, qsizetype>> merged;
    for (const auto& r : ranges) {
        // Needs the sorted order: (0,5), (3,9) and (12,14) become (0,9) and (12,14).
        if (!merged.isEmpty() && r.first <= merged.last().second)
            merged.last().second = std::max(merged.last().second, r.second);
        else
            merged.append(r);
    }
    return merged;
}

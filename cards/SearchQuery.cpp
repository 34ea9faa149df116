#include "cards/SearchQuery.h"

#include "cards/TextFold.h"

#include <algorithm>

SearchQuery ParseSearchQuery(QStringView text)
{
    SearchQuery query;
    query.charsCut = text.size() > MaxQueryChars;
    const QList<QStringView> parts = text.left(MaxQueryChars).split(u'"');
    qsizetype count = 0;
    // The words of a piece that the limit leaves; the query is then told it was cut.
    const auto take = [&](QStringView piece) {
        QStringList words;
        for (TextWord& w : SplitWords(piece)) {
            if (count++ < MaxQueryWords)
                words.append(std::move(w.folded));
            else
                query.wordsCut = true;
        }
        return words;
    };
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i % 2 == 1) {
            if (QStringList words = take(parts[i]); !words.isEmpty())
                query.phrases.append(words);
            continue;
        }
        // Outside quotes, what the user typed together is one phrase of its parts: a date, an address
        // or a hyphenated word is found where its parts stand in that order, not anywhere in the card.
        const QStringView part = parts[i];
        for (qsizetype at = 0; at < part.size();) {
            while (at < part.size() && part[at].isSpace())
                ++at;
            const qsizetype start = at;
            while (at < part.size() && !part[at].isSpace())
                ++at;
            if (QStringList words = take(part.sliced(start, at - start)); !words.isEmpty())
                query.phrases.append(words);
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

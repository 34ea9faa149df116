// The search query: any text gives an expression that FTS5 accepts, and its matches lie in the text.
#include "FuzzSupport.h"

#include "cards/SearchQuery.h"
#include "cards/TextFold.h"

#include <sqlite3.h>

namespace {

// Parses the input as a query and then searches that same input, so one text drives both sides.
// The expression runs through a prepared MATCH statement on an FTS5 table in memory, where only
// its acceptance counts and the rows found are ignored. After that the words, their places and
// their foldings are checked against one another. The statement is built on the first call and
// shared by later ones, so each use has to end with a reset.
sqlite3_stmt* matchStatement()
{
    static sqlite3_stmt* stmt = [] {
        sqlite3* db = nullptr;
        sqlite3_open(":memory:", &db);
        sqlite3_exec(db,
                     "CREATE VIRTUAL TABLE w USING fts5(a, content='', tokenize='ascii');"
                     "INSERT INTO w(rowid, a) VALUES(1, 'alfa beta gama')",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT rowid FROM w WHERE w MATCH ?1", -1, &s, nullptr);
        return s;
    }();
    return stmt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const SearchQuery query = ParseSearchQuery(text);
    const QString expression = MatchExpression(query);
    if (query.isEmpty() != expression.isEmpty())
        fuzz::broken("a query with words gave no expression, or one without words gave one");
    if (!expression.isEmpty()) {
        sqlite3_stmt* stmt = matchStatement();
        const QByteArray utf8 = expression.toUtf8();
        sqlite3_bind_text(stmt, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        int rc;
        // The expression is a bound value, so FTS5 parses it while stepping and not in prepare; a
        // syntax error shows up here as a code other than SQLITE_ROW or SQLITE_DONE.
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
        // The reset comes before the result is judged, since SQLite refuses to bind to a statement
        // that is still running.
        sqlite3_reset(stmt);
        if (rc != SQLITE_DONE)
            fuzz::broken("FTS5 refused the expression");
    }
    for (const auto& [start, end] : FindMatches(query, text))
        if (start < 0 || end > text.size() || start >= end)
            fuzz::broken("a match lies outside the text");
    const QList<TextWord> words = SplitWords(text);
    const auto spans = WordSpans(text);
    if (spans.size() != words.size())
        fuzz::broken("the words' places and the words differ in number");
    for (qsizetype i = 0; i < words.size(); ++i) {
        const TextWord& word = words[i];
        if (word.folded.isEmpty() || word.folded != FoldText(text.mid(word.start, word.length)))
            fuzz::broken("a word folds otherwise than its text");
        if (spans[i] != std::pair(word.start, word.start + word.length))
            fuzz::broken("a word's place differs from the word");
        // The query's first word, and every start of this word's own folding, against the matcher
        // that folds nothing.
        const QStringView unfolded = QStringView(text).sliced(word.start, word.length);
        // A query without words leaves this empty, and an empty prefix starts every word, so both
        // sides must then say true.
        const QString first = query.isEmpty() ? QString() : query.phrases.first().first();
        if (FoldedStartsWith(unfolded, first) != word.folded.startsWith(first))
            fuzz::broken("the matcher and the folding disagree on a query word");
        // For a folding of five characters the prefixes are 0, 1, 2 and 5 long. The check above
        // has ruled out an empty folding, so 1 is never too long.
        for (qsizetype k : {qsizetype(0), qsizetype(1), word.folded.size() / 2, word.folded.size()})
            if (!FoldedStartsWith(unfolded, QStringView(word.folded).left(k)))
                fuzz::broken("a word does not start with its own folding");
    }
    return 0;
}

// The search query: any text gives an expression that FTS5 accepts, and its matches lie in the text.
#include "FuzzSupport.h"

#include "cards/SearchQuery.h"
#include "cards/TextFold.h"

#include <sqlite3.h>

namespace {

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
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
        sqlite3_reset(stmt);
        if (rc != SQLITE_DONE)
            fuzz::broken("FTS5 refused the expression");
    }
    for (const auto& [start, end] : FindMatches(query, text))
        if (start < 0 || end > text.size() || start >= end)
            fuzz::broken("a match lies outside the text");
    for (const TextWord& word : SplitWords(text))
        if (word.folded.isEmpty() || word.folded != FoldText(text.mid(word.start, word.length)))
            fuzz::broken("a word folds otherwise than its text");
    return 0;
}

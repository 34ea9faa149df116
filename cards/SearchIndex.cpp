#include "cards/SearchIndex.h"

#include "cards/CardArchive.h"
#include "cards/CardName.h"
#include "cards/TextFold.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sqlite3.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Marks the file as this program's index; a file without it is foreign and set aside.
constexpr int ApplicationId = 0x4B415254; // "KART"
// Raised whenever the folding or the tables change: an older index is then rebuilt.
constexpr int SchemaVersion = 1;
constexpr int BusyTimeoutMs = 5000;
// Repeated failures end in an index that answers nothing rather than in a loop.
constexpr int MaxRecoveries = 4;
// The cost of indexing one card, against one file check.
constexpr int IndexCost = 20;

struct SqlFailure {
    int code;
};
struct ForeignFile {};

void check(sqlite3* db, int rc)
{
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw SqlFailure{db ? sqlite3_extended_errcode(db) & 0xFF : rc};
}

void exec(sqlite3* db, const char* sql)
{
    check(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr));
}

qint64 scalar(sqlite3* db, const char* sql)
{
    sqlite3_stmt* stmt = nullptr;
    check(db, sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr));
    const int rc = sqlite3_step(stmt);
    const qint64 value = rc == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
    sqlite3_finalize(stmt);
    check(db, rc);
    return value;
}

bool isDamage(int code)
{
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB || code == SQLITE_FORMAT;
}

void bindText(sqlite3_stmt* stmt, int index, const QString& text)
{
    sqlite3_bind_text16(stmt, index, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT);
}

QString columnText(sqlite3_stmt* stmt, int column)
{
    const void* data = sqlite3_column_text16(stmt, column);
    const int bytes = sqlite3_column_bytes16(stmt, column);
    return data ? QString(reinterpret_cast<const QChar*>(data), bytes / 2) : QString();
}

// Steps a statement to its end and resets it; throws on failure.
void run(sqlite3* db, sqlite3_stmt* stmt)
{
    const int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    check(db, rc);
}

// A transaction that is rolled back unless committed.
class Transaction {
public:
    explicit Transaction(sqlite3* db) : m_db(db) { exec(db, "BEGIN IMMEDIATE"); }
    ~Transaction()
    {
        if (m_db)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void commit()
    {
        exec(m_db, "COMMIT");
        m_db = nullptr;
    }

private:
    sqlite3* m_db;
};

enum Statement { SelectRow, InsertCard, UpdateCard, DeleteCardRow, InsertWords, DeleteWords, Match, StatementCount };

const char* const StatementSql[StatementCount] = {
    "SELECT name, tbl, notes FROM cards WHERE id = ?1",
    "INSERT INTO cards(name, size, mtime, tbl, notes) VALUES(?1, ?2, ?3, ?4, ?5)",
    "UPDATE cards SET size = ?2, mtime = ?3, tbl = ?4, notes = ?5 WHERE id = ?1",
    "DELETE FROM cards WHERE id = ?1",
    "INSERT INTO words(rowid, name, tbl, notes) VALUES(?1, ?2, ?3, ?4)",
    "INSERT INTO words(words, rowid, name, tbl, notes) VALUES('delete', ?1, ?2, ?3, ?4)",
    "SELECT rowid FROM words WHERE words MATCH ?1",
};

qint64 modifiedMs(const QFileInfo& info)
{
    return info.lastModified().toMSecsSinceEpoch();
}

// The notes as the editor counts them: a line break is one character.
QString newlineText(const QString& crlf)
{
    QString text = crlf;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

// A short piece of the text around its first match, the matches in bold.
QString excerptOf(QStringView text, const QList<std::pair<qsizetype, qsizetype>>& ranges)
{
    constexpr qsizetype Before = 30;
    constexpr qsizetype Width = 120;
    const qsizetype first = ranges.isEmpty() ? 0 : ranges.first().first;
    qsizetype from = std::max<qsizetype>(0, first - Before);
    // Start at a word where one begins near the cut.
    if (from > 0)
        for (qsizetype i = from; i < first; ++i)
            if (text[i].isSpace()) {
                from = i + 1;
                break;
            }
    const qsizetype firstEnd = ranges.isEmpty() ? 0 : ranges.first().second;
    const qsizetype to = std::min(text.size(), std::max(from + Width, std::min(firstEnd, from + 2 * Width)));
    auto plain = [&text](qsizetype a, qsizetype b) {
        QString piece = text.mid(a, b - a).toString();
        for (QChar& c : piece)
            if (c == u'\n' || c == u'\r' || c == u'\t')
                c = u' ';
        return piece.toHtmlEscaped();
    };
    QString out;
    if (from > 0)
        out += QStringLiteral("…");
    qsizetype at = from;
    for (const auto& [a0, b0] : ranges) {
        const qsizetype a = std::max(a0, at);
        const qsizetype b = std::min(b0, to);
        if (b <= a)
            continue;
        out += plain(at, a) + QStringLiteral("<b>") + plain(a, b) + QStringLiteral("</b>");
        at = b;
    }
    out += plain(at, to);
    if (to < text.size())
        out += QStringLiteral("…");
    return out;
}

} // namespace

SearchIndex::SearchIndex(QString cardFolder, QString indexPath)
    : m_folder(std::move(cardFolder)), m_path(std::move(indexPath))
{
    if (!m_folder.endsWith(u'/'))
        m_folder += u'/';
}

SearchIndex::~SearchIndex()
{
    closeDb();
}

QString SearchIndex::IndexPathFor(const QString& programDir)
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (cache.isEmpty())
        return {};
    const QString dir = QDir::cleanPath(QFileInfo(programDir).absoluteFilePath());
    QString readable;
    for (QChar c : dir)
        readable += c.unicode() < 0x80 && c.isLetterOrNumber() ? c : u'_';
    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash(dir.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
    return cache + QStringLiteral("/search/") + readable.right(60) + u'-' + hash + QStringLiteral(".sqlite");
}

void SearchIndex::closeDb()
{
    for (sqlite3_stmt* stmt : std::as_const(m_statements))
        sqlite3_finalize(stmt);
    m_statements.clear();
    if (m_db)
        sqlite3_close(m_db);
    m_db = nullptr;
}

sqlite3_stmt* SearchIndex::statement(int which)
{
    if (m_statements.isEmpty())
        m_statements.fill(nullptr, StatementCount);
    sqlite3_stmt*& stmt = m_statements[which];
    if (!stmt)
        check(m_db, sqlite3_prepare_v3(m_db, StatementSql[which], -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr));
    return stmt;
}

void SearchIndex::prepareSchema(bool file)
{
    sqlite3_busy_timeout(m_db, BusyTimeoutMs);
    const qint64 tables = scalar(m_db, "SELECT count(*) FROM sqlite_master");
    if (tables > 0 && (scalar(m_db, "PRAGMA application_id") != ApplicationId ||
                       scalar(m_db, "PRAGMA user_version") != SchemaVersion))
        throw ForeignFile{};
    if (file)
        exec(m_db, "PRAGMA journal_mode=WAL");
    // A cache: losing the last moments on a power cut costs a re-index, never a card.
    exec(m_db, "PRAGMA synchronous=NORMAL");
    Transaction t(m_db);
    exec(m_db, "CREATE TABLE IF NOT EXISTS cards(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, size INTEGER, "
               "mtime INTEGER, tbl TEXT, notes TEXT)");
    // The words are the folded texts, joined by spaces: the ascii tokenizer only splits them.
    exec(m_db, "CREATE VIRTUAL TABLE IF NOT EXISTS words USING fts5(name, tbl, notes, content='', "
               "tokenize='ascii')");
    exec(m_db, QStringLiteral("PRAGMA application_id=%1").arg(ApplicationId).toUtf8().constData());
    exec(m_db, QStringLiteral("PRAGMA user_version=%1").arg(SchemaVersion).toUtf8().constData());
    t.commit();
}

void SearchIndex::setAside()
{
    const QString aside = m_path + QStringLiteral(".damaged");
    QFile::remove(aside);
    if (!QFile::rename(m_path, aside))
        QFile::remove(m_path);
    for (const char16_t* suffix : {u"-wal", u"-shm"})
        QFile::remove(m_path + QString::fromUtf16(suffix));
}

bool SearchIndex::openFile()
{
    if (m_path.isEmpty() || !QDir().mkpath(QFileInfo(m_path).absolutePath()))
        return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QByteArray name = QFile::encodeName(m_path);
        const int rc = sqlite3_open_v2(name.constData(), &m_db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        try {
            check(m_db, rc);
            prepareSchema(true);
            return true;
        } catch (const SqlFailure& f) {
            closeDb();
            if (!isDamage(f.code))
                return false;
        } catch (const ForeignFile&) {
            closeDb();
        }
        setAside();
    }
    return false;
}

void SearchIndex::openMemory()
{
    m_path.clear();
    try {
        check(m_db, sqlite3_open_v2(":memory:", &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr));
        prepareSchema(false);
    } catch (const SqlFailure&) {
        closeDb();
        m_disabled = true;
    }
}

void SearchIndex::open()
{
    if (m_db || m_disabled)
        return;
    if (!openFile())
        openMemory();
    if (m_db)
        loadRows();
}

void SearchIndex::loadRows()
{
    m_rows.clear();
    m_idPosition.clear();
    m_next = 0;
    m_purged = false;
    sqlite3_stmt* stmt = nullptr;
    check(m_db, sqlite3_prepare_v2(m_db, "SELECT id, name, size, mtime FROM cards", -1, &stmt, nullptr));
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const Row row{sqlite3_column_int64(stmt, 0), sqlite3_column_int64(stmt, 2), sqlite3_column_int64(stmt, 3)};
        const QString name = columnText(stmt, 1);
        m_rows.insert(name, row);
        if (const auto pos = m_position.constFind(name); pos != m_position.cend())
            m_idPosition.insert(row.id, *pos);
    }
    sqlite3_finalize(stmt);
    check(m_db, rc);
}

// After a failure: a damaged file is set aside and made anew; a file that cannot be written gives
// way to an index in memory. Either way every listed card is checked again.
void SearchIndex::recover(int code)
{
    // Another copy of the program holds the file a while, or changed it under us: what we hold of
    // it is read again, and the listed cards are checked again.
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED || code == SQLITE_CONSTRAINT) {
        try {
            loadRows();
            return;
        } catch (const SqlFailure&) {
        }
    }
    closeDb();
    if (++m_recoveries > MaxRecoveries) {
        m_disabled = true;
        return;
    }
    if (!m_path.isEmpty() && isDamage(code)) {
        setAside();
        if (!openFile())
            openMemory();
    } else {
        openMemory();
    }
    ++m_changes;
    if (!m_db)
        return;
    try {
        loadRows();
    } catch (const SqlFailure& f) {
        recover(f.code);
    }
}

void SearchIndex::setListed(const QStringList& fileNames)
{
    m_listed = fileNames;
    m_position.clear();
    m_position.reserve(fileNames.size());
    for (qsizetype i = 0; i < fileNames.size(); ++i)
        m_position.insert(fileNames[i], int(i));
    m_idPosition.clear();
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
        if (const auto pos = m_position.constFind(it.key()); pos != m_position.cend())
            m_idPosition.insert(it->id, *pos);
    m_next = 0;
    m_purged = false;
    ++m_changes; // the results shown follow the list
}

void SearchIndex::removeWords(qint64 id)
{
    sqlite3_stmt* select = statement(SelectRow);
    sqlite3_bind_int64(select, 1, id);
    const int rc = sqlite3_step(select);
    if (rc != SQLITE_ROW) {
        sqlite3_reset(select);
        check(m_db, rc);
        return;
    }
    const QString name = CardNameOf(columnText(select, 0));
    const QString tbl = columnText(select, 1);
    const QString notes = columnText(select, 2);
    sqlite3_reset(select);
    // A contentless index forgets a row by being given the same words again.
    sqlite3_stmt* del = statement(DeleteWords);
    sqlite3_bind_int64(del, 1, id);
    bindText(del, 2, FoldedWords(name));
    bindText(del, 3, FoldedWords(tbl));
    bindText(del, 4, FoldedWords(notes));
    run(m_db, del);
}

void SearchIndex::indexCard(const QString& fileName, qint64 size, qint64 mtime)
{
    QString tbl;
    QString notes;
    try {
        // The same bounded reading as opening the card: a card over the limits is found by name only.
        const CardTexts texts = ReadCardTexts(m_folder + fileName);
        tbl = texts.table.join(u'\n');
        notes = newlineText(texts.notes);
    } catch (...) {
        tbl.clear();
        notes.clear();
    }
    // The update and the insert take the same card columns after the row's key.
    const auto writeCard = [&](sqlite3_stmt* row) {
        sqlite3_bind_int64(row, 2, size);
        sqlite3_bind_int64(row, 3, mtime);
        bindText(row, 4, tbl);
        bindText(row, 5, notes);
        run(m_db, row);
    };
    qint64 id;
    auto it = m_rows.find(fileName);
    if (it != m_rows.end()) {
        id = it->id;
        removeWords(id);
        sqlite3_stmt* update = statement(UpdateCard);
        sqlite3_bind_int64(update, 1, id);
        writeCard(update);
    } else {
        sqlite3_stmt* insert = statement(InsertCard);
        bindText(insert, 1, fileName);
        writeCard(insert);
        id = sqlite3_last_insert_rowid(m_db);
        it = m_rows.insert(fileName, Row{id, size, mtime});
        if (const auto pos = m_position.constFind(fileName); pos != m_position.cend())
            m_idPosition.insert(id, *pos);
    }
    sqlite3_stmt* words = statement(InsertWords);
    sqlite3_bind_int64(words, 1, id);
    bindText(words, 2, FoldedWords(CardNameOf(fileName)));
    bindText(words, 3, FoldedWords(tbl));
    bindText(words, 4, FoldedWords(notes));
    run(m_db, words);
    it->size = size;
    it->mtime = mtime;
    ++m_changes;
}

void SearchIndex::deleteCard(const QString& fileName)
{
    const auto it = m_rows.constFind(fileName);
    if (it == m_rows.cend())
        return;
    const qint64 id = it->id;
    removeWords(id);
    sqlite3_stmt* del = statement(DeleteCardRow);
    sqlite3_bind_int64(del, 1, id);
    run(m_db, del);
    m_rows.remove(fileName);
    m_idPosition.remove(id);
    ++m_changes;
}

// Brings one card up to date with its file; true when the index changed.
bool SearchIndex::checkCard(const QString& fileName)
{
    const QFileInfo info(m_folder + fileName);
    if (!info.isFile()) {
        const bool had = m_rows.contains(fileName);
        deleteCard(fileName);
        return had;
    }
    const qint64 size = info.size();
    const qint64 mtime = modifiedMs(info);
    const auto it = m_rows.constFind(fileName);
    if (it != m_rows.cend() && it->size == size && it->mtime == mtime)
        return false;
    indexCard(fileName, size, mtime);
    return true;
}

bool SearchIndex::syncStep(int budget)
{
    open();
    if (!m_db)
        return false;
    try {
        Transaction t(m_db);
        if (!m_purged) {
            QStringList vanished;
            for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
                if (!m_position.contains(it.key()))
                    vanished.append(it.key());
            for (const QString& name : std::as_const(vanished))
                deleteCard(name);
            m_purged = true;
        }
        int cost = 0;
        while (m_next < m_listed.size() && cost < budget) {
            cost += checkCard(m_listed[m_next]) ? IndexCost : 1;
            ++m_next;
        }
        t.commit();
    } catch (const SqlFailure& f) {
        recover(f.code);
        return m_db != nullptr;
    }
    return m_next < m_listed.size();
}

bool SearchIndex::refresh(const QString& fileName)
{
    open();
    if (!m_db)
        return false;
    try {
        Transaction t(m_db);
        const bool changed = checkCard(fileName);
        t.commit();
        return changed;
    } catch (const SqlFailure& f) {
        recover(f.code);
        return true;
    }
}

SearchHit SearchIndex::makeHit(qint64 id, const SearchQuery& query)
{
    SearchHit hit;
    sqlite3_stmt* select = statement(SelectRow);
    sqlite3_bind_int64(select, 1, id);
    const int rc = sqlite3_step(select);
    if (rc != SQLITE_ROW) {
        sqlite3_reset(select);
        check(m_db, rc);
        return hit;
    }
    hit.fileName = columnText(select, 0);
    const QString tbl = columnText(select, 1);
    const QString notes = columnText(select, 2);
    sqlite3_reset(select);

    const QString name = CardNameOf(hit.fileName);
    if (const auto ranges = FindMatches(query, name); !ranges.isEmpty()) {
        hit.excerpt = excerptOf(name, ranges);
        return hit;
    }
    int row = 0;
    for (QStringView line : QStringView(tbl).tokenize(u'\n')) {
        if (const auto ranges = FindMatches(query, line); !ranges.isEmpty()) {
            hit.place = SearchPlace::Table;
            hit.row = row;
            hit.excerpt = excerptOf(line, ranges);
            return hit;
        }
        ++row;
    }
    if (const auto ranges = FindMatches(query, notes); !ranges.isEmpty()) {
        hit.place = SearchPlace::Notes;
        hit.start = ranges.first().first;
        hit.length = ranges.first().second - ranges.first().first;
        hit.excerpt = excerptOf(notes, ranges);
        return hit;
    }
    hit.excerpt = name.toHtmlEscaped();
    return hit;
}

SearchAnswer SearchIndex::search(const SearchQuery& query, qsizetype limit)
{
    SearchAnswer answer;
    const QString expression = MatchExpression(query);
    open();
    if (expression.isEmpty() || !m_db)
        return answer;
    try {
        std::vector<std::pair<int, qint64>> found;
        sqlite3_stmt* match = statement(Match);
        bindText(match, 1, expression);
        int rc;
        while ((rc = sqlite3_step(match)) == SQLITE_ROW) {
            const qint64 id = sqlite3_column_int64(match, 0);
            // Only what the card list shows: a card gone from it is not a result.
            if (const auto pos = m_idPosition.constFind(id); pos != m_idPosition.cend())
                found.emplace_back(*pos, id);
        }
        sqlite3_reset(match);
        check(m_db, rc);
        answer.total = qsizetype(found.size());
        const auto shown = std::min<qsizetype>(limit, answer.total);
        std::partial_sort(found.begin(), found.begin() + shown, found.end());
        answer.hits.reserve(shown);
        for (qsizetype i = 0; i < shown; ++i)
            answer.hits.append(makeHit(found[size_t(i)].second, query));
    } catch (const SqlFailure& f) {
        if (f.code != SQLITE_ERROR)
            recover(f.code);
        return {};
    }
    return answer;
}

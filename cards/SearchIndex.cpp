#include "cards/SearchIndex.h"

#include "app/AsyncTask.h"
#include "cards/CardArchive.h"
#include "cards/CardName.h"
#include "cards/NotesText.h"
#include "cards/PlatformFs.h"
#include "cards/TextFold.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

// After damage the index is made anew in a file of the next number: "….1.sqlite", "….2.sqlite".
QString indexSuffix()
{
    return QStringLiteral(".sqlite");
}
// Beside each index file: every copy that uses the file holds it shared.
QString lockSuffix()
{
    return QStringLiteral("-lock");
}

// Marks the file as this program's index; a file without it is foreign and set aside.
constexpr int ApplicationId = 0x4B415254; // "KART"
// Raised whenever the folding or the tables change: an older index is then rebuilt.
constexpr int SchemaVersion = 4;
constexpr int BusyTimeoutMs = 5000;
// Repeated failures end in an index that answers nothing rather than in a loop.
constexpr int MaxRecoveries = 4;
// The cost of indexing one card, against one file check.
constexpr int IndexCost = 20;
constexpr qint64 MaxRowId = qint64(1) << 24;
// Cards read ahead of the one being written, and the most their texts may hold together before
// no more are asked for: each may be as large as the limits allow.
constexpr size_t ReadAhead = 8;
constexpr qint64 MaxBytesAhead = qint64(64) << 20;
// The steps' writing is kept once a second: each commit writes the words gathered so far as a
// segment of their own, and fewer, larger ones cost less.
constexpr qint64 CommitEveryMs = 1000;
// Notes longer than this keep marks of where their words start, so that an excerpt reads only the
// part around its match. Shorter notes are read whole: that costs less than the marks would.
constexpr qsizetype MarkedNotesChars = 65536;
// A mark every so many words, or sooner when so many bytes have passed since the last one.
constexpr qsizetype MarkEveryWords = 512;
constexpr qsizetype MarkEveryBytes = 16384;
// What an excerpt of marked notes reads: from a mark on, enough for the words up to the next one
// and for the longest phrase a query holds.
constexpr int MarkedWindowBytes = 4 * MarkEveryBytes + 4 * int(MaxQueryChars);
// How much of such notes is looked at first, before FTS5 is asked where the match is.
constexpr int NotesHeadBytes = 4096;

struct SqlFailure {
    int code;
};
// A file that is not an index of this schema; `older` when it is this program's, of an earlier one.
struct ForeignFile {
    bool older;
};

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

// Text goes in and out as UTF-8, the file's own encoding: Qt converts faster than SQLite would.
void bindText(sqlite3_stmt* stmt, int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

QString columnText(sqlite3_stmt* stmt, int column)
{
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return data ? QString::fromUtf8(data, sqlite3_column_bytes(stmt, column)) : QString();
}

void bindUtf8(sqlite3_stmt* stmt, int index, const QByteArray& utf8)
{
    sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
}

// Steps a statement to its end and resets it; throws on failure.
void run(sqlite3* db, sqlite3_stmt* stmt)
{
    const int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    check(db, rc);
}

// A transaction that is rolled back unless committed; inside one already open, it leaves that one
// to its owner. A reading one keeps one snapshot for a whole search instead of taking the file's
// read lock again for every row.
class Transaction {
public:
    enum Kind { Write, Read };
    explicit Transaction(sqlite3* db, Kind kind = Write) : m_db(sqlite3_get_autocommit(db) ? db : nullptr)
    {
        if (m_db)
            exec(db, kind == Write ? "BEGIN IMMEDIATE" : "BEGIN");
    }
    ~Transaction()
    {
        if (m_db)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void commit()
    {
        if (m_db)
            exec(m_db, "COMMIT");
        m_db = nullptr;
    }

private:
    sqlite3* m_db;
};

enum Statement {
    SelectRow,
    InsertCard,
    UpdateCard,
    DeleteCardRow,
    InsertWords,
    DeleteWords,
    Match,
    DescribeRow,
    FirstInNotes,
    StatementCount
};

const char* const StatementSql[StatementCount] = {
    "SELECT name, tbl, notes FROM cards WHERE id = ?1",
    "INSERT INTO cards(name, size, mtime, tbl, notes, ctime, marks) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
    "UPDATE cards SET size = ?2, mtime = ?3, tbl = ?4, notes = ?5, ctime = ?6, marks = ?7 WHERE id = ?1",
    "DELETE FROM cards WHERE id = ?1",
    "INSERT INTO words(rowid, name, tbl, notes) VALUES(?1, ?2, ?3, ?4)",
    "INSERT INTO words(words, rowid, name, tbl, notes) VALUES('delete', ?1, ?2, ?3, ?4)",
    "SELECT rowid FROM words WHERE words MATCH ?1",
    // Marked notes are left unread here: their excerpt reads only the part around the match.
    "SELECT name, tbl, marks, CASE WHEN marks IS NULL THEN notes END FROM cards WHERE id = ?1",
    "SELECT first_in_notes(words) FROM words WHERE words MATCH ?1 AND rowid = ?2",
};

// The words table's columns, as the statements above name them.
constexpr int NotesColumn = 2;

// first_in_notes(words): the number of the first word in the notes where a phrase of the query
// matches, or -1. The index keeps the words' numbers, not their places in the text. Each phrase's
// places are walked in order only up to its first in the notes: a word that a long card holds a
// million times costs no more than one it holds once.
void firstInNotes(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* out, int, sqlite3_value**)
{
    int first = -1;
    for (int phrase = 0; phrase < api->xPhraseCount(fts); ++phrase) {
        Fts5PhraseIter it;
        int column = -1, offset = -1;
        if (api->xPhraseFirst(fts, phrase, &it, &column, &offset) != SQLITE_OK)
            continue;
        while (column >= 0 && column < NotesColumn)
            api->xPhraseNext(fts, &it, &column, &offset);
        if (column == NotesColumn && (first < 0 || offset < first))
            first = offset;
    }
    sqlite3_result_int(out, first);
}

void addFunctions(sqlite3* db)
{
    fts5_api* api = nullptr;
    sqlite3_stmt* stmt = nullptr;
    check(db, sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr));
    sqlite3_bind_pointer(stmt, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (!api || api->iVersion < 2)
        throw SqlFailure{SQLITE_ERROR};
    check(db, api->xCreateFunction(api, "first_in_notes", nullptr, firstInNotes, nullptr));
}

// A mark: the number of a word of the notes, where it starts in their UTF-8 and in their text.
struct NotesMark {
    quint32 word;
    quint32 byte;
    quint32 at;
};
constexpr qsizetype MarkBytes = 12;

QByteArray notesMarks(const QString& notes)
{
    if (notes.size() <= MarkedNotesChars)
        return {};
    QByteArray out;
    const auto put = [&out](quint32 v) {
        for (int i = 0; i < 4; ++i)
            out.append(char((v >> (8 * i)) & 0xFF));
    };
    const auto words = WordSpans(notes);
    qsizetype bytes = 0, at = 0, lastByte = -MarkEveryBytes, lastWord = -MarkEveryWords;
    for (qsizetype w = 0; w < words.size(); ++w) {
        // The UTF-8 length of the text before this word, counted on from the last one.
        for (; at < words[w].first; ++at) {
            const char16_t c = notes[at].unicode();
            bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : QChar::isHighSurrogate(c) ? 4 : QChar::isLowSurrogate(c) ? 0 : 3;
        }
        if (w - lastWord >= MarkEveryWords || bytes - lastByte >= MarkEveryBytes) {
            put(quint32(w));
            put(quint32(bytes));
            put(quint32(at));
            lastWord = w;
            lastByte = bytes;
        }
    }
    return out;
}

// The last mark at or before a word.
std::optional<NotesMark> markBefore(const QByteArray& marks, int word)
{
    const auto get = [&marks](qsizetype i, int field) {
        const auto* p = reinterpret_cast<const uchar*>(marks.constData()) + i * MarkBytes + field * 4;
        return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
    };
    qsizetype lo = 0, hi = marks.size() / MarkBytes; // the first mark after the word is in [lo, hi]
    while (lo < hi) {
        const qsizetype mid = (lo + hi) / 2;
        if (get(mid, 0) <= quint32(word))
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0)
        return std::nullopt;
    return NotesMark{get(lo - 1, 0), get(lo - 1, 1), get(lo - 1, 2)};
}

// A short piece of the text around its first match, the matches in bold.
QString excerptOf(QStringView text, const QList<std::pair<qsizetype, qsizetype>>& ranges);

// A table row as the grid shows it, "Klíč: hodnota", not as its file holds it.
QString rowExcerpt(QStringView line, QList<std::pair<qsizetype, qsizetype>> ranges)
{
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return excerptOf(line, ranges);
    const QString shown = line.left(eq).toString() + QStringLiteral(": ") + line.mid(eq + 1).toString();
    for (auto& [start, end] : ranges) {
        if (start > eq)
            ++start;
        if (end > eq)
            ++end;
    }
    return excerptOf(shown, ranges);
}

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
    : m_folder(std::move(cardFolder)), m_basePath(std::move(indexPath)), m_path(m_basePath),
      m_readers(std::make_unique<QThreadPool>())
{
    // Two readers keep up with the writing thread; more would only take cores from the window.
    m_readers->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 2));
    m_readers->setThreadPriority(QThread::LowPriority);
    if (!m_folder.endsWith(u'/'))
        m_folder += u'/';
}

SearchIndex::~SearchIndex()
{
    try {
        commitPending();
    } catch (const SqlFailure&) {
    }
    closeDb();
}

void SearchIndex::commitPending()
{
    if (!m_pending)
        return;
    m_pending = false;
    exec(m_db, "COMMIT");
}

void SearchIndex::rollbackPending()
{
    if (m_pending && m_db)
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    m_pending = false;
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
    addFunctions(m_db);
    const qint64 tables = scalar(m_db, "SELECT count(*) FROM sqlite_master");
    if (tables > 0) {
        const bool ours = scalar(m_db, "PRAGMA application_id") == ApplicationId;
        const qint64 version = scalar(m_db, "PRAGMA user_version");
        if (!ours || version != SchemaVersion)
            throw ForeignFile{ours && version < SchemaVersion};
    }
    // Large pages take the rows of a card's texts and the word lists in fewer pieces: the index is
    // built in two thirds of the time. Only a new file takes it, before anything is written.
    exec(m_db, "PRAGMA page_size=16384");
    if (file) {
        exec(m_db, "PRAGMA journal_mode=WAL");
        // The log is emptied once an indexing run is done; between runs it stays small.
        exec(m_db, "PRAGMA journal_size_limit=4194304");
    }
    // A cache: losing the last moments on a power cut costs a re-index, never a card.
    exec(m_db, "PRAGMA synchronous=NORMAL");
    // A search reads a thousand rows spread over the file: from the page cache directly, not a
    // system call each.
    if (file)
        exec(m_db, "PRAGMA mmap_size=1073741824");

    Transaction t(m_db);
    exec(m_db, "CREATE TABLE IF NOT EXISTS cards(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, size INTEGER, "
               "mtime INTEGER, tbl TEXT, notes TEXT, ctime INTEGER, marks BLOB)");
    // The words are the folded texts, joined by spaces: the ascii tokenizer only splits them.
    // The first letter of every word has an index of its own: a first letter typed matches most
    // cards, and merging the lists of every word it begins takes a hundred times longer (160 ms
    // over 100,000 cards, against 13). Two and three letters are left out: their indexes would
    // each add about a fifth to the file and to the building, for a few milliseconds at the second
    // letter and none at the third.
    exec(m_db, "CREATE VIRTUAL TABLE IF NOT EXISTS words USING fts5(name, tbl, notes, content='', "
               "tokenize='ascii', prefix='1')");
    exec(m_db, QStringLiteral("PRAGMA application_id=%1").arg(ApplicationId).toUtf8().constData());
    exec(m_db, QStringLiteral("PRAGMA user_version=%1").arg(SchemaVersion).toUtf8().constData());
    t.commit();
}

QString SearchIndex::generationPath(int generation) const
{
    if (generation == 0)
        return m_basePath;
    const QString number = u'.' + QString::number(generation);
    return m_basePath.endsWith(indexSuffix()) ? m_basePath.chopped(indexSuffix().size()) + number + indexSuffix()
                                              : m_basePath + number;
}

QList<int> SearchIndex::generations() const
{
    const QFileInfo base(m_basePath);
    const QString baseName = base.fileName();
    const bool suffixed = baseName.endsWith(indexSuffix());
    const QString stem = (suffixed ? baseName.chopped(indexSuffix().size()) : baseName) + u'.';
    const QString suffix = suffixed ? indexSuffix() : QString();
    QList<int> found;
    for (const QString& name : namesStartingWith(base.absolutePath(), stem)) {
        if (name == baseName) {
            found.append(0);
            continue;
        }
        if (!name.endsWith(suffix))
            continue;
        const QStringView number = QStringView(name).sliced(stem.size(), name.size() - stem.size() - suffix.size());
        bool ok = false;
        const int generation = number.toInt(&ok);
        if (ok && generation > 0 && number == QString::number(generation))
            found.append(generation);
    }
    if (QFileInfo::exists(m_basePath) && !found.contains(0))
        found.append(0);
    std::sort(found.begin(), found.end());
    return found;
}

void SearchIndex::setAsideUnused(int generation, bool keep)
{
    const QString path = generationPath(generation);
    KernelLock only;
    // Another copy still holds it, or no lock tells: it stays, and a later start tries again.
    if (only.take(path + lockSuffix(), true) != KernelLock::State::Taken)
        return;
    const QString aside = m_basePath + QStringLiteral(".damaged");
    if (keep)
        QFile::remove(aside);
    if (!keep || !QFile::rename(path, aside))
        QFile::remove(path);
    for (const char16_t* suffix : {u"-wal", u"-shm"})
        QFile::remove(path + QString::fromUtf16(suffix));
    only.release(true);
}

bool SearchIndex::openFile(int past, bool keepPast)
{
    if (m_basePath.isEmpty() || !QDir().mkpath(QFileInfo(m_basePath).absolutePath()))
        return false;
    for (int attempt = 0; attempt < 8; ++attempt) {
        // The newest file, which every start takes; after one found unusable, a newer one.
        const QList<int> known = generations();
        const int generation = std::max(known.isEmpty() ? 0 : known.last(), past + 1);
        const QString path = generationPath(generation);
        // Held while this copy uses the file: a copy that found it damaged leaves it in place.
        if (m_use.take(path + lockSuffix(), true, true) == KernelLock::State::Busy)
            continue; // set aside just now: a newer one is there
        // Set aside between the look and the lock, as a superseded file is: the newer one is taken.
        if (!QFileInfo::exists(path)) {
            const QList<int> now = generations();
            if (!now.isEmpty() && now.last() > generation) {
                m_use.release();
                continue;
            }
        }
        m_createdFile = !QFileInfo::exists(path);
        const QByteArray name = QFile::encodeName(path);
        const int rc = sqlite3_open_v2(name.constData(), &m_db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        // What is set aside stays for a look, unless it is only an index of an earlier schema.
        bool keep = true;
        try {
            check(m_db, rc);
            prepareSchema(true);
            m_path = path;
            m_generation = generation;
            // The files this one supersedes go once no copy uses them any more.
            for (int older : known)
                if (older < generation)
                    setAsideUnused(older, older == past ? keepPast : true);
            return true;
        } catch (const SqlFailure& f) {
            closeDb();
            m_use.release();
            if (!isDamage(f.code))
                return false;
        } catch (const ForeignFile& f) {
            closeDb();
            m_use.release();
            keep = !f.older;
        }
        past = generation;
        keepPast = keep;
    }
    return false;
}

void SearchIndex::openMemory()
{
    m_path.clear();
    m_use.release();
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
    if (!m_db)
        return;
    try {
        loadRows();
    } catch (const SqlFailure& f) {
        recover(f.code);
    }
}

void SearchIndex::loadRows()
{
    m_rows.clear();
    m_idPosition.clear();
    m_next = 0;
    m_purged = false;
    sqlite3_stmt* stmt = nullptr;
    check(m_db, sqlite3_prepare_v2(m_db, "SELECT id, name, size, mtime, ctime FROM cards", -1, &stmt, nullptr));
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const Row row{sqlite3_column_int64(stmt, 0), sqlite3_column_int64(stmt, 2), sqlite3_column_int64(stmt, 3),
                      sqlite3_column_int64(stmt, 4)};
        const QString name = columnText(stmt, 1);
        m_rows.insert(name, row);
        if (const auto pos = m_position.constFind(name); pos != m_position.cend())
            setPosition(row.id, *pos);
    }
    sqlite3_finalize(stmt);
    check(m_db, rc);
}

// After a failure: a damaged file is set aside and made anew; a file that cannot be written gives
// way to an index in memory. Either way every listed card is checked again.
void SearchIndex::recover(int code)
{
    rollbackPending();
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
    // A full disk: a file this run made goes again, unless another copy has taken to it, so that
    // the cache gives back the room it took; the index stays in memory. An older file keeps its
    // log, which another copy may be using: the rollback leaves the room in it for the next writes.
    if (code == SQLITE_FULL && m_createdFile && !m_path.isEmpty()) {
        m_use.release();
        setAsideUnused(m_generation, false);
    }
    if (++m_recoveries > MaxRecoveries) {
        m_disabled = true;
        return;
    }
    if (!m_path.isEmpty() && isDamage(code)) {
        // Other copies may still use the damaged file: it is left to them, and this one goes on in
        // a newer file.
        m_use.release();
        if (!openFile(m_generation))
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

void SearchIndex::setPosition(qint64 id, int position)
{
    // Row ids count up from 1 as cards are added; one far beyond that comes from a file gone
    // wrong, and is not worth the memory.
    if (id <= 0 || id > MaxRowId)
        return;
    if (size_t(id) >= m_idPosition.size()) {
        if (position < 0)
            return;
        m_idPosition.resize(size_t(id) + 1, -1);
    }
    m_idPosition[size_t(id)] = position;
}

int SearchIndex::positionOf(qint64 id) const
{
    return id > 0 && quint64(id) < m_idPosition.size() ? m_idPosition[size_t(id)] : -1;
}

bool SearchIndex::undecodableIdentity(const QString& fileName, FileIdentity* identity)
{
    if (!fileName.contains(QChar::ReplacementCharacter))
        return false;
    if (!m_undecodable)
        m_undecodable = undecodableFiles(m_folder);
    const auto it = m_undecodable->constFind(fileName);
    if (it == m_undecodable->cend())
        return false;
    *identity = *it;
    return true;
}

void SearchIndex::setListed(const QStringList& fileNames)
{
    m_undecodable.reset();
    // The same names read again: only their files are compared anew, and the results shown stay
    // unless a card turns out changed.
    if (fileNames == m_listed) {
        m_next = 0;
        return;
    }
    m_listed = fileNames;
    m_position.clear();
    m_position.reserve(fileNames.size());
    for (qsizetype i = 0; i < fileNames.size(); ++i)
        m_position.insert(fileNames[i], int(i));
    m_idPosition.clear();
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
        if (const auto pos = m_position.constFind(it.key()); pos != m_position.cend())
            setPosition(it->id, *pos);
    m_next = 0;
    m_purged = false;
    ++m_changes; // the results shown follow the list
}

std::optional<SearchIndex::StoredCard> SearchIndex::storedCard(qint64 id)
{
    sqlite3_stmt* select = statement(SelectRow);
    sqlite3_bind_int64(select, 1, id);
    const int rc = sqlite3_step(select);
    if (rc != SQLITE_ROW) {
        sqlite3_reset(select);
        check(m_db, rc);
        return std::nullopt;
    }
    StoredCard card{columnText(select, 0), columnText(select, 1), columnText(select, 2)};
    sqlite3_reset(select);
    return card;
}

void SearchIndex::removeWords(qint64 id)
{
    const std::optional<StoredCard> card = storedCard(id);
    if (!card)
        return;
    // A contentless index forgets a row by being given the same words again.
    sqlite3_stmt* del = statement(DeleteWords);
    sqlite3_bind_int64(del, 1, id);
    bindText(del, 2, FoldedWords(CardNameOf(card->fileName)));
    bindText(del, 3, FoldedTableWords(card->tbl));
    bindText(del, 4, FoldedWords(card->notes));
    run(m_db, del);
}

// What one card gives the index, made off the writing thread: its texts as stored, and their words.
struct SearchIndex::CardWords {
    QByteArray tbl;
    QByteArray notes;
    QByteArray marks;
    QByteArray name;
    QByteArray tblWords;
    QByteArray notesWords;
    qint64 bytes() const { return tbl.size() + notes.size() + name.size() + tblWords.size() + notesWords.size(); }
};

SearchIndex::CardWords SearchIndex::readCardWords(const QString& folder, const QString& fileName)
{
    QString tbl;
    QString notes;
    try {
        // The same bounded reading as opening the card: a card over the limits is found by name only.
        const CardTexts texts = ReadCardTexts(folder + fileName);
        tbl = texts.table.join(u'\n');
        notes = WithNewlines(texts.notes); // as the editor counts them: a line break is one character
    } catch (...) {
        // Not traced: a damaged card is an ordinary find here, and a folder may hold thousands.
        // It is still found by its name, and opening it tells the user what is wrong with it.
        tbl.clear();
        notes.clear();
    }
    return {tbl.toUtf8(),
            notes.toUtf8(),
            notesMarks(notes),
            FoldedWords(CardNameOf(fileName)).toUtf8(),
            FoldedTableWords(tbl).toUtf8(),
            FoldedWords(notes).toUtf8()};
}

// Only the card's name: for a card whose words could not be made.
SearchIndex::CardWords SearchIndex::nameWords(const QString& fileName)
{
    CardWords words;
    words.name = FoldedWords(CardNameOf(fileName)).toUtf8();
    return words;
}

SearchIndex::CardWords SearchIndex::wordsOrName(const QString& folder, const QString& fileName)
{
    try {
        return readCardWords(folder, fileName);
    } catch (...) {
        return nameWords(fileName);
    }
}

void SearchIndex::indexCard(const QString& fileName, qint64 size, qint64 mtime, qint64 ctime, const CardWords& card)
{
    // The update and the insert take the same card columns after the row's key.
    const auto writeCard = [&](sqlite3_stmt* row) {
        sqlite3_bind_int64(row, 2, size);
        sqlite3_bind_int64(row, 3, mtime);
        bindUtf8(row, 4, card.tbl);
        bindUtf8(row, 5, card.notes);
        sqlite3_bind_int64(row, 6, ctime);
        if (card.marks.isEmpty())
            sqlite3_bind_null(row, 7);
        else
            sqlite3_bind_blob(row, 7, card.marks.constData(), int(card.marks.size()), SQLITE_STATIC);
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
        it = m_rows.insert(fileName, Row{id, size, mtime, ctime});
        if (const auto pos = m_position.constFind(fileName); pos != m_position.cend())
            setPosition(id, *pos);
    }
    sqlite3_stmt* words = statement(InsertWords);
    sqlite3_bind_int64(words, 1, id);
    bindUtf8(words, 2, card.name);
    bindUtf8(words, 3, card.tblWords);
    bindUtf8(words, 4, card.notesWords);
    run(m_db, words);
    it->size = size;
    it->mtime = mtime;
    it->ctime = ctime;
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
    setPosition(id, -1);
    ++m_changes;
}

// Compares one card's file with the index: drops the card when its file is gone, and says whether
// it must be read again.
SearchIndex::Check SearchIndex::checkFile(const QString& fileName)
{
    Check check;
    FileIdentity info;
    if (!fileIdentityOf(m_folder + fileName, &info) && !undecodableIdentity(fileName, &info)) {
        check.dropped = m_rows.contains(fileName);
        deleteCard(fileName);
        return check;
    }
    check.size = info.size;
    check.mtime = info.modifiedNs;
    check.ctime = info.changedNs;
    const auto it = m_rows.constFind(fileName);
    // A restore that keeps the times, or a copy of the same size within one tick, still changes the
    // change time.
    check.stale = it == m_rows.cend() || it->size != check.size || it->mtime != check.mtime || it->ctime != check.ctime;
    return check;
}

bool SearchIndex::syncStep(int budget)
{
    open();
    if (!m_db)
        return false;
    try {
        if (!m_pending) {
            exec(m_db, "BEGIN IMMEDIATE");
            m_pending = true;
            m_pendingSince.start();
        }
        if (!m_purged) {
            QStringList vanished;
            for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
                if (!m_position.contains(it.key()))
                    vanished.append(it.key());
            for (const QString& name : std::as_const(vanished))
                deleteCard(name);
            m_purged = true;
        }
        struct Stale {
            QString fileName;
            Check check;
        };
        std::vector<Stale> stale;
        int cost = 0;
        while (m_next < m_listed.size() && cost < budget) {
            const QString& fileName = m_listed[m_next++];
            const Check check = checkFile(fileName);
            cost += check.stale ? IndexCost : 1;
            if (check.stale)
                stale.push_back({fileName, check});
        }
        // The changed cards are read on other threads, a few ahead of the one being written: the
        // writing and the reading then take about as long as the reading alone would. Large cards
        // read ahead hold their texts until written; past a bound, no more are asked for.
        // This thread owns `ahead` and the index; each reader owns its card until it hands the words
        // over through its promise. `held` is the one count both sides change, hence atomic.
        std::deque<std::future<CardWords>> ahead;
        const auto held = std::make_shared<std::atomic<qint64>>(0);
        size_t asked = 0;
        const auto askMore = [&] {
            while (asked < stale.size() && ahead.size() < ReadAhead && (ahead.empty() || *held < MaxBytesAhead)) {
                auto promise = std::make_shared<std::promise<CardWords>>();
                ahead.push_back(promise->get_future());
                m_readers->start([promise, held, folder = m_folder, fileName = stale[asked].fileName] {
                    try {
                        CardWords words = readCardWords(folder, fileName);
                        *held += words.bytes();
                        promise->set_value(std::move(words));
                    } catch (...) { // out of memory: the writer falls back to the name
                        promise->set_exception(std::current_exception());
                    }
                });
                ++asked;
            }
        };
        for (const Stale& card : stale) {
            askMore();
            CardWords words;
            try {
                words = ahead.front().get();
                *held -= words.bytes();
            } catch (...) {
                qWarning().noquote() << "Search index: the card" << card.fileName
                                     << "is found by its name only:" << Async::FailureText(std::current_exception());
                words = nameWords(card.fileName);
            }
            ahead.pop_front();
            indexCard(card.fileName, card.check.size, card.check.mtime, card.check.ctime, words);
        }
        m_wroteSinceTruncate = m_wroteSinceTruncate || !stale.empty();
        if (m_next >= m_listed.size() || m_pendingSince.elapsed() >= CommitEveryMs)
            commitPending();
        if (m_next >= m_listed.size() && m_wroteSinceTruncate && !m_path.isEmpty()) {
            // A run is done: the log goes back into the file and is cut to nothing, since the exit
            // ends the process at once and SQLite would not do it then. Another copy reading just
            // now keeps it for later; that is no failure.
            m_wroteSinceTruncate = false;
            sqlite3_exec(m_db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        }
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
    m_undecodable.reset();
    try {
        Transaction t(m_db);
        const Check check = checkFile(fileName);
        if (check.stale)
            indexCard(fileName, check.size, check.mtime, check.ctime, wordsOrName(m_folder, fileName));
        t.commit();
        // What the program itself wrote is kept at once, with what the steps left pending.
        commitPending();
        return check.stale || check.dropped;
    } catch (const SqlFailure& f) {
        recover(f.code);
        return true;
    }
}

// Up to `length` bytes of a card's stored notes from `offset` on, as text; a window cut inside a
// character ends before it, and one cut inside a word, where `wholeWords`, before that word.
QString SearchIndex::notesWindow(qint64 id, qsizetype offset, int length, bool wholeWords)
{
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(m_db, "main", "cards", "notes", id, 0, &blob) != SQLITE_OK) {
        sqlite3_blob_close(blob);
        return {};
    }
    const int size = sqlite3_blob_bytes(blob);
    QByteArray bytes;
    if (offset < size) {
        bytes.resize(std::min<qsizetype>(length, size - offset));
        if (sqlite3_blob_read(blob, bytes.data(), int(bytes.size()), int(offset)) != SQLITE_OK)
            bytes.clear();
    }
    sqlite3_blob_close(blob);
    const bool cut = offset + bytes.size() < size;
    if (cut) {
        qsizetype end = bytes.size();
        while (end > 0 && (uchar(bytes[end - 1]) & 0xC0) == 0x80)
            --end;
        bytes.truncate(end > 0 ? end - 1 : 0);
    }
    QString window = QString::fromUtf8(bytes);
    if (cut && wholeWords) {
        const auto words = WordSpans(window);
        if (!words.isEmpty() && words.last().second == window.size())
            window.truncate(words.last().first);
    }
    return window;
}

// The excerpt of notes too long to read for every search that shows them. A word that begins many
// words, as the first letters typed do, is most often met at once: the notes' first few kilobytes
// are looked at first. Otherwise FTS5 names the first matching word by its number, the marks say
// where a word near it starts, and only a bounded window from there is read and matched. (FTS5
// walks the places of every word a short prefix begins, in notes of millions of words, to name it.)
bool SearchIndex::notesMatchNear(SearchHit& hit, qint64 id, const QByteArray& marks, const SearchQuery& query,
                                 const QString& expression)
{
    const QString head = notesWindow(id, 0, NotesHeadBytes, true);
    if (const auto ranges = FindMatches(query, head); !ranges.isEmpty()) {
        hit.place = SearchPlace::Notes;
        hit.start = ranges.first().first;
        hit.length = ranges.first().second - ranges.first().first;
        hit.excerpt = excerptOf(head, ranges);
        return true;
    }
    sqlite3_stmt* first = statement(FirstInNotes);
    bindText(first, 1, expression);
    sqlite3_bind_int64(first, 2, id);
    const int rc = sqlite3_step(first);
    const int word = rc == SQLITE_ROW ? sqlite3_column_int(first, 0) : -1;
    sqlite3_reset(first);
    check(m_db, rc);
    const std::optional<NotesMark> mark = word >= 0 ? markBefore(marks, word) : std::nullopt;
    if (!mark)
        return false;
    const QString window = notesWindow(id, qsizetype(mark->byte), MarkedWindowBytes, false);
    // The match is searched for from a few words before the one FTS5 named, so that the excerpt
    // has its words before it; a word that the index split otherwise than the text does is found
    // further on in the window.
    const auto words = WordSpans(window);
    const qsizetype nth = qsizetype(word) - qsizetype(mark->word);
    const qsizetype from = words.isEmpty() ? 0 : words[std::clamp<qsizetype>(nth - 8, 0, words.size() - 1)].first;
    const QStringView rest = QStringView(window).sliced(from);
    const auto ranges = FindMatches(query, rest);
    if (ranges.isEmpty())
        return false;
    hit.place = SearchPlace::Notes;
    hit.start = qsizetype(mark->at) + from + ranges.first().first;
    hit.length = ranges.first().second - ranges.first().first;
    hit.excerpt = excerptOf(rest, ranges);
    if (mark->at + from > 0 && !hit.excerpt.startsWith(u'…'))
        hit.excerpt.prepend(u'…');
    return true;
}

SearchHit SearchIndex::makeHit(const QString& fileName, qint64 id, const SearchQuery& query, const QString& expression)
{
    SearchHit hit;
    hit.fileName = fileName;
    const QString name = CardNameOf(fileName);
    if (const auto ranges = FindMatches(query, name); !ranges.isEmpty()) {
        hit.excerpt = excerptOf(name, ranges);
        return hit;
    }
    hit.excerpt = name.toHtmlEscaped();
    sqlite3_stmt* select = statement(DescribeRow);
    sqlite3_bind_int64(select, 1, id);
    const int rc = sqlite3_step(select);
    if (rc != SQLITE_ROW) {
        sqlite3_reset(select);
        check(m_db, rc);
        return hit;
    }
    const QString tbl = columnText(select, 1);
    const auto* marksData = static_cast<const char*>(sqlite3_column_blob(select, 2));
    const QByteArray marks(marksData, marksData ? sqlite3_column_bytes(select, 2) : 0);
    const QString notes = columnText(select, 3);
    sqlite3_reset(select);
    int row = 0;
    for (QStringView line : QStringView(tbl).tokenize(u'\n')) {
        if (const auto ranges = FindMatches(query, line); !ranges.isEmpty()) {
            hit.place = SearchPlace::Table;
            hit.row = row;
            hit.excerpt = rowExcerpt(line, ranges);
            return hit;
        }
        ++row;
    }
    if (!marks.isEmpty()) {
        notesMatchNear(hit, id, marks, query, expression);
    } else if (const auto ranges = FindMatches(query, notes); !ranges.isEmpty()) {
        hit.place = SearchPlace::Notes;
        hit.start = ranges.first().first;
        hit.length = ranges.first().second - ranges.first().first;
        hit.excerpt = excerptOf(notes, ranges);
    }
    return hit;
}

SearchAnswer SearchIndex::search(const SearchQuery& query, qsizetype limit)
{
    SearchAnswer answer;
    answer.wordsCut = query.wordsCut;
    answer.charsCut = query.charsCut;
    const QString expression = MatchExpression(query);
    open();
    if (expression.isEmpty() || !m_db)
        return answer;
    try {
        Transaction snapshot(m_db, Transaction::Read);
        std::vector<int> found;
        found.reserve(size_t(m_listed.size()));
        sqlite3_stmt* match = statement(Match);
        bindText(match, 1, expression);
        int rc;
        while ((rc = sqlite3_step(match)) == SQLITE_ROW) {
            // Only what the card list shows: a card gone from it is not a result.
            if (const int pos = positionOf(sqlite3_column_int64(match, 0)); pos >= 0)
                found.push_back(pos);
        }
        sqlite3_reset(match);
        check(m_db, rc);
        answer.total = qsizetype(found.size());
        const auto shown = std::min<qsizetype>(limit, answer.total);
        std::partial_sort(found.begin(), found.begin() + shown, found.end());
        answer.fileNames.reserve(shown);
        for (qsizetype i = 0; i < shown; ++i)
            answer.fileNames.append(m_listed[found[size_t(i)]]);
    } catch (const SqlFailure& f) {
        if (f.code != SQLITE_ERROR)
            recover(f.code);
        return {};
    }
    return answer;
}

QList<SearchHit> SearchIndex::describe(const SearchQuery& query, const QStringList& fileNames)
{
    // A card not indexed (any more), or one the index failed on, is described by its name only.
    const auto byName = [](const QString& fileName) {
        SearchHit hit;
        hit.fileName = fileName;
        hit.excerpt = CardNameOf(fileName).toHtmlEscaped();
        return hit;
    };
    QList<SearchHit> hits;
    hits.reserve(fileNames.size());
    const QString expression = MatchExpression(query);
    open();
    try {
        std::optional<Transaction> snapshot;
        if (m_db)
            snapshot.emplace(m_db, Transaction::Read);
        for (const QString& fileName : fileNames) {
            const auto it = m_rows.constFind(fileName);
            hits.append(it != m_rows.cend() && !expression.isEmpty() ? makeHit(fileName, it->id, query, expression)
                                                                     : byName(fileName));
        }
    } catch (const SqlFailure& f) {
        if (f.code != SQLITE_ERROR)
            recover(f.code);
        for (qsizetype i = hits.size(); i < fileNames.size(); ++i)
            hits.append(byName(fileNames[i]));
    }
    return hits;
}

#pragma once

#include "cards/PlatformFs.h"
#include "cards/PlatformLock.h"
#include "cards/SearchQuery.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QThreadPool;
struct sqlite3;
struct sqlite3_stmt;

// Where a card matched: its name, a row of its table, or its notes.
enum class SearchPlace { Name, Table, Notes };

struct SearchHit {
    QString fileName;
    SearchPlace place = SearchPlace::Name;
    QString excerpt;      // rich text: the matched words in bold
    int row = -1;         // the table row that holds the match
    qsizetype start = -1; // the match in the notes, where a line break counts one character
    qsizetype length = 0;
};

struct SearchAnswer {
    qsizetype total = 0;   // matching listed cards
    QStringList fileNames; // the first of them in the list's order
    bool wordsCut = false; // the query had more words, or characters, than count
    bool charsCut = false;
};

// The full-text index of one card folder, kept in an SQLite FTS5 database that is only a cache: a
// damaged or foreign file is made anew beside it and set aside once no copy of the program uses it,
// and where no file can be written the index is kept in memory. Copies of the program on one
// computer share the file. Nothing here throws. One thread uses an instance at a time.
class SearchIndex final {
public:
    // The index file; an empty path keeps the index in memory.
    SearchIndex(QString cardFolder, QString indexPath);
    ~SearchIndex();
    SearchIndex(const SearchIndex&) = delete;
    SearchIndex& operator=(const SearchIndex&) = delete;

    // The index file of a program folder, in the user's cache folder; empty when there is none.
    static QString IndexPathFor(const QString& programDir);

    // The card files listed, in the list's order. Only they are found; the others are dropped
    // from the index by the following syncStep.
    void setListed(const QStringList& fileNames);
    // Brings the next listed cards up to date by their size and modification time, at most about
    // `budget` file checks' worth of work; true while cards are left to check.
    bool syncStep(int budget);
    // A step's budget that holds a step to about a tenth of a second: large enough that committing
    // costs little, small enough that a search waiting behind it is answered soon.
    static constexpr int StepBudget = 20000;
    qsizetype checkedCount() const { return m_next; }
    qsizetype listedCount() const { return m_listed.size(); }
    // Brings one card up to date at once (a save, a new or deleted card); true when it changed.
    bool refresh(const QString& fileName);

    // The matching listed cards, the first `limit` of them in the list's order.
    SearchAnswer search(const SearchQuery& query, qsizetype limit);
    // Where the query matches in each of these cards, with an excerpt: only for the rows a list
    // shows. Each costs a bounded part of the card's texts, however long its notes.
    QList<SearchHit> describe(const SearchQuery& query, const QStringList& fileNames);

    // Grows with every change of what is indexed.
    quint64 changeCount() const { return m_changes; }
    QString path() const { return m_path; }

private:
    struct Row {
        qint64 id = 0;
        qint64 size = -1;
        qint64 mtime = 0; // ns
        qint64 ctime = 0; // ns: the change time, which no tool sets back, where the system keeps one
    };
    void open();
    // The index file is numbered: after damage, copies go on in a newer one and leave the damaged
    // one to those still using it. A start takes the newest.
    QString generationPath(int generation) const;
    QList<int> generations() const; // those there, oldest first
    // Opens the newest file, one newer than `past` at least; the older ones are set aside (kept for
    // a look when so asked) once no copy uses them.
    bool openFile(int past = -1, bool keepPast = true);
    // Moves the file to a ".damaged" name, or only removes it, unless a copy still uses it.
    void setAsideUnused(int generation, bool keep);
    void openMemory();
    void prepareSchema(bool file);
    void closeDb();
    void commitPending();
    void rollbackPending();
    void recover(int code);
    void loadRows();
    struct CardWords;
    static CardWords readCardWords(const QString& folder, const QString& fileName);
    static CardWords nameWords(const QString& fileName);
    static CardWords wordsOrName(const QString& folder, const QString& fileName);
    void indexCard(const QString& fileName, qint64 size, qint64 mtime, qint64 ctime, const CardWords& card);
    // A card as the index keeps it: its file name and texts, for excerpts and for forgetting its words.
    struct StoredCard {
        QString fileName;
        QString tbl;
        QString notes;
    };
    std::optional<StoredCard> storedCard(qint64 id);
    void removeWords(qint64 id);
    void deleteCard(const QString& fileName);
    struct Check {
        qint64 size = 0;
        qint64 mtime = 0;
        qint64 ctime = 0;
        bool stale = false;   // to be read again
        bool dropped = false; // its file is gone, and so is its entry
    };
    Check checkFile(const QString& fileName);
    // A listed name that no file can be reached by: the list shows a file whose name is not UTF-8
    // so. Its file is found among those of such names, read once a pass; it is indexed by its name.
    bool undecodableIdentity(const QString& fileName, FileIdentity* identity);
    void setPosition(qint64 id, int position);
    int positionOf(qint64 id) const;
    SearchHit makeHit(const QString& fileName, qint64 id, const SearchQuery& query, const QString& expression);
    QString notesWindow(qint64 id, qsizetype offset, int length, bool wholeWords);
    bool notesMatchNear(SearchHit& hit, qint64 id, const QByteArray& marks, const SearchQuery& query,
                        const QString& expression);
    sqlite3_stmt* statement(int which);

    QString m_folder;
    QString m_basePath; // the index file as named: the first of its numbers
    QString m_path;     // the one in use (before opening, the first); empty in memory
    int m_generation = 0;
    KernelLock m_use; // held shared on the one in use
    std::unique_ptr<QThreadPool> m_readers;
    sqlite3* m_db = nullptr;
    QList<sqlite3_stmt*> m_statements;
    bool m_disabled = false;
    // A write transaction that the steps keep open across several of them.
    bool m_pending = false;
    QElapsedTimer m_pendingSince;
    int m_recoveries = 0;
    bool m_createdFile = false;        // this run made the file: a full disk gets it removed again
    bool m_wroteSinceTruncate = false; // the log holds writes of this run's indexing

    QStringList m_listed;
    QHash<QString, int> m_position; // listed name → place in the list
    QHash<QString, Row> m_rows;     // what the index holds
    // A card's place in the list by its row id, -1 when not listed: a search looks up every card
    // that matches, up to all of them, and an array is what keeps that quick.
    std::vector<int> m_idPosition;
    qsizetype m_next = 0;
    std::optional<QHash<QString, FileIdentity>> m_undecodable;
    bool m_purged = false;
    quint64 m_changes = 0;
};

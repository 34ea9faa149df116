#pragma once

#include "cards/SearchIndex.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class QThread;

// Runs a card folder's search index on a thread of its own, so that neither start-up nor typing
// waits for it. Requests are queued; a search that a newer one has overtaken is dropped unanswered.
class SearchService final : public QObject {
    Q_OBJECT
public:
    // The index file as SearchIndex takes it: empty keeps it in memory.
    SearchService(const QString& cardFolder, const QString& indexPath, QObject* parent = nullptr);
    ~SearchService() override;

    // The card list was read: these names, in its order. The index is then brought up to date.
    void setListed(const QStringList& fileNames);
    // The program wrote, created or deleted this card file.
    void refresh(const QString& fileName);
    // Starts a search; its answer comes with the number returned, unless a newer search overtakes it.
    // Where the first `describeFirst` of its cards matched follows at once, as describe() gives it:
    // the rows a list shows first need no second asking.
    quint64 search(const QString& query, qsizetype describeFirst = 0);
    // Asks for where the search of that number matched in these of its cards, with excerpts; they
    // come with described(), unless a newer search overtakes it.
    void describe(quint64 generation, const QString& query, const QStringList& fileNames);

    // The most results an answer carries.
    static constexpr qsizetype ResultLimit = 1000;

signals:
    void answered(quint64 generation, const SearchAnswer& answer);
    void described(quint64 generation, const QList<SearchHit>& hits);
    // While the index is brought up to date: cards checked of those listed. Done when equal.
    void progress(qsizetype done, qsizetype total);
    // What is indexed changed: searches shown may run again.
    void changed();

private:
    class Worker;
    QThread* m_thread;
    // Made here, then lives on m_thread; this side only posts calls to it and never touches it.
    Worker* m_worker;
    // The newest search asked for: written by this side, read by the worker to drop an overtaken one.
    std::shared_ptr<std::atomic<quint64>> m_latest;
};

/*
 * Runs a SearchIndex on a low-priority thread of its own and hands its results back as signals.
 * Each public call only queues a closure for the worker, so the caller never waits for the index
 * and requests run one at a time in the order they were made. Answers return as closures through
 * the mailbox, which emit the service's signals. The two sides share one atomic, the number of the
 * latest search, by which the worker drops requests that a newer search has overtaken.
 */
#include "cards/SearchService.h"

#include "app/AsyncTask.h"

#include <QThread>

// Lives on the service's thread and owns everything there: the index, whether a bringing up to date
// is under way, what was last told. It reaches the service only through the mailbox, which delivers
// on the service's thread and nothing once the service is gone.
class SearchService::Worker final : public QObject {
public:
    Worker(const QString& folder, const QString& path, SearchService* service, std::shared_ptr<Async::Mailbox> box,
           std::shared_ptr<std::atomic<quint64>> latest)
        : m_index(folder, path), m_service(service), m_box(std::move(box)), m_latest(std::move(latest))
    {
    }

    void setListed(const QStringList& names)
    {
        m_index.setListed(names);
        tellChanged();
        // A pass already under way goes on with the new list at its next queued step; a second
        // chain of steps beside it would only double the work.
        if (!m_syncing) {
            m_syncing = true;
            QMetaObject::invokeMethod(
                this, [this] { syncStep(); }, Qt::QueuedConnection);
        }
    }

    void refresh(const QString& fileName)
    {
        m_index.refresh(fileName);
        tellChanged();
    }

    void search(quint64 generation, const QString& query, qsizetype describeFirst)
    {
        // A dropped search emits nothing. With searches 1, 2 and 3 queued, the number is already
        // 3, so 1 and 2 return here at once.
        if (generation != m_latest->load())
            return;
        const SearchQuery parsed = ParseSearchQuery(query);
        SearchAnswer answer = m_index.search(parsed, SearchService::ResultLimit);
        if (generation != m_latest->load())
            return;
        // Both together: the list is then painted once, whole, instead of once with placeholders.
        QList<SearchHit> hits = m_index.describe(parsed, answer.fileNames.mid(0, describeFirst));
        post([generation, answer = std::move(answer), hits = std::move(hits)](SearchService* s) {
            emit s->answered(generation, answer);
            if (!hits.isEmpty())
                emit s->described(generation, hits);
        });
    }

    void describe(quint64 generation, const QString& query, const QStringList& fileNames)
    {
        if (generation != m_latest->load())
            return;
        QList<SearchHit> hits = m_index.describe(ParseSearchQuery(query), fileNames);
        post([generation, hits = std::move(hits)](SearchService* s) { emit s->described(generation, hits); });
    }

private:
    void syncStep()
    {
        // Between two steps, queued searches are answered.
        const bool more = m_index.syncStep(SearchIndex::StepBudget);
        // The last step reports the full count, so progress ends with done equal to total, 0 of 0
        // for an empty list.
        const qsizetype done = more ? m_index.checkedCount() : m_index.listedCount();
        const qsizetype total = m_index.listedCount();
        post([done, total](SearchService* s) { emit s->progress(done, total); });
        tellChanged();
        if (more) {
            QMetaObject::invokeMethod(
                this, [this] { syncStep(); }, Qt::QueuedConnection);
        } else {
            m_syncing = false;
        }
    }

    // Compares counts rather than events: a step that takes the count from 5 to 9 gives one
    // signal, and one that changes nothing gives none.
    void tellChanged()
    {
        if (m_index.changeCount() == m_toldChanges)
            return;
        m_toldChanges = m_index.changeCount();
        post([](SearchService* s) { emit s->changed(); });
    }

    // The same hand-back as every background task's answer.
    template <typename F> void post(F&& f)
    {
        m_box->deliver([s = m_service, f = std::forward<F>(f)] { f(s); });
    }

    SearchIndex m_index;
    SearchService* m_service; // touched only on its own thread, by what the mailbox delivers
    std::shared_ptr<Async::Mailbox> m_box;
    std::shared_ptr<std::atomic<quint64>> m_latest;
    bool m_syncing = false;
    quint64 m_toldChanges = 0;
};

SearchService::SearchService(const QString& cardFolder, const QString& indexPath, QObject* parent)
    : QObject(parent), m_thread(new QThread), m_latest(std::make_shared<std::atomic<quint64>>(0))
{
    // Made without a parent, since Qt does not move an object that has one to another thread.
    m_worker = new Worker(cardFolder, indexPath, this, Async::Mailbox::of(this), m_latest);
    m_worker->moveToThread(m_thread);
    // Deletes the worker, and the index with it, on the thread that used them, before wait()
    // returns.
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start(QThread::LowPriority);
}

SearchService::~SearchService()
{
    // The step in progress is finished first, so this can block for as long as that takes.
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

void SearchService::setListed(const QStringList& fileNames)
{
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker, fileNames] { w->setListed(fileNames); }, Qt::QueuedConnection);
}

void SearchService::refresh(const QString& fileName)
{
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker, fileName] { w->refresh(fileName); }, Qt::QueuedConnection);
}

quint64 SearchService::search(const QString& query, qsizetype describeFirst)
{
    // Raised here and not in the queued call, so that a search already running sees it at its next
    // check.
    const quint64 generation = ++*m_latest;
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker, generation, query, describeFirst] { w->search(generation, query, describeFirst); },
        Qt::QueuedConnection);
    return generation;
}

// Takes the number of an earlier search without raising it, so several calls for the same results
// are all answered until a new search begins.
void SearchService::describe(quint64 generation, const QString& query, const QStringList& fileNames)
{
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker, generation, query, fileNames] { w->describe(generation, query, fileNames); },
        Qt::QueuedConnection);
}

/*
 * Keeps a process-wide list of transfers, so that the exit can cancel them together and wait.
 * begin() enters a run, and finish() wakes whoever waits for it. The list holds weak references,
 * so it keeps no run alive.
 */
#include "cards/TransferRun.h"

#include <chrono>
#include <vector>

#include <QtGlobal>

namespace {

std::mutex g_runsMutex;
std::vector<std::weak_ptr<TransferRun>> g_runs; // guarded by g_runsMutex; any thread

} // namespace

std::shared_ptr<TransferRun> TransferRun::begin()
{
    auto run = std::make_shared<TransferRun>();
    const std::lock_guard<std::mutex> lock(g_runsMutex);
    std::erase_if(g_runs, [](const std::weak_ptr<TransferRun>& w) { return w.expired(); });
    g_runs.push_back(run);
    return run;
}

void TransferRun::finish()
{
    {
        // Set under the mutex, or a waiter that had just read false could miss the wake-up.
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
    }
    m_done.notify_all();
}

bool TransferRun::waitFinished(int milliseconds)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_done.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_finished; });
}

void StopTransfersForExit(int milliseconds)
{
    // Strong references keep the runs alive while waiting, after the list's lock is released.
    std::vector<std::shared_ptr<TransferRun>> runs;
    {
        const std::lock_guard<std::mutex> lock(g_runsMutex);
        for (const auto& w : g_runs)
            if (auto run = w.lock())
                runs.push_back(std::move(run));
    }
    for (const auto& run : runs)
        run->cancel();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (const auto& run : runs) {
        // One deadline serves all: of 5000 ms, a first run taking 3000 leaves the next 2000. At 0
        // the flag is still checked.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        run->waitFinished(int(std::max<qint64>(0, left.count())));
    }
}

#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

// One import or export under way, shared by its window (which may cancel it) and its task (which
// asks after each card and says when it ends). The exit, which cannot be cancelled, stops every
// run after its current card and waits for that card, so that no card is cut off by the exit.
class TransferRun final {
public:
    // A new run, known to StopTransfersForExit until it finishes.
    static std::shared_ptr<TransferRun> begin();

    void cancel() { m_cancelled = true; }
    bool cancelled() const { return m_cancelled; }
    // Called by the task when it is done, whatever the outcome.
    void finish();
    // Waits at most the time for finish(); true when it came.
    bool waitFinished(int milliseconds);

private:
    std::atomic<bool> m_cancelled{false};
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
};

// Cancels every run under way and waits, at most the time in all, for each to finish its card.
void StopTransfersForExit(int milliseconds);

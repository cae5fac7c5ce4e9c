/*
 * Implements Host as a single-threaded pump. Other threads queue messages and tasks under mutex_
 * and signal wake_, and the main thread runs them one at a time in handleOne: queued tasks first,
 * then messages, then at most one due timer. Timers are polled rather than signalled, so
 * waitForEvents sleeps only until the earliest due time. The display methods only record what was
 * shown, for tests to read back under the lock.
 */
#include "tests/support/loop_host.h"

#include <algorithm>
#include <exception>

namespace gs::test {

// The constructing thread becomes the main thread, and start_ is the zero point of tickCount.
LoopHost::LoopHost() : mainThread_(std::this_thread::get_id()), start_(Clock::now()) {}

void LoopHost::postMessage(int message, int wparam, std::string text) {
    {
        std::lock_guard lock(mutex_);
        messages_.push_back({message, wparam, std::move(text)});
    }
    // Notified after the lock is released, so the woken thread does not block on it straight away.
    wake_.notify_all();
}

// Called with mutex_ held. It takes the first due timer in id order and reschedules it from now,
// not from the old due time, so a late timer does not fire catch-up rounds. For example, interval
// 100, due at 1000 and checked at 1030 gives a next due of 1130.
bool LoopHost::takeDueTimer(TimerId& id) {
    const auto now = Clock::now();
    for (auto& [timerId, t] : timers_)
        if (t.enabled && t.interval > 0 && t.due <= now) {
            t.due = now + std::chrono::milliseconds(t.interval);
            id = timerId;
            return true;
        }
    return false;
}

// One unit of main-thread work, run without the lock so that handlers may post, log and nest waits.
bool LoopHost::handleOne() {
    std::unique_lock lock(mutex_);
    if (!tasks_.empty()) {
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        try {
            // An exception is stored in the waiting thread's exception_ptr and rethrown there, not
            // on the main thread.
            task.fn();
        } catch (...) {
            *task.error = std::current_exception();
        }
        lock.lock();
        *task.done = true;
        taskDone_.notify_all();
        return true;
    }
    if (!messages_.empty()) {
        Message m = std::move(messages_.front());
        messages_.pop_front();
        lock.unlock();
        if (onMessage) onMessage(m.message, m.wparam, std::move(m.text));
        return true;
    }
    TimerId id{};
    // Still under the lock here; returning false releases it through the lock's destructor.
    if (!takeDueTimer(id)) return false;
    lock.unlock();
    if (onTimer) onTimer(id);
    return true;
}

void LoopHost::processMessages() {
    while (handleOne()) {
    }
}

// The earliest due time of an active timer, capped by limit; called with mutex_ held.
LoopHost::Clock::time_point LoopHost::nextDue(Clock::time_point limit) const {
    for (const auto& [id, t] : timers_)
        if (t.enabled && t.interval > 0) limit = std::min(limit, t.due);
    return limit;
}

void LoopHost::waitForEvents(int maxMs) {
    bool handled = false;
    while (handleOne()) handled = true;
    // When anything was handled, it returns without sleeping, so the caller can recheck its
    // condition.
    if (handled) return;
    {
        std::unique_lock lock(mutex_);
        // A negative maxMs counts as 0. Timers are not in the predicate, so the wait simply times
        // out at the earliest due time.
        const auto until = nextDue(Clock::now() + std::chrono::milliseconds(std::max(maxMs, 0)));
        wake_.wait_until(lock, until, [&] { return !messages_.empty() || !tasks_.empty(); });
    }
    processMessages();
}

void LoopHost::runOnMainThread(const std::function<void()>& fn) {
    // The main thread runs fn directly; queuing it would make it wait on itself for ever.
    if (std::this_thread::get_id() == mainThread_) {
        fn();
        return;
    }
    bool done = false;
    std::exception_ptr error;
    std::unique_lock lock(mutex_);
    // done and error live on this frame, which stays alive because this thread blocks until the
    // main thread sets done.
    tasks_.push_back({fn, &done, &error});
    wake_.notify_all();
    taskDone_.wait(lock, [&] { return done; });
    lock.unlock();
    if (error) std::rethrow_exception(error);
}

void LoopHost::setTimer(TimerId id, int intervalMs, bool enabled) {
    std::lock_guard lock(mutex_);
    // Creates the timer if absent; every call restarts the countdown at now plus the interval.
    Timer& t = timers_[id];
    t.interval = intervalMs;
    t.enabled = enabled;
    t.due = Clock::now() + std::chrono::milliseconds(intervalMs);
}

bool LoopHost::timerEnabled(TimerId id) const {
    std::lock_guard lock(mutex_);
    auto it = timers_.find(id);
    return it != timers_.end() && it->second.enabled;
}

int LoopHost::timerInterval(TimerId id) const {
    std::lock_guard lock(mutex_);
    auto it = timers_.find(id);
    // An unknown id gives 0.
    return it == timers_.end() ? 0 : it->second.interval;
}

std::uint32_t LoopHost::tickCount() const {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
    // Truncated to 32 bits, so the count wraps after about 49.7 days.
    return static_cast<std::uint32_t>(ms);
}

void LoopHost::setStatusText(const std::string& text) {
    std::lock_guard lock(mutex_);
    statusLines_.push_back(text);
}

void LoopHost::addMemoLine(const std::string& line) {
    std::lock_guard lock(mutex_);
    memo_.push_back(line);
}

void LoopHost::setMemoText(const std::string& text) {
    std::lock_guard lock(mutex_);
    memoText_ = text;
}

std::string LoopHost::memoText() const {
    std::lock_guard lock(mutex_);
    return memoText_;
}

void LoopHost::setClipboardText(const std::string& text) {
    std::lock_guard lock(mutex_);
    clipboard_ = text;
}

std::string LoopHost::clipboard() const {
    std::lock_guard lock(mutex_);
    return clipboard_;
}

void LoopHost::showGrid(GridRows rows, int /*columnWidth*/) {
    std::lock_guard lock(mutex_);
    grid_ = std::move(rows);
    // columnWidth is ignored. The show count lets a wait notice a new show even when the rows are
    // unchanged.
    ++gridShows_;
}

bool LoopHost::runUntil(const std::function<bool()>& pred, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // At the deadline, pred gets one last check.
        if (left <= 0) return pred();
        // Each round waits at most 50 ms, so pred is rechecked often even when no events arrive.
        waitForEvents(static_cast<int>(std::min<long long>(left, 50)));
    }
    return true;
}

std::string LoopHost::status() const {
    std::lock_guard lock(mutex_);
    // Empty before any status text was set.
    return statusLines_.empty() ? std::string() : statusLines_.back();
}

std::vector<std::string> LoopHost::statusLines() const {
    std::lock_guard lock(mutex_);
    return statusLines_;
}

bool LoopHost::statusContains(const std::string& part) const {
    std::lock_guard lock(mutex_);
    return std::any_of(statusLines_.begin(), statusLines_.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

std::vector<std::string> LoopHost::memo() const {
    std::lock_guard lock(mutex_);
    return memo_;
}

GridRows LoopHost::grid() const {
    std::lock_guard lock(mutex_);
    return grid_;
}

int LoopHost::gridShows() const {
    std::lock_guard lock(mutex_);
    return gridShows_;
}

}  // namespace gs::test

#pragma once
// A real, Qt-free main window for integration tests. The thread that constructs it is the
// "main" thread: it alone handles posted messages, timers and queued main-thread work, inside
// processMessages / waitForEvents / runUntil. Other threads (the CDP reader, the HTTP server)
// may post, log and call runOnMainThread, which blocks until the main thread has run the work.
//
// Danger: runOnMainThread from another thread waits for ever if the main thread never pumps;
// tests must keep pumping (runUntil) while such threads are active.

#include "base/host.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gs::test {

class LoopHost : public Host {
public:
    using MessageHandler = std::function<void(int message, int wparam, std::string text)>;
    using TimerHandler = std::function<void(TimerId)>;

    LoopHost();

    // Set before pumping; called on the main thread only.
    MessageHandler onMessage;
    TimerHandler onTimer;

    void postMessage(int message, int wparam = 0, std::string text = {}) override;
    void processMessages() override;
    void waitForEvents(int maxMs) override;
    void runOnMainThread(const std::function<void()>& fn) override;

    void setTimer(TimerId id, int intervalMs, bool enabled) override;
    bool timerEnabled(TimerId id) const override;
    int timerInterval(TimerId id) const override;
    std::uint32_t tickCount() const override;

    void setStatusText(const std::string& text) override;
    void addMemoLine(const std::string& line) override;
    void setMemoText(const std::string& text) override;
    void showGrid(GridRows rows, int columnWidth) override;
    void setClipboardText(const std::string& text) override;
    void bringToFront() override {}

    // Pumps until pred() holds or timeoutMs pass; returns pred()'s last value.
    bool runUntil(const std::function<bool()>& pred, int timeoutMs);

    // Thread-safe copies of what the window showed. statusLines() keeps every status text.
    std::string status() const;
    std::vector<std::string> statusLines() const;
    bool statusContains(const std::string& part) const;
    std::vector<std::string> memo() const;
    std::string memoText() const;
    std::string clipboard() const;
    GridRows grid() const;
    int gridShows() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Message {
        int message, wparam;
        std::string text;
    };
    struct Task {
        std::function<void()> fn;
        bool* done;
        std::exception_ptr* error;
    };
    struct Timer {
        int interval = 0;
        bool enabled = false;
        Clock::time_point due;
    };

    bool handleOne();
    bool takeDueTimer(TimerId& id);
    Clock::time_point nextDue(Clock::time_point limit) const;

    const std::thread::id mainThread_;
    const Clock::time_point start_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;     // something was queued for the main thread
    std::condition_variable taskDone_; // a runOnMainThread task finished
    std::deque<Message> messages_;
    std::deque<Task> tasks_;
    std::map<TimerId, Timer> timers_;
    std::vector<std::string> statusLines_;
    std::vector<std::string> memo_;
    std::string memoText_ = "Memo1", clipboard_;
    GridRows grid_;
    int gridShows_ = 0;
};

}  // namespace gs::test

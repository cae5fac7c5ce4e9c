#pragma once
// A deterministic stand-in for the main window: a message queue, timers on a clock that only
// moves when the test (or a wait) moves it, and records of what the window would show.

#include "base/host.h"

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace gs::test {

class FakeHost : public Host {
public:
    struct Message {
        int message, wparam;
        std::string text;
    };
    using MessageHandler = std::function<void(int message, int wparam, std::string text)>;
    using TimerHandler = std::function<void(TimerId)>;

    // Where queued messages and timer events go (normally Form::HandleMessage / HandleTimer).
    MessageHandler onMessage;
    TimerHandler onTimer;

    // Any thread (a session's reader posts from its own).
    void postMessage(int message, int wparam = 0, std::string text = {}) override {
        std::lock_guard lock(queueMutex_);
        queue.push_back({message, wparam, std::move(text)});
    }
    void processMessages() override {
        while (dispatchOne()) {
        }
    }
    // Handles what is queued; when nothing is, moves the clock to the next timer or by maxMs.
    void waitForEvents(int maxMs) override {
        if (queued()) {
            processMessages();
            return;
        }
        if (beforeIdle) {
            auto hook = beforeIdle;
            hook();
            if (queued()) {
                processMessages();
                return;
            }
        }
        advance(maxMs > 0 ? maxMs : 0);
    }
    void runOnMainThread(const std::function<void()>& fn) override { fn(); }

    void setTimer(TimerId id, int intervalMs, bool enabled) override {
        Timer& t = timers[id];
        t.interval = intervalMs;
        t.enabled = enabled;
        t.due = now + static_cast<std::uint32_t>(intervalMs);
    }
    bool timerEnabled(TimerId id) const override {
        auto it = timers.find(id);
        return it != timers.end() && it->second.enabled;
    }
    int timerInterval(TimerId id) const override {
        auto it = timers.find(id);
        return it == timers.end() ? 0 : it->second.interval;
    }
    std::uint32_t tickCount() const override { return now; }

    void setStatusText(const std::string& text) override { status = text; }
    void addMemoLine(const std::string& line) override { memo.push_back(line); }
    void setMemoText(const std::string& text) override { memoText = text; }
    void showGrid(GridRows rows, int columnWidth) override {
        grid = std::move(rows);
        gridColumnWidth = columnWidth;
        ++gridShows;
    }
    void setClipboardText(const std::string& text) override { clipboard = text; }
    void bringToFront() override { ++frontRequests; }

    // Moves the clock by ms, firing due timers (an interval of 0 never fires), then handles messages.
    void advance(int ms) {
        const std::uint32_t end = now + static_cast<std::uint32_t>(ms);
        for (;;) {
            TimerId next{};
            std::uint32_t nextDue = end;
            bool found = false;
            for (auto& [id, t] : timers)
                if (t.enabled && t.interval > 0 && t.due <= nextDue) {
                    nextDue = t.due;
                    next = id;
                    found = true;
                }
            if (!found) break;
            now = nextDue;
            timers[next].due = now + static_cast<std::uint32_t>(timers[next].interval);
            if (onTimer) onTimer(next);
            processMessages();
        }
        now = end;
        processMessages();
    }

    // Called by a wait that finds the queue empty, before the clock moves: lets a test answer
    // a request the code under test has just sent.
    std::function<void()> beforeIdle;

    struct Timer {
        int interval = 0;
        bool enabled = false;
        std::uint32_t due = 0;
    };
    std::deque<Message> queue;
    std::map<TimerId, Timer> timers;
    std::uint32_t now = 0;
    std::string status;
    std::vector<std::string> memo;
    std::string memoText = "Memo1";
    std::string clipboard;
    int frontRequests = 0;
    GridRows grid;
    int gridColumnWidth = 0;
    int gridShows = 0;

private:
    bool queued() {
        std::lock_guard lock(queueMutex_);
        return !queue.empty();
    }
    bool dispatchOne() {
        Message m;
        {
            std::lock_guard lock(queueMutex_);
            if (queue.empty()) return false;
            m = std::move(queue.front());
            queue.pop_front();
        }
        if (onMessage) onMessage(m.message, m.wparam, std::move(m.text));
        return true;
    }
    std::mutex queueMutex_;
};

}  // namespace gs::test

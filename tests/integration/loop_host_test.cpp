// The test window: work from other threads reaches the test's thread, timers fire on real time.
#include "tests/support/loop_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace gs::test {
namespace {

TEST(LoopHost, OtherThreadsPostAndRunOnTheMainThreadInOrder) {
    LoopHost host;
    std::vector<int> seen;
    const auto main = std::this_thread::get_id();
    // The message handler and the posted task both fold their thread check into this flag, so a
    // single call off the main thread leaves it false for good.
    bool onMain = true;
    host.onMessage = [&](int m, int, std::string) {
        onMain = onMain && std::this_thread::get_id() == main;
        seen.push_back(m);
    };
    std::atomic<bool> ranTask{false};
    std::thread other([&] {
        host.postMessage(1);
        host.postMessage(2);
        host.runOnMainThread([&] { onMain = onMain && std::this_thread::get_id() == main; });
        ranTask = true;  // only reached after the main thread ran the task
        host.setStatusText("from other");
    });
    // runUntil pumps the loop until the predicate holds or 5000 ms pass; the status text is part
    // of the predicate, so the setStatusText call made after the task has also shown up before the
    // join.
    EXPECT_TRUE(host.runUntil([&] { return ranTask.load() && host.statusContains("from other"); }, 5000));
    other.join();
    // The messages were posted before the blocking task, so both were handled by the time it
    // returned, and the test expects them in posting order.
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    EXPECT_TRUE(onMain);
}

TEST(LoopHost, RunOnMainThreadPassesFailuresBackToTheCaller) {
    LoopHost host;
    std::atomic<bool> caught{false};
    std::thread other([&] {
        try {
            // The exception thrown on the main thread must come out here in the calling thread; if
            // it does not, caught stays false and runUntil gives up after 5000 ms.
            host.runOnMainThread([] { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error&) {
            caught = true;
        }
    });
    EXPECT_TRUE(host.runUntil([&] { return caught.load(); }, 5000));
    other.join();
}

TEST(LoopHost, TimersFireRepeatedlyUntilDisabled) {
    LoopHost host;
    int fired = 0;
    host.onTimer = [&](TimerId id) {
        EXPECT_EQ(id, TimerId::WaitTimer);
        // The handler disables its own timer on the third firing; any later tick would push fired
        // past 3.
        if (++fired == 3) host.setTimer(TimerId::WaitTimer, 10, false);
    };
    host.setTimer(TimerId::WaitTimer, 10, true);
    host.setTimer(TimerId::RunnerTimer, 0, true);  // interval 0 never fires
    // The predicate never holds, so runUntil spends the full 200 ms and returns false; at 10 ms
    // per tick, that leaves room for many more than three firings if disabling failed.
    EXPECT_FALSE(host.runUntil([] { return false; }, 200));
    EXPECT_EQ(fired, 3);
    EXPECT_FALSE(host.timerEnabled(TimerId::WaitTimer));
}

}  // namespace
}  // namespace gs::test

#pragma once
// Polls a condition of another process (a file, a port, a process ending) until it holds or the
// limit passes; true when it held.

#include <chrono>
#include <functional>
#include <thread>

namespace gs::test {

inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace gs::test

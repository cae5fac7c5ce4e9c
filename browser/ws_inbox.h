#pragma once
// Received WebSocket messages waiting for their reader, and how the stream ended.
// The io thread pushes and finishes; one receiving thread pops; shutdown() may come from any thread.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace gs {

class WsInbox {
public:
    void push(std::string message);
    // The stream ended: failure is empty for an ordinary end, else the text pop() throws.
    void finish(std::string failure);
    // Receivers stop at once: pop() returns "" from now on, queued messages are dropped.
    void shutdown();

    // The next message; "" once the stream ended (after the queued messages) or after shutdown();
    // nullopt when timeout passed first (no timeout: wait as long as it takes).
    // Throws std::runtime_error(failure) when the stream failed and nothing is queued.
    std::optional<std::string> pop(std::optional<std::chrono::milliseconds> timeout);

    bool ended() const;
    // True when the stream ended within timeout.
    bool waitEnded(std::chrono::milliseconds timeout);

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> messages_;
    bool ended_ = false;
    bool shutdown_ = false;
    std::string failure_;
};

}  // namespace gs

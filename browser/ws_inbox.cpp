/*
 * Passes messages from the io thread to one receiver under a single mutex and condition variable.
 * push, finish and shutdown change state, then wake every waiter. pop checks shutdown first, then
 * queued messages, then the stored failure, so messages received before a failure are still
 * delivered.
 */
#include "browser/ws_inbox.h"

#include <stdexcept>

namespace gs {

void WsInbox::push(std::string message) {
    {
        std::lock_guard lock(mutex_);
        messages_.push_back(std::move(message));
    }
    // Notifying after the lock is released lets woken waiters take the mutex at once.
    changed_.notify_all();
}

void WsInbox::finish(std::string failure) {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        failure_ = std::move(failure);
    }
    changed_.notify_all();
}

void WsInbox::shutdown() {
    {
        std::lock_guard lock(mutex_);
        shutdown_ = true;
        messages_.clear();
    }
    changed_.notify_all();
}

std::optional<std::string> WsInbox::pop(std::optional<std::chrono::milliseconds> timeout) {
    std::unique_lock lock(mutex_);
    auto ready = [this] { return shutdown_ || ended_ || !messages_.empty(); };
    if (!timeout) changed_.wait(lock, ready);
    else if (!changed_.wait_for(lock, *timeout, ready)) return std::nullopt;
    // Checked before the queue, so messages pushed after shutdown() are never returned.
    if (shutdown_) return std::string();
    if (!messages_.empty()) {
        std::string message = std::move(messages_.front());
        messages_.pop_front();
        return message;
    }
    if (!failure_.empty()) throw std::runtime_error(failure_);
    return std::string();
}

bool WsInbox::ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

bool WsInbox::waitEnded(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return ended_; });
}

}  // namespace gs

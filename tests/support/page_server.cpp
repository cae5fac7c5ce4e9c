/*
 * Serves canned HTTP replies that a test sets by path. A cpp-httplib server runs its listen loop
 * on thread_, and every GET or POST of any path reaches handle(). handle() counts the request,
 * keeps its body, and answers with the route set for that path or with 404. routes_ and seen_ are
 * shared between the test thread and the server's threads, so every access holds mutex_.
 */
#include "tests/support/page_server.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

namespace gs::test {

PageServer::PageServer() : server_(std::make_unique<httplib::Server>()) {
    // The handler captures this, which is why the destructor stops the server and joins the thread
    // before the members go away.
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        handle(req.path, req.body, res);
    };
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    // cpp-httplib picks a free port and returns it, or a non-positive value when binding fails.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("PageServer: cannot bind 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only takes effect once the loop runs; waiting here keeps the destructor from hanging.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// stop() ends listen_after_bind, which lets join() return. Joining first would wait forever.
PageServer::~PageServer() {
    server_->stop();
    thread_.join();
}

void PageServer::set(const std::string& path, PageResponse response) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(response);
}

void PageServer::remove(const std::string& path) {
    std::lock_guard lock(mutex_);
    routes_.erase(path);
}

std::string PageServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

int PageServer::hits(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = seen_.find(path);
    return it == seen_.end() ? 0 : it->second.hits;
}

std::string PageServer::lastRequestBody(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = seen_.find(path);
    return it == seen_.end() ? std::string() : it->second.lastBody;
}

// Every request is recorded, including those that end in 404. The route is copied under the lock
// so that the delay below sleeps without holding mutex_, and set() and other requests are not
// blocked meanwhile.
void PageServer::handle(const std::string& path, const std::string& body, httplib::Response& res) {
    PageResponse route;
    bool found = false;
    {
        std::lock_guard lock(mutex_);
        Seen& seen = seen_[path];
        ++seen.hits;
        seen.lastBody = body;
        auto it = routes_.find(path);
        if (it != routes_.end()) {
            route = it->second;
            found = true;
        }
    }
    if (!found) {
        res.status = 404;
        return;
    }
    // The sleep happens on the server's own worker thread before the status and body are written.
    if (route.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(route.delayMs));
    res.status = route.status;
    res.set_content(route.body, route.contentType.c_str());
}

}  // namespace gs::test

#pragma once
// Fakes of the outside world for unit tests: a WebSocket that records what is sent and replays
// scripted messages, and a platform that hands it out.

#include "base/platform.h"
#include "base/ws_connection.h"
#include "tests/fakes/fake_data.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace gs::test {

// Sends and the set-up reads happen on the test's thread. Once a session starts its reader thread,
// that thread blocks in recv() until the socket is shut down or a test pushes a message there
// (pushToReader), hence the lock.
class FakeSocket : public WsConnection {
public:
    // Called for every sent message; may queue replies with push().
    std::function<void(const std::string&)> onSend;
    std::vector<std::string> sent;
    std::deque<std::string> incoming;  // what recvFor() returns, in order; "" when empty and closed
    bool closed = false;
    bool failSend = false;

    void push(std::string message) { incoming.push_back(std::move(message)); }
    // Hands a message to a reader blocked in recv().
    void pushToReader(std::string message) {
        std::lock_guard lock(mutex_);
        readerQueue_.push_back(std::move(message));
        wake_.notify_all();
    }

    void send(const std::string& text) override {
        if (failSend || closed) throw std::runtime_error("WinHttpWebSocketSend failed");
        sent.push_back(text);
        if (onSend) onSend(text);
    }
    std::string recv() override {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return shut_ || !readerQueue_.empty(); });
        if (readerQueue_.empty()) return {};
        std::string m = std::move(readerQueue_.front());
        readerQueue_.pop_front();
        return m;
    }
    std::optional<std::string> recvFor(int) override {
        if (incoming.empty()) return closed ? std::optional<std::string>("") : std::nullopt;
        std::string m = std::move(incoming.front());
        incoming.pop_front();
        return m;
    }
    void shutdown() override {
        std::lock_guard lock(mutex_);
        shut_ = true;
        wake_.notify_all();
    }
    void close() override {
        shutdown();
        closed = true;
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> readerQueue_;
    bool shut_ = false;
};

class FakeService : public Service {};

class FakePlatform : public Platform {
public:
    bool launchOk = true;
    std::string launchError = "No such file or directory";
    bool endpointOk = true;
    std::string wsUrl = "ws://127.0.0.1:9222/devtools/browser/x";
    bool serverFails = false;
    // The socket that connect() hands out; the test keeps a raw pointer to script it.
    std::unique_ptr<FakeSocket> nextSocket = std::make_unique<FakeSocket>();
    FakeSocket* socket = nextSocket.get();
    int serverStarts = 0;
    // The database connectDatabase() hands out; without one it fails with databaseError.
    std::unique_ptr<FakeSqlConnection> nextDatabase;
    std::string databaseError = "Can't connect to server on 'db' (111)";
    int databaseConnects = 0;

    bool launchBrowser(const Settings&, const std::string&, const std::string&, std::string& error) override {
        if (!launchOk) error = launchError;
        return launchOk;
    }
    bool waitForDevToolsEndpoint(int, int) override { return endpointOk; }
    int browserProcessId() const override { return 0; }
    std::string getWebSocketDebuggerUrl(int) override { return wsUrl; }
    std::unique_ptr<WsConnection> connect(const std::string&) override {
        if (!nextSocket) throw std::runtime_error("WinHttpConnect failed");
        return std::move(nextSocket);
    }
    std::unique_ptr<Service> startHttpServer(Host&, const std::string& address, int port, CommandTarget&) override {
        if (serverFails) throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port));
        ++serverStarts;
        return std::make_unique<FakeService>();
    }
    std::unique_ptr<SqlConnection> connectDatabase(const Settings&) override {
        ++databaseConnects;
        if (!nextDatabase) throw std::runtime_error(databaseError);
        return std::move(nextDatabase);
    }
    std::unique_ptr<HttpPoster> makeHttpPoster() override { return std::make_unique<FakeHttpPoster>(); }
};

}  // namespace gs::test

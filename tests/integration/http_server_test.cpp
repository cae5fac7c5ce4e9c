// The command endpoint over real HTTP on loopback, with a stand-in main loop on its own thread.
#include "server/http_server.h"

#include "base/host.h"
#include "base/status_board.h"
#include "server/command_target.h"
#include "tests/support/gridscope_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace gs {
namespace {

// A main thread that runs queued work, like the window's event loop. hold() keeps the outer
// loop from taking work, so that a test can line up what the main thread will find queued.
class MainLoop : public Host {
public:
    MainLoop() : thread_([this] { run(); }) {}
    // quit_ is set under the lock and the thread woken; run() drains the queue once more after its
    // wait returns, so work already queued still runs before the thread ends.
    ~MainLoop() override {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    bool onMainThread() const { return std::this_thread::get_id() == thread_.get_id(); }

    // Posted work runs in FIFO order on the loop thread, or on whichever thread calls
    // waitForEvents.
    void post(std::function<void()> fn) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(fn));
        }
        wake_.notify_all();
    }
    // While held, run() takes no work, but waitForEvents still drains whatever is queued.
    void hold(bool on) {
        {
            std::lock_guard lock(mutex_);
            held_ = on;
        }
        wake_.notify_all();
    }
    std::size_t queued() {
        std::lock_guard lock(mutex_);
        return queue_.size();
    }

    // Makes runOnMainThread fail, as when the window is already gone.
    void refuse(bool on) { refused_ = on; }

    // On the loop thread fn runs directly, since posting it there would wait on itself; elsewhere
    // it is posted and the caller blocks until it has run, which keeps the by-reference captures
    // of fn and done valid. When refused it throws before anything is queued.
    void runOnMainThread(const std::function<void()>& fn) override {
        if (refused_) throw std::runtime_error("no main thread");
        if (onMainThread()) return fn();
        std::promise<void> done;
        post([&] {
            fn();
            done.set_value();
        });
        done.get_future().get();
    }
    void processMessages() override { waitForEvents(0); }
    // Waits up to maxMs for work or quit, then drains on the calling thread regardless of hold();
    // processMessages is the zero-wait form.
    void waitForEvents(int maxMs) override {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, std::chrono::milliseconds(maxMs), [&] { return !queue_.empty() || quit_; });
        drain(lock);
    }

    // The remaining Host duties do nothing: no messages, timers, UI or clipboard.
    void postMessage(int, int, std::string) override {}
    void setTimer(TimerId, int, bool) override {}
    bool timerEnabled(TimerId) const override { return false; }
    int timerInterval(TimerId) const override { return 0; }
    std::uint32_t tickCount() const override { return 0; }
    void setStatusText(const std::string&) override {}
    void addMemoLine(const std::string&) override {}
    void showGrid(GridRows, int) override {}
    void setMemoText(const std::string&) override {}
    void setClipboardText(const std::string&) override {}
    void bringToFront() override {}

private:
    void run() {
        std::unique_lock lock(mutex_);
        while (!quit_) {
            wake_.wait(lock, [&] { return quit_ || (!held_ && !queue_.empty()); });
            drain(lock);
        }
    }
    // The lock is dropped around each call so that queued work can post more work; the queue is
    // checked again after relocking.
    void drain(std::unique_lock<std::mutex>& lock) {
        while (!queue_.empty()) {
            auto fn = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            fn();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool held_ = false;
    bool quit_ = false;
    std::atomic<bool> refused_{false};
    std::thread thread_;  // last: starts after the state it uses exists
};

// Records what the endpoint asked for, and whether it ever did so off the main thread or
// while another call was still running.
class RecordingTarget : public CommandTarget {
public:
    // A program folder holding every command file the tests name.
    explicit RecordingTarget(MainLoop& loop) : loop_(loop), dir_(std::filesystem::canonical(home_.path()).string() + "/") {
        // appDir() is the canonical temp folder plus '/', and started paths are compared to
        // appDir() plus the name, so these files cover every name AnswersRealRequests expects to
        // load.
        for (const char* name : {"job.txt", "post.txt", "a+b+c.txt", "a", "j.txt", "late.txt"})
            test::WriteTextFile(dir_ + name, "about:blank\r\n");
        // job0.txt to job199.txt give the burst test's 8 × 25 clients one distinct file each.
        for (int i = 0; i < 200; ++i) test::WriteTextFile(dir_ + "job" + std::to_string(i) + ".txt", "about:blank\r\n");
    }
    std::string appDir() const override { return dir_; }
    // Flags a call made off the loop thread, or one that begins while another is still inside; the
    // 200 µs sleep keeps each call inside long enough for an overlap to show.
    void startCommandFile(const std::string& fullPath) override {
        if (!loop_.onMainThread()) offMainThread = true;
        if (inside_.fetch_add(1) != 0) overlapped = true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));  // widen any race
        started.push_back(fullPath);
        inside_.fetch_sub(1);
    }
    std::string statusJson() override { return R"({"busy":false})"; }
    // Points into the optional, so it is valid only while board holds a value.
    const StatusBoard* statusBoard() const override { return board ? &*board : nullptr; }

    std::optional<StatusBoard> board;  // absent: /status goes through the main thread
    std::vector<std::string> started;  // main thread, or after the server stopped
    std::atomic<bool> offMainThread{false};
    std::atomic<bool> overlapped{false};

private:
    MainLoop& loop_;
    test::TempDir home_;
    std::string dir_;
    std::atomic<int> inside_{0};
};

class HttpServerTest : public ::testing::Test {
protected:
    // The body runs before the members are destroyed, so the server is reset on the loop thread
    // while loop_ and target_ still exist; plain member destruction would reset it on the test
    // thread.
    ~HttpServerTest() override { destroyServer(); }
    // The server belongs to the main thread, as in the program.
    void destroyServer() {
        loop_.runOnMainThread([&] { server_.reset(); });
    }
    httplib::Client client() { return httplib::Client("127.0.0.1", server_->port()); }

    MainLoop loop_;
    RecordingTarget target_{loop_};
    // Port 0 lets the system choose a free port, which port() reports.
    std::unique_ptr<HttpServer> server_ = std::make_unique<HttpServer>(loop_, target_, "127.0.0.1", 0);
};

TEST_F(HttpServerTest, AnswersRealRequests) {
    struct Case {
        std::string method, target, body;
        int status;
        std::string reply, loaded;
    };
    // Each case starts with an empty started list and expects at most one file, as appDir() plus
    // loaded; a DELETE is answered like /cmd with no parameters.
    const Case cases[] = {
        {"GET", "/cmd?-cmd=job.txt", "", 200, R"({"status":"started","cmd":"job.txt"})", "job.txt"},
        {"POST", "/cmd", "-cmd=post.txt", 200, R"({"status":"started","cmd":"post.txt"})", "post.txt"},
        // The endpoint decodes the raw query itself: "+" stays, %26 splits.
        {"GET", "/cmd?-cmd=a+b%2Bc.txt", "", 200, R"({"status":"started","cmd":"a+b+c.txt"})", "a+b+c.txt"},
        {"GET", "/cmd?-cmd=a%26b.txt", "", 200, R"({"status":"started","cmd":"a"})", "a"},
        {"GET", "/cmd", "", 200, "\r\n", ""},
        {"GET", "/cmd?-cmd=../x.txt", "", 403, R"({"status":"refused","cmd":"../x.txt"})", ""},
        {"GET", "/cmd?-cmd=missing.txt", "", 404, R"({"status":"not found","cmd":"missing.txt"})", ""},
        {"GET", "/CMD?-cmd=job.txt", "", 404, "Not Found", ""},
        {"DELETE", "/cmd?-cmd=job.txt", "", 200, "\r\n", ""},
        {"GET", "/status", "", 200, R"({"busy":false})", ""},
    };
    auto cli = client();
    for (const auto& c : cases) {
        target_.started.clear();
        const auto res = c.method == "GET"    ? cli.Get(c.target.c_str())
                         : c.method == "POST" ? cli.Post(c.target.c_str(), c.body, "application/x-www-form-urlencoded")
                                              : cli.Delete(c.target.c_str());
        ASSERT_TRUE(res) << c.target << ": " << httplib::to_string(res.error());
        EXPECT_EQ(res->status, c.status) << c.target;
        EXPECT_EQ(res->body, c.reply) << c.target;
        // Every reply except the 404 for an unknown path carries the CORS header.
        EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), c.reply == "Not Found" ? "" : "*");
        // A round trip through the loop thread, the thread that writes started, before the list is
        // read.
        loop_.runOnMainThread([] {});  // the target's list is the main thread's
        EXPECT_EQ(target_.started, c.loaded.empty() ? std::vector<std::string>{}
                                                      : std::vector<std::string>{target_.appDir() + c.loaded});
    }
    // The content type is checked on one more started request, outside the table.
    const auto res = cli.Get("/cmd?-cmd=j.txt");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
}

TEST_F(HttpServerTest, BurstOfConcurrentRequestsIsCarriedOutOneAtATime) {
    constexpr int kClients = 8, kPerClient = 25;
    std::atomic<int> good{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            auto cli = client();
            for (int i = 0; i < kPerClient; ++i) {
                const std::string name = "job" + std::to_string(c * kPerClient + i) + ".txt";
                const auto res = cli.Get(("/cmd?-cmd=" + name).c_str());
                // Every name is distinct, so each reply must echo its own name.
                if (res && res->status == 200 && res->body == R"({"status":"started","cmd":")" + name + "\"}") ++good;
            }
        });
    }
    for (auto& t : clients) t.join();
    // Goes through the loop thread, so every start posted before it has finished when started is
    // read.
    destroyServer();

    EXPECT_EQ(good, kClients * kPerClient);
    EXPECT_FALSE(target_.offMainThread);
    // None of the 200 starts ran off the loop thread or overlapped another, and none was lost or
    // doubled.
    EXPECT_FALSE(target_.overlapped);
    const std::set<std::string> distinct(target_.started.begin(), target_.started.end());
    EXPECT_EQ(target_.started.size(), std::size_t{kClients * kPerClient});
    EXPECT_EQ(distinct.size(), std::size_t{kClients * kPerClient});
}

TEST_F(HttpServerTest, StoppingServesRequestsThatWaitForTheMainThread) {
    const int port = server_->port();
    // Held, so the reset posted next and the request's own main-thread task line up behind it in
    // that order.
    loop_.hold(true);
    loop_.post([&] { server_.reset(); });  // the main thread will find this first
    auto reply = std::async(std::launch::async, [port] {
        httplib::Client cli("127.0.0.1", port);
        const auto res = cli.Get("/cmd?-cmd=late.txt");
        return res ? res->status : -1;
    });
    while (loop_.queued() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    loop_.hold(false);

    // Stopping must answer the waiting request rather than block on it.
    ASSERT_EQ(reply.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "stop() deadlocked";
    EXPECT_EQ(reply.get(), 503);
    // Lets any leftover task run before the checks that the server is gone and late.txt never
    // started.
    loop_.runOnMainThread([] {});
    EXPECT_EQ(server_, nullptr);
    EXPECT_TRUE(target_.started.empty());
}

TEST_F(HttpServerTest, ARequestThatCannotReachTheMainThreadIsAServerErrorAnyOriginMayRead) {
    loop_.refuse(true);
    const auto res = client().Get("/cmd?-cmd=job.txt");
    loop_.refuse(false);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 500);
    EXPECT_EQ(res->body, "Server Error");
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), "*");
    EXPECT_TRUE(target_.started.empty());
}

TEST_F(HttpServerTest, BindFailureNamesAddressAndPort) {
    const int port = server_->port();
    try {
        HttpServer second(loop_, target_, "127.0.0.1", port);
        FAIL() << "a second server listened on the same port";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(port)), std::string::npos) << e.what();
    }
    // An address that does not parse also throws.
    EXPECT_THROW(HttpServer(loop_, target_, "256.0.0.1", 0), std::runtime_error);
    // A port the socket layer would silently wrap (65536 + 80 is 80) is refused by its number.
    for (int bad : {65536 + 80, -1}) {
        // The exact message is checked for both 65616 and -1.
        try {
            HttpServer wrapped(loop_, target_, "127.0.0.1", bad);
            FAIL() << "listened on port " << wrapped.port() << " for " << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "HTTPServer: cannot listen on 127.0.0.1:" + std::to_string(bad) + ": the port is outside 1-65535");
        }
    }
}

// A raw connection that sends what the test says, byte by byte if it likes.
class RawClient {
public:
    // connect runs in the constructor; its result is kept for connected(), and the destructor
    // closes the socket either way.
    explicit RawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    bool connected() const { return connected_; }
    // False once the server closed the connection.
    bool send(const std::string& bytes) { return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) > 0; }
    // True when the server closed the connection (after an error reply, perhaps) within 30 s.
    bool closedByServer() {
        // recv gives up after 30 s; a timeout returns -1 and counts as not closed, while 0 is the
        // server's orderly close. Any reply bytes are read and dropped.
        timeval limit{30, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char buf[512];
        ssize_t n;
        while ((n = ::recv(fd_, buf, sizeof buf, 0)) > 0) {
        }
        return n == 0;
    }

private:
    int fd_;
    bool connected_ = false;
};

TEST_F(HttpServerTest, StatusIsAnsweredFromTheBoardWhileTheMainThreadIsBusy) {
    target_.board.emplace();
    target_.board->publish(true, RunnerFacts{1, 3, true, false, false}, "http://a/");
    loop_.hold(true);  // a main thread blocked for as long as the test likes
    auto cli = client();
    cli.set_read_timeout(30, 0);
    // Answered while the loop is held, showing that /status with a board never waits for the main
    // thread.
    const auto res = cli.Get("/status");
    loop_.hold(false);
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, target_.board->json());
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), "*");
}

TEST_F(HttpServerTest, TricklingClientsAreDroppedAndCannotStarveStatus) {
    target_.board.emplace();
    constexpr int kSlowClients = 40;  // more than the server has connection threads
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < kSlowClients; ++i) slow.push_back(std::make_unique<RawClient>(server_->port()));
    for (auto& c : slow) ASSERT_TRUE(c->connected());
    // One byte every 3 s, for as long as the server lets them.
    std::atomic<bool> stop{false};
    // Sends the same request one byte at a time to all 40 connections, 3 s apart (30 × 100 ms),
    // checking stop every 100 ms so it can end quickly.
    std::thread trickle([&] {
        const std::string request = "GET /status HTTP/1.1\r\nHost: x\r\n\r\n";
        for (std::size_t at = 0; at < request.size() && !stop; ++at) {
            for (auto& c : slow) c->send(request.substr(at, 1));
            for (int i = 0; i < 30 && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    auto cli = client();
    // A 60 s read timeout leaves the server room to answer while the slow clients occupy its
    // connections.
    cli.set_read_timeout(60, 0);
    const auto res = cli.Get("/status");
    EXPECT_TRUE(res && res->status == 200) << (res ? res->body : httplib::to_string(res.error()));
    // The server hangs up on a client that stays silent, instead of keeping a thread for it.
    RawClient silent(server_->port());
    // Half a request line and then silence; the server must close this connection within
    // closedByServer's 30 s.
    ASSERT_TRUE(silent.send("GET /cmd?-cmd=job.txt HTTP/1.1\r\n"));
    EXPECT_TRUE(silent.closedByServer());
    // The trickle thread sees stop at its next 100 ms check.
    stop = true;
    trickle.join();
    // The unfinished /cmd request started nothing.
    EXPECT_TRUE(target_.started.empty());
}

}  // namespace
}  // namespace gs

// The command endpoint of the real program: gridscope started once for the whole binary with its
// own headless Chromium, command files that navigate pages served on loopback, requests over
// real HTTP. The program is stopped with SIGTERM at the end and must leave no browser behind.
#include "tests/support/wait_for.h"
#include "tests/support/free_port.h"
#include "tests/support/gridscope_process.h"
#include "tests/support/page_server.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace gs::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// RequestDuringAPageLoadCancelsTheWait uses this delay twice: to hold back the slow page, and to
// limit how long the fast file may take to reach its page.
constexpr int kSlowPageMs = 8000;  // the page that keeps its load waiting
// Written into config.ini as the [Browser] Timeout value.
constexpr int kTimeoutMs = 10000;  // Browser/Timeout: longer than the slow page's delay

// What one HTTP exchange gave back; a default Reply (status 0, empty strings) stands for a request
// that got no response.
struct Reply {
    int status = 0;  // 0: no answer at all
    std::string body;
    std::string contentType;
    std::string origin;  // Access-Control-Allow-Origin
};

// The shared program: its home inside a root folder (so that "../x.txt" names a real file that
// must stay unread), the pages it visits and the endpoint's port.
class Program {
public:
    // Members are built in declaration order (root_, home_, httpPort_, pages_, process_), so root_
    // exists before home_ is named inside it; the endpoint port and the browser port come from two
    // separate FreePort() calls.
    Program() : home_(root_.file("home")), httpPort_(FreePort()) {
        std::filesystem::create_directory(home_);
        // CRLF line ends throughout: [Browser] gets its own free port, the timeout, a hidden
        // window, SaveLog=1 and extra Chromium switches; [HTTPServer] Port is the port that send()
        // talks to.
        WriteTextFile(home_ + "/config.ini",
                      "[Browser]\r\nPort=" + std::to_string(FreePort()) + "\r\nTimeout=" + std::to_string(kTimeoutMs) +
                          "\r\nShowBrowserWindow=0\r\nSaveLog=1\r\nExtraArgs=--disable-gpu "
                          "--disable-background-networking --disable-component-update --disable-sync "
                          "--no-first-run\r\n[HTTPServer]\r\nPort=" +
                          std::to_string(httpPort_) + "\r\n");
        // Launched only after config.ini is on disk; as the last member it is also destroyed
        // first, while pages_ still serves.
        process_ = std::make_unique<GridscopeProcess>(home_);
    }

    PageServer& pages() { return pages_; }
    GridscopeProcess& process() { return *process_; }
    const std::string& home() const { return home_; }
    const TempDir& root() const { return root_; }

    // A served page and its URL; each path its own title so that logs stay readable.
    std::string page(const std::string& path, int delayMs = 0) {
        // The body shows the path, so each page differs; delayMs is handed to the page server for
        // this path.
        pages_.set(path, {"text/html; charset=utf-8", "<html><body><p>" + path + "</p></body></html>", delayMs});
        return pages_.url(path);
    }
    // Command files go directly into home_, next to config.ini, which is where the tests' plain
    // -cmd names point.
    void writeJob(const std::string& name, const std::string& text) { WriteTextFile(home_ + "/" + name, text); }

    Reply get(const std::string& target) { return send(target, nullptr); }
    Reply post(const std::string& target, const std::string& body) { return send(target, &body); }

    // Yields a null json when /status does not answer 200, and a discarded value when its body is
    // not JSON, because parse is called with exceptions off; callers check is_object() before
    // trusting fields.
    nlohmann::json status() {
        const Reply reply = get("/status");
        if (reply.status != 200) return nlohmann::json();
        return nlohmann::json::parse(reply.body, nullptr, false);
    }
    // True only when the runner is idle and its current URL is exactly the given page; tests use
    // this to tell that a file finished on its last step.
    bool idleAt(const std::string& url) {
        const nlohmann::json s = status();
        return s.is_object() && s["busy"] == false && s["url"] == url;
    }

private:
    // A fresh client for every request, so the concurrent test's threads never share one.
    Reply send(const std::string& target, const std::string* body) {
        httplib::Client client("127.0.0.1", httpPort_);
        client.set_url_encode(false);  // targets are sent exactly as the tests write them
        // A request still unanswered after 30 s comes back as a default Reply.
        client.set_read_timeout(30, 0);
        const httplib::Result res = body ? client.Post(target.c_str(), *body, "application/x-www-form-urlencoded")
                                         : client.Get(target.c_str());
        // No response at all (refused connection, timeout): status stays 0.
        if (!res) return {};
        return {res->status, res->body, res->get_header_value("Content-Type"),
                res->get_header_value("Access-Control-Allow-Origin")};
    }

    TempDir root_;
    std::string home_;
    int httpPort_;
    PageServer pages_;
    std::unique_ptr<GridscopeProcess> process_;
};

// Set in ProgramEnvironment::SetUp and cleared in TearDown; each test reaches the one shared
// program through it.
Program* g_program = nullptr;

class ProgramEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        program_ = std::make_unique<Program>();
        g_program = program_.get();
        // Polls /status for up to 60 s until cdpReady is true, but stops early once the process
        // has exited, so a program that dies at start fails at once with its log.
        const bool ready = WaitFor(
            [&] {
                const nlohmann::json s = program_->status();
                return !program_->process().running() || (s.is_object() && s["cdpReady"] == true);
            },
            60s);
        ASSERT_TRUE(ready && program_->process().running())
            << "no CDP session; log:\n" << program_->process().logText();
    }

    void TearDown() override {
        const std::string profile = program_->home() + "/chrome_profile";
        // Checked before stopping: if no process used chrome_profile, the later "nothing left
        // behind" check would pass without proving anything.
        ASSERT_FALSE(GridscopeProcess::ProcessesUsing(profile).empty()) << "the program's browser was not running";
        // A negative status means no wait status was obtained; anything other than a normal exit
        // with code 0 fails.
        const int status = program_->process().stop(20s);
        EXPECT_TRUE(status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "SIGTERM did not end the program cleanly (status " << status << ")";
        // Browser processes may end after the program itself, so their absence is awaited for up
        // to 15 s rather than checked once.
        EXPECT_TRUE(WaitFor([&] { return GridscopeProcess::ProcessesUsing(profile).empty(); }, 15s))
            << "browser processes left behind";
        g_program = nullptr;
        program_.reset();
    }

private:
    std::unique_ptr<Program> program_;
};

// Registered during static initialization, so gtest runs SetUp once before the first test and
// TearDown after the last; gtest owns the environment object.
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ProgramEnvironment);

class CmdEndpoint : public ::testing::Test {
protected:
    void SetUp() override {
        // Fails the test when the environment never set up the program.
        ASSERT_NE(g_program, nullptr);
        program_ = g_program;
        // Every test starts from a runner that has finished whatever ran before.
        ASSERT_TRUE(WaitFor([&] { return program_->status()["busy"] == false; }, 30s));
    }

    Program* program_ = nullptr;
};

// cmd must already be a JSON string with its quotes, e.g. Started(R"("a")") gives
// {"status":"started","cmd":"a"}.
std::string Started(const std::string& cmd) { return R"({"status":"started","cmd":)" + cmd + "}"; }

TEST_F(CmdEndpoint, GetAndPostStartCommandFiles) {
    Program& p = *program_;
    const std::string pageA = p.page("/get-a.html"), pageB = p.page("/post-b.html"), pageC = p.page("/upper-c.html");
    const std::string pageD = p.page("/split-d.html"), pageE = p.page("/quote-e.html");
    // Each file holds a single URL line ending in CRLF.
    p.writeJob("job1.txt", pageA + "\r\n");
    p.writeJob("job2.txt", pageB + "\r\n");
    p.writeJob("job3.txt", pageC + "\r\n");
    // The file named "a" exists because "a%26b.txt" must start it: the decoded "&" splits the
    // parameters, leaving the name "a".
    p.writeJob("a", pageD + "\r\n");
    // A double quote in the name checks that the JSON reply escapes it as \".
    p.writeJob("q\"uote.txt", pageE + "\r\n");

    struct Case {
        const char* target;
        const char* postBody;  // nullptr: GET
        std::string reply;
        std::string loggedName;
        std::string page;
    };
    // A GET query, a POST body, an upper-case parameter name (-CMD) and two encoded names;
    // loggedName is the decoded name as the log must show it.
    const Case cases[] = {
        {"/cmd?-cmd=job1.txt", nullptr, Started(R"("job1.txt")"), "job1.txt", pageA},
        {"/cmd", "-cmd=job2.txt", Started(R"("job2.txt")"), "job2.txt", pageB},
        {"/cmd?-CMD=job3.txt", nullptr, Started(R"("job3.txt")"), "job3.txt", pageC},
        // Decoding comes before splitting: the encoded "&" ends the name.
        {"/cmd?-cmd=a%26b.txt", nullptr, Started(R"("a")"), "a", pageD},
        {"/cmd?-cmd=q%22uote.txt", nullptr, Started(R"("q\"uote.txt")"), "q\"uote.txt", pageE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // Hits are keyed by everything from the URL's last '/', e.g. "/get-a.html"; counting
        // before the request keeps earlier visits out of the comparison.
        const int hitsBefore = p.pages().hits(c.page.substr(c.page.rfind('/')));
        const Reply reply = c.postBody ? p.post(c.target, c.postBody) : p.get(c.target);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, c.reply);
        EXPECT_EQ(reply.contentType, "application/json; charset=utf-8");
        EXPECT_EQ(reply.origin, "*");
        // The 200 arrives as soon as the file is started, so the visit is awaited separately; on
        // failure the last status is printed.
        ASSERT_TRUE(WaitFor([&] { return p.idleAt(c.page); }, 20s)) << p.status().dump();
        EXPECT_GT(p.pages().hits(c.page.substr(c.page.rfind('/'))), hitsBefore);
        const std::string log = p.process().logText();
        // The log must show the received parameter and also the navigation to the page.
        EXPECT_NE(log.find("HTTPServer:-cmd=" + c.loggedName), std::string::npos);
        EXPECT_NE(log.find("Advance - URL=" + c.page), std::string::npos);
    }
}

TEST_F(CmdEndpoint, StatusReportsTheRunThenIdle) {
    Program& p = *program_;
    const std::string first = p.page("/run-first.html"), last = p.page("/run-last.html");
    // Three steps (first page, sleep 1500, last page); the sleep keeps the run busy while the
    // status below is read.
    p.writeJob("run.txt", first + "\r\nsleep 1500\r\n" + last + "\r\n");

    ASSERT_EQ(p.get("/cmd?-cmd=run.txt").status, 200);
    // Read straight after the 200, while the run has not yet got past its sleep step.
    const nlohmann::json during = p.status();
    EXPECT_EQ(during["busy"], true) << during.dump();
    EXPECT_EQ(during["steps"], 3);
    // The reply may come before the first step has begun (-1).
    EXPECT_GE(during["position"].get<int>(), -1);
    EXPECT_LT(during["position"].get<int>(), 3);

    ASSERT_TRUE(WaitFor([&] { return p.status()["busy"] == false; }, 30s));
    const nlohmann::json after = p.status();
    EXPECT_EQ(after["cdpReady"], true);
    // After the run, position equals steps (3), the URL is the last page, and each page was
    // requested once.
    EXPECT_EQ(after["position"], 3);
    EXPECT_EQ(after["steps"], 3);
    EXPECT_EQ(after["url"], last);
    EXPECT_EQ(p.pages().hits("/run-first.html"), 1);
    EXPECT_EQ(p.pages().hits("/run-last.html"), 1);
}

TEST_F(CmdEndpoint, OtherPathsAndEmptyParametersStartNothing) {
    Program& p = *program_;
    p.writeJob("never.txt", p.page("/never.html") + "\r\n");
    // Snapshot used to prove that none of the requests below changes the runner's state.
    const nlohmann::json before = p.status();

    // The path is case-sensitive: /CMD gets a plain-text 404 "Not Found" without the CORS header,
    // unlike every /cmd reply.
    const Reply upper = p.get("/CMD?-cmd=never.txt");
    EXPECT_EQ(upper.status, 404);
    EXPECT_EQ(upper.body, "Not Found");
    EXPECT_EQ(upper.origin, "");

    struct Case {
        const char* target;
        const char* postBody;
    };
    // No parameters, an empty -cmd, only other parameters, and an empty POST body: each is
    // answered 200 with a bare CRLF and starts nothing.
    for (const Case& c : {Case{"/cmd", nullptr}, Case{"/cmd?-cmd=", nullptr}, Case{"/cmd?-app=x&-fmt=y", nullptr},
                          Case{"/cmd", ""}}) {
        SCOPED_TRACE(c.target);
        const Reply reply = c.postBody ? p.post(c.target, c.postBody) : p.get(c.target);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, "\r\n");
        EXPECT_EQ(reply.origin, "*");
    }
    // Compared as whole JSON values, so a change in any field fails.
    EXPECT_EQ(p.status(), before);
    EXPECT_NE(p.process().logText().find("HTTPServer:404 Not Found"), std::string::npos);
    EXPECT_EQ(p.pages().hits("/never.html"), 0);
}

TEST_F(CmdEndpoint, NamesOutsideTheProgramFolderAreRefused) {
    Program& p = *program_;
    // A real file just outside the program folder: loading it would visit this page.
    WriteTextFile(p.root().file("x.txt"), p.page("/escaped.html") + "\r\n");
    const nlohmann::json before = p.status();

    struct Case {
        const char* target;
        const char* name;
    };
    // Plain and %2F-encoded parent paths, a climb out through a subfolder, and absolute paths;
    // name is the decoded form the refusal must echo.
    const Case cases[] = {{"/cmd?-cmd=../x.txt", "../x.txt"},
                          {"/cmd?-cmd=..%2Fx.txt", "../x.txt"},
                          {"/cmd?-cmd=sub/../../x.txt", "sub/../../x.txt"},
                          {"/cmd?-cmd=/etc/passwd", "/etc/passwd"},
                          {"/cmd?-cmd=%2Fetc%2Fpasswd", "/etc/passwd"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const Reply reply = p.get(c.target);
        EXPECT_EQ(reply.status, 403);
        // The echoed name is the decoded one, so "..%2Fx.txt" comes back as "../x.txt".
        EXPECT_EQ(reply.body, std::string(R"({"status":"refused","cmd":")") + c.name + "\"}");
        EXPECT_EQ(reply.origin, "*");
        EXPECT_EQ(p.status(), before);
    }
    // Only the first case's refusal line is looked for in the log.
    EXPECT_NE(p.process().logText().find("HTTPServer:-cmd refused: ../x.txt"), std::string::npos);
    std::this_thread::sleep_for(500ms);  // a wrongly started file would have reached the page by now
    EXPECT_EQ(p.pages().hits("/escaped.html"), 0);
}

TEST_F(CmdEndpoint, RequestDuringAPageLoadCancelsTheWait) {
    Program& p = *program_;
    // The page server holds this page's reply back by kSlowPageMs (8000 ms).
    p.writeJob("slow.txt", p.page("/slow.html", kSlowPageMs) + "\r\n");
    const std::string fast = p.page("/fast.html");
    p.writeJob("fast.txt", fast + "\r\n");

    ASSERT_EQ(p.get("/cmd?-cmd=slow.txt").status, 200);
    // The clock starts once the browser has asked for the slow page, since that request is where
    // the delay begins.
    ASSERT_TRUE(WaitFor([&] { return p.pages().hits("/slow.html") == 1; }, 20s));
    const auto slowRequested = Clock::now();
    EXPECT_EQ(p.status()["busy"], true);

    ASSERT_EQ(p.get("/cmd?-cmd=fast.txt").status, 200);
    // Without the cancel the runner would sit on the slow load until the page answers.
    const auto slowAnswers = std::chrono::milliseconds(kSlowPageMs) - (Clock::now() - slowRequested);
    // The fast page must be reached within what is left of the 8000 ms: if 1200 ms have passed,
    // the limit is 6800 ms, so a runner that sits out the slow load fails here.
    ASSERT_TRUE(WaitFor([&] { return p.pages().hits("/fast.html") == 1; },
                        std::chrono::duration_cast<std::chrono::milliseconds>(slowAnswers)))
        << "the new file waited for the slow page";
    ASSERT_TRUE(WaitFor([&] { return p.idleAt(fast); }, 20s)) << p.status().dump();
    // A cancelled wait must not be logged as a timeout.
    EXPECT_EQ(p.process().logText().find("WaitTimer: timeout"), std::string::npos);
}

TEST_F(CmdEndpoint, ConcurrentBurstIsAnsweredCompletely) {
    Program& p = *program_;
    // A file runs meanwhile, so requests also arrive while the main thread waits on the page.
    std::string job, last;
    // Pages /burst-0.html to /burst-3.html, one step each; last ends up as the final step's URL.
    for (int i = 0; i < 4; ++i) {
        last = p.page("/burst-" + std::to_string(i) + ".html");
        job += last + "\r\n";
    }
    p.writeJob("burst.txt", job);
    ASSERT_EQ(p.get("/cmd?-cmd=burst.txt").status, 200);

    // 8 threads × 25 requests = 200, alternating by the parity of t + i between /status and an
    // empty /cmd that starts nothing.
    constexpr int kThreads = 8, kPerThread = 25;
    std::atomic<int> good{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < kThreads; ++t) {
        clients.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                if ((t + i) % 2 == 0) {
                    const nlohmann::json s = p.status();
                    // Counts only a status object with cdpReady true and a busy field.
                    if (s.is_object() && s["cdpReady"] == true && s.contains("busy")) ++good;
                } else {
                    const Reply r = p.get("/cmd");
                    if (r.status == 200 && r.body == "\r\n" && r.origin == "*") ++good;
                }
            }
        });
    }
    for (std::thread& c : clients) c.join();
    // Every one of the 200 requests must have got its correct answer.
    EXPECT_EQ(good, kThreads * kPerThread);
    EXPECT_TRUE(p.process().running());
    ASSERT_TRUE(WaitFor([&] { return p.idleAt(last); }, 30s)) << p.status().dump();
    // The burst left the run undisturbed: it finished at position 4, one past each of the 4 pages.
    EXPECT_EQ(p.status()["position"], 4);
}

}  // namespace
}  // namespace gs::test

// SIGTERM to the real program while its main thread waits on the browser: it must end within
// 2 s, with token.txt and the window position saved and no browser process left behind.
#include "base/text.h"
#include "tests/support/wait_for.h"
#include "tests/support/free_port.h"
#include "tests/support/gridscope_process.h"
#include "tests/support/page_server.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace gs::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Tells the test that the page got to its wait, then keeps the page's main thread busy far longer
// than any test runs (bounded, so a renderer that outlives a failed test still stops).
const char* const kSpin = "const x = new XMLHttpRequest(); x.open('GET', '/waiting', false); "
                          "x.send(); const end = Date.now() + 120000; while (Date.now() < end) {}";

// The snapshot's outerHTML read never returns: the page's own getter shadows the element's.
std::string BusySnapshotPage() {
    return std::string("<html><body><p>busy</p><script>Object.defineProperty(document.documentElement, "
                       "'outerHTML', {get() { ") +
           kSpin + " return ''; }});</script></body></html>";
}

// A forwarded CDP call that the browser never answers: an evaluation awaiting a promise that
// never settles, in a session of the page's own target.
const char* const kHangingForwardPage = R"(<html><body><p>forward</p><script>
window.addEventListener('load', async () => {
    const e = window.external;
    const targets = await e.CDP('Target.getTargets');
    const me = targets.result.targetInfos.find(t => t.type === 'page' && t.url === location.href);
    const attached = await e.CDP('Target.attachToTarget', {targetId: me.targetId, flatten: true});
    const x = new XMLHttpRequest();
    x.open('GET', '/waiting', true);
    x.send();
    await e.CDP('Runtime.evaluate', {expression: 'new Promise(() => {})', awaitPromise: true},
                attached.result.sessionId);
});
</script></body></html>)";

const std::string kTokens = "tok_kept=残す\r\n";

class Shutdown : public ::testing::Test {
protected:
    void SetUp() override {
        WriteTextFile(home_.file("config.ini"), HeadlessConfig(httpPort_, "Timeout=60000\r\n"));
        // Without a byte order mark: only a save by the program adds one.
        WriteTextFile(home_.file("token.txt"), kTokens);
        program_ = std::make_unique<GridscopeProcess>(home_.path());
        ASSERT_TRUE(WaitFor([&] { return !program_->running() || ProgramStatus(httpPort_)["cdpReady"] == true; }, 60s))
            << "no CDP session; log:\n" << program_->logText();
        ASSERT_FALSE(GridscopeProcess::ProcessesUsing(profile()).empty()) << "no browser";
    }

    std::string profile() const { return home_.path() + "/chrome_profile"; }

    // Runs a command file that opens the page, and returns once the page reports its wait.
    void OpenAndWait(const std::string& page) {
        pages_.set("/page.html", {"text/html; charset=utf-8", page});
        pages_.set("/waiting", {"text/plain", "ok"});
        WriteTextFile(home_.file("job.txt"), pages_.url("/page.html") + "\r\n");
        httplib::Client client("127.0.0.1", httpPort_);
        const auto res = client.Get("/cmd?-cmd=job.txt");
        ASSERT_TRUE(res && res->status == 200);
        ASSERT_TRUE(WaitFor([&] { return pages_.hits("/waiting") > 0; }, 30s)) << program_->logText();
        std::this_thread::sleep_for(200ms);  // the program's request reaches the busy page
    }

    // SIGTERM, then what must hold once it has ended.
    void ExpectPromptCleanExit(const std::string& waitingFor) {
        const auto signalled = Clock::now();
        const int status = program_->stop(2s);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled);
        ASSERT_NE(status, -1) << "still running 2 s after SIGTERM while " << waitingFor << "; log:\n"
                              << program_->logText();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_LT(took, 2s);
        EXPECT_TRUE(GridscopeProcess::ProcessesUsing(profile()).empty()) << "browser left behind";

        // Nothing changed the tokens, so the file keeps its bytes (a changed store is saved, see token_file_test).
        EXPECT_EQ(ReadFileBytes(home_.file("token.txt")).value_or("<missing>"), kTokens);
        const std::string config = ReadFileBytes(home_.file("config.ini")).value_or("");
        const std::size_t position = config.find("[Position]\r\nTop=");
        ASSERT_NE(position, std::string::npos) << config;
        for (const char* key : {"\r\nLeft=", "\r\nWidth=", "\r\nHeight="})
            EXPECT_NE(config.find(key, position), std::string::npos) << key << "\n" << config;
    }

    TempDir home_;
    int httpPort_ = FreePort();
    PageServer pages_;
    std::unique_ptr<GridscopeProcess> program_;
};

TEST_F(Shutdown, WhileTheSnapshotWaitsOnABusyPage) {
    OpenAndWait(BusySnapshotPage());
    ASSERT_TRUE(program_->running());
    ExpectPromptCleanExit("the snapshot waited");
}

TEST_F(Shutdown, WhileAForwardedCdpCallWaits) {
    OpenAndWait(kHangingForwardPage);
    ASSERT_TRUE(WaitFor([&] { return program_->logText().find("awaitPromise") != std::string::npos; }, 10s))
        << program_->logText();
    ASSERT_TRUE(program_->running());
    ExpectPromptCleanExit("a forwarded CDP call waited");
}

}  // namespace
}  // namespace gs::test

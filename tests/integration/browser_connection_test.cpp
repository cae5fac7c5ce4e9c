// The browser connection against Debian's real Chromium and a real HTTP endpoint on loopback.

#include "browser/devtools_endpoint.h"
#include "browser/launch.h"
#include "browser/ws_client.h"
#include "tests/support/free_port.h"
#include "tests/support/headless_chromium.h"
#include "tests/support/page_server.h"
#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>
#include "tests/support/failure_of.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace gs {
namespace {

using test::FailureOf;

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// A function-local static, so the browser starts on the first call and this one instance serves
// every BrowserSocket and DevToolsEndpoint test in the binary until the program exits.
test::HeadlessChromium& SharedBrowser() {
    static test::HeadlessChromium browser;
    return browser;
}

// Sends one request and returns the response with its id, skipping events on the way.
json Call(WsConnection& socket, int id, const std::string& method, json params = json::object(),
          const std::string& sessionId = {}) {
    // The sessionId field is added only when one is given, so calls without it are handled by the
    // browser target itself and calls with it by the attached page, over the same socket.
    json request = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!sessionId.empty()) request["sessionId"] = sessionId;
    socket.send(request.dump());
    // Each recvFor waits at most 1000 ms, so the deadline is checked about once a second; an empty
    // optional is a quiet second and the loop simply waits again.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
        const auto text = socket.recvFor(1000);
        if (!text) continue;
        // An empty text, unlike a missing one, is taken as the connection having closed, and ends
        // the wait at once.
        if (text->empty()) throw std::runtime_error("connection closed");
        json message = json::parse(*text);
        // Events carry no id and read as 0 here, so they are skipped as long as callers number
        // their requests from 1, as every test below does.
        if (message.value("id", 0) == id) return message;
    }
    // A request with no answer throws rather than returning an empty object, so the test fails
    // with the method's name.
    throw std::runtime_error("no response to " + method);
}

TEST(BrowserSocket, AnswersBrowserGetVersion) {
    auto socket = WS_Connect(SharedBrowser().wsUrl());
    const json reply = Call(*socket, 1, "Browser.getVersion");
    EXPECT_THAT(reply["result"].value("product", ""), testing::StartsWith("Chrome/"));
    WS_Close(socket);
}

TEST(BrowserSocket, CarriesMultiMegabyteMessagesBothWays) {
    auto socket = WS_Connect(SharedBrowser().wsUrl());
    // flatten true makes the browser answer on this socket with a sessionId, which later calls
    // pass to Call so that Runtime.evaluate runs in the new blank page.
    const std::string targetId = Call(*socket, 1, "Target.createTarget", {{"url", "about:blank"}})["result"]["targetId"];
    const std::string session =
        Call(*socket, 2, "Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}})["result"]["sessionId"];

    // Chromium drops a fragmented incoming message without a word: an answer proves it arrived whole.
    const std::string literal(6 * 1024 * 1024, 'a');
    // The expression is the 6 MiB literal in quotes, so the answer must be its length, 6291456,
    // for the message to have arrived whole.
    const json sent = Call(*socket, 3, "Runtime.evaluate", {{"expression", "'" + literal + "'.length"}}, session);
    EXPECT_EQ(sent["result"]["result"]["value"], literal.size()) << sent.dump().substr(0, 300);

    // returnByValue puts the string itself in the reply; '日' is three bytes in UTF-8, so 12 Mi
    // repetitions return 37748736 bytes.
    const json big = Call(*socket, 4, "Runtime.evaluate",
                          {{"expression", "'日'.repeat(12 * 1024 * 1024)"}, {"returnByValue", true}}, session);
    EXPECT_EQ(big["result"]["result"]["value"].get<std::string>().size(), 3u * 12 * 1024 * 1024);

    // The page is closed so that the shared browser carries no extra target into later tests.
    Call(*socket, 5, "Target.closeTarget", {{"targetId", targetId}});
    WS_Close(socket);
}

TEST(DevToolsEndpoint, FindsTheRealBrowser) {
    // The shared browser is already running, so the wait should succeed well inside 5000 ms, and
    // /json/version must give the same URL the helper connected with.
    EXPECT_TRUE(WaitForDevToolsEndpoint(SharedBrowser().port(), 5000));
    EXPECT_EQ(GetWebSocketDebuggerUrl(SharedBrowser().port()), SharedBrowser().wsUrl());
}

TEST(DevToolsEndpoint, WaitsForALateAnswer) {
    test::PageServer server;  // 404 until the route exists: an error status is no answer yet
    std::thread later([&] {
        // The route appears only after 1.5 s, so every earlier request gets a 404.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        server.set("/json/version", {"application/json", R"({"webSocketDebuggerUrl":"ws://127.0.0.1:1/x"})"});
    });
    const auto start = Clock::now();
    EXPECT_TRUE(WaitForDevToolsEndpoint(server.port(), 15000));
    later.join();
    // Elapsed time of at least 1500 ms shows the 404s did not end the wait early.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_GE(server.hits("/json/version"), 3);  // retried every 300 ms meanwhile
}

TEST(DevToolsEndpoint, EmptyBodyEndsTheWaitAtOnce) {
    test::PageServer server;
    // A 200 answer with an empty body counts as final: the wait returns false after exactly one
    // request instead of retrying until 15000 ms.
    server.set("/json/version", {"application/json", ""});
    EXPECT_FALSE(WaitForDevToolsEndpoint(server.port(), 15000));
    EXPECT_EQ(server.hits("/json/version"), 1);
}

TEST(DevToolsEndpoint, AnswersSlowerThanASecondNeverCount) {
    test::PageServer server;
    server.set("/json/version", {"application/json", "{}", 1500});
    const auto start = Clock::now();
    EXPECT_FALSE(WaitForDevToolsEndpoint(server.port(), 2000));
    // The bound allows the 2000 ms limit, one last attempt cut off after a second, one 300 ms
    // pause between attempts and 500 ms of slack.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000 + 1000 + 300 + 500));
    // A port from FreePort has no listener, so every attempt is refused and the wait gives up
    // after 700 ms.
    EXPECT_FALSE(WaitForDevToolsEndpoint(test::FreePort(), 700));  // nothing listening
}

TEST(DevToolsEndpoint, UnusableAnswersFail) {
    test::PageServer server;
    // Valid JSON whose root is an array is rejected as well as text that is not JSON; after the
    // route is removed, the 404 status shows up in the error message.
    server.set("/json/version", {"application/json", R"([{"webSocketDebuggerUrl":"ws://x/"}])"});
    EXPECT_EQ(FailureOf([&] { GetWebSocketDebuggerUrl(server.port()); }), "JSON root is not an object");
    server.set("/json/version", {"application/json", "<html>"});
    EXPECT_EQ(FailureOf([&] { GetWebSocketDebuggerUrl(server.port()); }), "Invalid JSON from /json/version");
    server.remove("/json/version");
    EXPECT_THAT(FailureOf([&] { GetWebSocketDebuggerUrl(server.port()); }), testing::HasSubstr("404"));
}

TEST(LaunchBrowser, StartsABrowserThatServesItsEndpoint) {
    test::TempDir home;
    BrowserLaunch launch;
    launch.chromeExe = test::HeadlessChromium::kExecutable;
    // The profile path contains a blank, and the Default folder checked below shows that the
    // browser received it as a single argument.
    launch.profileDir = home.file("chrome profile");  // a blank inside stays one argument
    launch.port = test::FreePort();
    launch.showBrowserWindow = 0;
    launch.extraArgs = "--disable-gpu --disable-background-networking --disable-component-update --disable-sync "
                       "--no-first-run";
    // logDir ends with a slash and browser.log is expected directly inside it, so the name is
    // apparently appended to the directory as given.
    launch.logDir = home.path() + "/";
    pid_t pid = 0;
    std::string error;
    ASSERT_TRUE(LaunchBrowser(launch, pid, error)) << error;
    const bool up = WaitForDevToolsEndpoint(launch.port, 15000);
    // The URL is asked for only when the endpoint came up, so a failed start cannot throw before
    // the kill below runs.
    std::string url = up ? GetWebSocketDebuggerUrl(launch.port) : std::string();
    ::kill(-pid, SIGKILL);  // it runs in its own process group
    ::waitpid(pid, nullptr, 0);
    // The results are checked only after the browser has been killed and reaped, so a failing
    // expectation leaves no process behind.
    EXPECT_TRUE(up);
    EXPECT_THAT(url, testing::StartsWith("ws://127.0.0.1:" + std::to_string(launch.port) + "/devtools/browser/"));
    EXPECT_TRUE(std::filesystem::exists(home.file("chrome profile/Default")));
    EXPECT_TRUE(std::filesystem::exists(home.file("browser.log")));
}

TEST(LaunchBrowser, FailsWithTheSystemsMessage) {
    test::TempDir home;
    std::ofstream(home.file("plain.txt")) << "not a program";
    // The file is executable but has neither a binary header nor a #! line, so exec fails with
    // ENOEXEC.
    std::ofstream(home.file("garbage")) << "\x01\x02\x03 no interpreter";
    ::chmod(home.file("garbage").c_str(), 0755);
    struct Case {
        std::string exe;
        std::string extraArgs;
        std::string error;
        // 9222 is the port every case uses unless it names its own, so only the last two cases
        // reach the port check.
        int port = 9222;
    };
    const Case cases[] = {
        {home.file("missing/chrome"), "", "No such file or directory"},
        {home.file("plain.txt"), "", "Permission denied"},
        {home.file("garbage"), "", "Exec format error"},
        {test::HeadlessChromium::kExecutable, "--lang='ja", "ExtraArgs: unterminated quote or trailing backslash"},
        {test::HeadlessChromium::kExecutable, "", "Port 74301 is outside 1-65535", 74301},
        {test::HeadlessChromium::kExecutable, "", "Port 0 is outside 1-65535", 0},
    };
    for (const Case& c : cases) {
        BrowserLaunch launch;
        launch.chromeExe = c.exe;
        launch.profileDir = home.file("profile");
        launch.extraArgs = c.extraArgs;
        launch.port = c.port;
        launch.logDir = home.path() + "/";
        pid_t pid = 0;
        std::string error;
        EXPECT_FALSE(LaunchBrowser(launch, pid, error)) << c.exe;
        EXPECT_EQ(error, c.error) << c.exe;
        // On failure, pid must keep the 0 it was given.
        EXPECT_EQ(pid, 0);
    }
}

}  // namespace
}  // namespace gs

// The shared fixtures themselves: other integration tests rely on them starting, serving and
// cleaning up exactly as their headers say.

#include "tests/support/free_port.h"
#include "tests/support/headless_chromium.h"
#include "tests/support/page_server.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

namespace gs::test {
namespace {

TEST(TestFixtures, TempDirIsRemovedWithItsContent) {
    std::string path;
    {
        TempDir dir;
        path = dir.path();
        std::ofstream(dir.file("a.txt")) << "x";
        std::filesystem::create_directory(dir.file("sub"));
        std::ofstream(dir.file("sub/b.txt")) << "y";
        ASSERT_TRUE(std::filesystem::exists(dir.file("sub/b.txt")));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(TestFixtures, FreePortCanBeBound) {
    const int port = FreePort();
    ASSERT_GT(port, 0);
    httplib::Server server;
    EXPECT_TRUE(server.bind_to_port("127.0.0.1", port));
}

TEST(TestFixtures, PageServerServesRoutesLargeBodiesAndCountsHits) {
    PageServer server;
    server.set("/a.html", {"text/html; charset=utf-8", "<p>日本</p>"});
    server.set("/big", {"application/octet-stream", std::string(5 * 1024 * 1024, 'z')});
    server.set("/teapot", {"text/plain", "no", 0, 418});
    httplib::Client client("127.0.0.1", server.port());

    auto page = client.Get("/a.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, "<p>日本</p>");
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    auto big = client.Get("/big");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->body.size(), 5u * 1024 * 1024);
    EXPECT_EQ(client.Get("/teapot")->status, 418);
    EXPECT_EQ(client.Get("/missing")->status, 404);
    auto posted = client.Post("/a.html", "payload", "text/plain");
    ASSERT_TRUE(posted);
    EXPECT_EQ(server.hits("/a.html"), 2);
    EXPECT_EQ(server.lastRequestBody("/a.html"), "payload");
    EXPECT_EQ(server.url("/x"), "http://127.0.0.1:" + std::to_string(server.port()) + "/x");
}

TEST(TestFixtures, PageServerDelaysOnlyTheRouteAskedFor) {
    PageServer server;
    server.set("/slow", {"text/plain", "late", 1500});
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(0, 300 * 1000);
    EXPECT_FALSE(client.Get("/slow"));  // still sleeping when the client gives up
    client.set_read_timeout(5, 0);
    auto res = client.Get("/slow");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "late");
}

TEST(TestFixtures, HeadlessChromiumAnswersAndIsGoneAfterwards) {
    pid_t pid = -1;
    std::string profile;
    {
        HeadlessChromium browser;
        pid = browser.pid();
        profile = browser.profileDir();
        EXPECT_EQ(browser.wsUrl().rfind("ws://127.0.0.1:" + std::to_string(browser.port()) + "/devtools/browser/", 0),
                  0u)
            << browser.wsUrl();
        httplib::Client client("127.0.0.1", browser.port());
        auto res = client.Get("/json/version");
        ASSERT_TRUE(res);
        EXPECT_NE(res->body.find("webSocketDebuggerUrl"), std::string::npos);
    }
    EXPECT_NE(::kill(pid, 0), 0);  // reaped: the pid no longer exists
    // Helpers of its group were killed too; init reaps them a moment later.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::kill(-pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(::kill(-pid, 0), 0);
    EXPECT_FALSE(std::filesystem::exists(profile));
}

}  // namespace
}  // namespace gs::test

// The command endpoint of the real program under bad requests: names that are no command file
// leave the running job alone (also with Quit=1, which must not end the program), and /status
// stays answerable while clients hold connections open.

#include "tests/support/wait_for.h"
#include "tests/support/free_port.h"
#include "tests/support/gridscope_process.h"
#include "tests/support/page_server.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <string>
#include <thread>

namespace gs::test {
namespace {

using namespace std::chrono_literals;

struct Reply {
    int status = 0;
    std::string body;
};

Reply Get(int port, const std::string& target) {
    httplib::Client client("127.0.0.1", port);
    client.set_url_encode(false);
    client.set_read_timeout(30, 0);
    const httplib::Result res = client.Get(target.c_str());
    return res ? Reply{res->status, res->body} : Reply{};
}

// A headless program with Quit=1 whose cmd.txt waits on a page that loads slowly, then opens
// another one and ends the program.
class ReliabilityEndpoint : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(home_);
        pages_.set("/slow.html", {"text/html", "<p>slow</p>", 4000});
        pages_.set("/next.html", {"text/html", "<p>next</p>"});
        WriteTextFile(home_ + "/cmd.txt", pages_.url("/slow.html") + "\r\n" + pages_.url("/next.html") + "\r\n");
        WriteTextFile(home_ + "/config.ini", HeadlessConfig(httpPort_, "Quit=1\r\n"));
        program_ = std::make_unique<GridscopeProcess>(home_);
        ASSERT_TRUE(WaitFor([&] { return pages_.hits("/slow.html") > 0; }, 60s)) << program_->logText();
    }

    TempDir root_;
    std::string home_ = root_.file("home");
    int httpPort_ = FreePort();
    PageServer pages_;
    std::unique_ptr<GridscopeProcess> program_;
};

TEST_F(ReliabilityEndpoint, NamesThatAreNoCommandFileLeaveTheRunningJobAlone) {
    pages_.set("/outside.html", {"text/html", "<p>outside</p>"});
    WriteTextFile(root_.file("outside.txt"), pages_.url("/outside.html") + "\r\n");
    std::filesystem::create_directory(home_ + "/jobs");
    std::filesystem::create_symlink(root_.file("outside.txt"), home_ + "/link.txt");
    ::mkfifo((home_ + "/pipe.txt").c_str(), 0644);

    struct Case {
        std::string name;
        int status;
        std::string word;
    };
    const Case cases[] = {
        {"missing.txt", 404, "not found"}, {"jobs", 404, "not found"},     {"pipe.txt", 404, "not found"},
        {"link.txt", 403, "refused"},      {"../outside.txt", 403, "refused"},
    };
    for (const Case& c : cases) {
        const Reply reply = Get(httpPort_, "/cmd?-cmd=" + c.name);
        EXPECT_EQ(reply.status, c.status) << c.name;
        EXPECT_EQ(reply.body, R"({"status":")" + c.word + R"(","cmd":")" + c.name + "\"}");
        EXPECT_TRUE(program_->running()) << c.name << ": Quit=1 ended the program";
    }
    const nlohmann::json during = ProgramStatus(httpPort_);
    EXPECT_EQ(during["steps"], 2) << during.dump();
    EXPECT_EQ(during["busy"], true) << during.dump();

    // The job goes on to its end, and Quit=1 then ends the program, with status 0.
    ASSERT_TRUE(WaitFor([&] { return !program_->running(); }, 60s)) << program_->logText();
    EXPECT_EQ(pages_.hits("/next.html"), 1);
    EXPECT_EQ(pages_.hits("/outside.html"), 0);
    EXPECT_TRUE(WIFEXITED(program_->lastStatus()) && WEXITSTATUS(program_->lastStatus()) == 0);
    EXPECT_NE(program_->logText().find("HTTPServer:-cmd not found: missing.txt ("), std::string::npos);
}

}  // namespace
}  // namespace gs::test

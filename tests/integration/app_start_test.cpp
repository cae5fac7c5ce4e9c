// The real program started on a fresh home without a display and without a browser to start:
// what it creates, what it logs, how it ends on SIGTERM, and its command line.

#include "base/text.h"
#include "tests/support/child_process.h"
#include "tests/support/wait_for.h"
#include "tests/support/free_port.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Read by ServerEnvironment to copy the test's own environment.
extern char** environ;

namespace gs::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The environment of a machine without a display; PATH holds no browser when pathDir is given.
std::vector<std::string> ServerEnvironment(const std::string& pathDir) {
    // Starts from the test's environment and removes the display variables, so the program finds
    // no display.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        // rfind(prefix, 0) == 0 is a prefix test, so only variables whose names are exactly these
        // are dropped.
        const bool dropped = v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
                             v.rfind("QT_QPA_PLATFORM=", 0) == 0 || (!pathDir.empty() && v.rfind("PATH=", 0) == 0);
        if (!dropped) env.push_back(v);
    }
    // PATH then names only the given empty folder, so no browser can be found through it.
    if (!pathDir.empty()) env.push_back("PATH=" + pathDir);
    return env;
}

// The program as a child process; killed and reaped by the destructor if still running.
class Program {
public:
    // Runs GRIDSCOPE_BINARY by its path (posix_spawn, not posix_spawnp). The c_str pointers stay
    // valid because argv and env outlive the spawn call.
    Program(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& output) {
        std::vector<std::string> argv{GRIDSCOPE_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> a, e;
        for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        for (auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        e.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Opens output as fd 1 and then duplicates it onto fd 2, so stdout and stderr land in one
        // file, truncated on each start.
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int rc = posix_spawn(&pid_, a[0], &actions, nullptr, a.data(), e.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error("posix_spawn failed");
    }
    // Kills and reaps a child that wait() did not see end, so no process outlives the test.
    ~Program() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // The wait status once it ended, or -1 after timeout.
    int wait(std::chrono::milliseconds timeout) {
        // Polls with WNOHANG every 20 ms. The do-while checks at least once even for a zero
        // timeout, and the caller decodes the returned status with WIFEXITED.
        const auto end = std::chrono::steady_clock::now() + timeout;
        do {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return status;
            }
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < end);
        return -1;
    }
    void signal(int sig) const { ::kill(pid_, sig); }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
};


// The local date as YYYYMMDD, the form of the daily log file names the tests look for.
std::string Today() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
    return buf;
}

std::size_t Count(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    // Restarts one character after each hit, so overlapping hits count: "aa" occurs twice in
    // "aaa".
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

TEST(AppStart, EmptyHomeIsLaidOutAndSigtermSavesThePosition) {
    TempDir home, noBrowser;
    Program program({"--home", home.path()}, ServerEnvironment(noBrowser.path()), noBrowser.file("out.txt"));
    const std::string day = Today();
    // Waits for the written config and both daily log files, and on failure prints what the
    // program wrote.
    ASSERT_TRUE(WaitFor([&] {
        return ReadWholeFile(home.file("config.ini")) == "[Browser]\r\nUserAgent=\r\n" &&
               fs::exists(home.file("log/" + day + ".txt")) && fs::exists(home.file("log/" + day + "_data.txt"));
    })) << ReadWholeFile(noBrowser.file("out.txt"));
    for (const char* folder : {"log", "log_chatgpt", "include", "format", "chrome_profile"})
        EXPECT_TRUE(fs::is_directory(home.file(folder))) << folder;

    // SIGTERM must end the program with exit code 0 and write the window position into config.ini.
    program.signal(SIGTERM);
    const int status = program.wait(30s);
    ASSERT_TRUE(WIFEXITED(status)) << status << " " << ReadWholeFile(noBrowser.file("out.txt"));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string config = ReadWholeFile(home.file("config.ini"));
    const std::size_t top = config.find("[Position]\r\nTop=");
    ASSERT_NE(top, std::string::npos) << config;
    EXPECT_NE(config.find("\r\nLeft=", top), std::string::npos) << config;
    EXPECT_TRUE(config.ends_with("\r\nWidth=530\r\nHeight=170\r\n")) << config;
    // The plain daily log exists but stays empty while SaveLog is unset.
    EXPECT_EQ(ReadWholeFile(home.file("log/" + day + ".txt")), "");  // SaveLog is off by default
}

TEST(AppStart, LogTellsOffscreenServerAndBrowserFailure) {
    TempDir home;
    // Points ChromeExe at a missing file, so the browser start fails. Separate free ports go to
    // the browser and the HTTP server, and SaveLog=1 makes the log record each step.
    std::ofstream(home.file("config.ini"), std::ios::binary)
        << "[Browser]\r\nChromeExe=" << home.file("no-such-browser") << "\r\nPort=" << FreePort()
        << "\r\nSaveLog=1\r\nUserAgent=\r\n[HTTPServer]\r\nPort=" << FreePort() << "\r\n";
    Program program({"--home", home.path()}, ServerEnvironment(""), home.file("out.txt"));
    const std::string log = home.file("log/" + Today() + ".txt");
    // The logged initialisation failure is the last step waited for; each earlier line must then
    // appear exactly once.
    ASSERT_TRUE(WaitFor([&] { return ReadWholeFile(log).find("CDP初期化に失敗しました。") != std::string::npos; }))
        << ReadWholeFile(log) << ReadWholeFile(home.file("out.txt"));
    const std::string text = ReadWholeFile(log);
    EXPECT_EQ(Count(text, " HTTPServer:Active\r\n"), 1u) << text;
    EXPECT_EQ(Count(text, " No display: the window runs offscreen\r\n"), 1u) << text;
    EXPECT_EQ(Count(text, " Chrome起動に失敗: No such file or directory\r\n"), 1u) << text;

    program.signal(SIGTERM);
    const int status = program.wait(30s);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(ReadWholeFile(home.file("config.ini")).find("[Position]\r\nTop="), std::string::npos);
}

TEST(AppStart, CommandLine) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        bool succeeds;
        const char* output;
    };
    const Case cases[] = {
        {{"--help"}, true, "--home DIR"},
        {{"--version"}, true, "gridscope "},
        {{"--home", dir.file("missing")}, false, "no such folder"},
        {{"--home"}, false, "--home needs a folder"},
    };
    // Each case reuses out.txt, which the truncating open clears before the child writes.
    for (const Case& c : cases) {
        Program program(c.args, ServerEnvironment(""), dir.file("out.txt"));
        const int status = program.wait(30s);
        ASSERT_TRUE(WIFEXITED(status)) << c.args[0];
        EXPECT_EQ(WEXITSTATUS(status) == 0, c.succeeds) << c.args[0];
        EXPECT_NE(ReadWholeFile(dir.file("out.txt")).find(c.output), std::string::npos) << ReadWholeFile(dir.file("out.txt"));
    }
    // None of these argument sets may create the log folder in dir.
    EXPECT_FALSE(fs::exists(dir.file("log")));  // none of them started the program
}

}  // namespace
}  // namespace gs::test

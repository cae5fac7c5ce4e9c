// The whole program on a command file: the real gridscope binary with its own home, the real
// browser it launches headless, pages on loopback. It must run every step, write the day's
// data file exactly, quit by itself and leave no browser process behind.
#include "base/log.h"
#include "tests/support/child_process.h"
#include "tests/support/free_port.h"
#include "tests/support/page_server.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace gs {
namespace {

using namespace std::chrono_literals;
using test::FreePort;
using test::PageServer;
using test::TempDir;

// Covers the whole run from launch to exit, browser start included; past it RunProgram kills the
// program with SIGKILL and fails the test.
constexpr auto kRunLimit = 120s;
// How long browser processes may outlive the program's exit before they count as left behind.
constexpr auto kBrowserGoneLimit = 15s;

// Binary mode writes "\r\n" unchanged, so the program sees exactly the line endings each test
// gives.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Children of this process that are still alive (orphans of the program land here too, as this
// process is their subreaper). Reaps those that have ended.
std::vector<pid_t> LiveChildren() {
    // Reaps every child that has already ended, stopping once none has ended or none is left.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    std::vector<pid_t> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Only all-digit entries of /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = test::ReadWholeFile(entry.path().string() + "/stat");
        // The stat line reads "pid (name) state ppid ...", and the name may hold spaces or
        // parentheses, so parsing starts after the last ")"; skipping ") " turns "4321 (chromium)
        // S 100 ..." into state 'S' and ppid 100.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        // Zombies are left out: they have ended, even if not yet reaped.
        if (ppid == ::getpid() && state != 'Z') out.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return out;
}

// Each test gets its own home and loopback page server; RunProgram launches the real binary on
// that home, waits for it and checks for leftover processes, and Log, Data and StepTrace read the
// day's files the run wrote.
class RunnerE2eTest : public ::testing::Test {
protected:
    // As subreaper, this test process inherits the program's orphaned descendants when the program
    // exits, so LiveChildren sees browser processes still running.
    static void SetUpTestSuite() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

    // config.ini for a headless run that quits after its last step; extra is appended as it stands.
    void WriteConfig(const std::string& extra) {
        // The two FreePort calls give the browser port and the HTTP server port; extra follows the
        // HTTPServer Port line as given, so it can add keys there or open new sections.
        WriteFile(home.file("config.ini"),
                  "[Browser]\r\nChromeExe=/usr/bin/chromium\r\nPort=" + std::to_string(FreePort()) +
                      "\r\nExtraArgs=--disable-gpu --disable-background-networking --disable-component-update "
                      "--disable-sync --no-first-run\r\nShowBrowserWindow=0\r\nSaveLog=1\r\nQuit=1\r\nTimeout=30000\r\n"
                      "LoadEndJS=loadend.js\r\n[HTTPServer]\r\nPort=" +
                      std::to_string(FreePort()) + "\r\n" + extra);
        // include holds the load-end script and any script a step includes.
        std::filesystem::create_directories(home.file("include"));
        // Shows in the table that the tokens were seeded into the page before the load-end script ran.
        WriteFile(home.file("include/loadend.js"),
                  "document.body.insertAdjacentHTML('beforeend', '<p>' + window.__GV['tok_who'] + '</p>');");
        WriteFile(home.file("token.txt"), "\xEF\xBB\xBFtok_who=田中\r\n");
    }

    // Runs the program until it ends by itself; kills it and fails after the limit.
    void RunProgram() {
        // Taken before launch, so Log and Data open the files named for the day the run started.
        day = DayStamp();
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // In the child, standard output and standard error both go to stdout.txt in home; if execl
        // fails the child ends at once with 127 instead of running the test's code.
        if (pid == 0) {
            const std::string out = home.file("stdout.txt");
            std::freopen(out.c_str(), "w", stdout);
            std::freopen(out.c_str(), "a", stderr);
            ::execl(GRIDSCOPE_BINARY, GRIDSCOPE_BINARY, "--home", home.path().c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
        pid_t r = 0;
        // Polls every 100 ms; r stays 0 while the child runs, so r == 0 after the loop means the
        // deadline passed.
        while ((r = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(100ms);
        // Killing then waiting reaps the child, so LiveChildren does not count it.
        if (r == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "the program did not end by itself\n" << Log();
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << Log();
        }
        // Runs after either outcome, so a timed-out run is also checked for leftover browsers.
        ExpectNoBrowserLeft();
    }

    // Waits up to kBrowserGoneLimit for all children to end, reports those left, then kills them
    // and waits until none remain, so the next test starts with no leftovers.
    void ExpectNoBrowserLeft() {
        const auto deadline = std::chrono::steady_clock::now() + kBrowserGoneLimit;
        std::vector<pid_t> left = LiveChildren();
        while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(100ms);
            left = LiveChildren();
        }
        EXPECT_TRUE(left.empty()) << left.size() << " processes of the run outlived it";
        for (pid_t p : left) ::kill(p, SIGKILL);
        while (!LiveChildren().empty()) std::this_thread::sleep_for(50ms);
    }

    // The program's log for the day of the run.
    std::string Log() const { return test::ReadWholeFile(home.file("log/" + day + ".txt")); }
    // The cells the run collected for that day.
    std::string Data() const { return test::ReadWholeFile(home.file("log/" + day + "_data.txt")); }

    // The log lines that trace the steps, without their time stamps, in order.
    std::vector<std::string> StepTrace() const {
        // A line is kept if its text begins with one of these prefixes or equals one of the whole
        // words below.
        static const char* const kPrefixes[] = {"Advance - URL=",   "Advance - sleep=", "Advance - include=",
                                                "Advance - CallJS=", "IncludeJS ",       "CloseBrowserAndExit - WS"};
        static const char* const kWhole[] = {"OnLoadEventFired", "RunnerTimerTimer", "Quit"};
        std::vector<std::string> out;
        std::istringstream in(Log());
        for (std::string line; std::getline(in, line);) {
            // The log's lines end in "\r\n", and getline leaves the "\r" behind.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // The first 24 characters are the time stamp; shorter lines carry no text and are
            // skipped.
            if (line.size() < 24) continue;
            const std::string text = line.substr(24);
            bool keep = false;
            for (const char* p : kPrefixes) keep = keep || text.rfind(p, 0) == 0;
            for (const char* w : kWhole) keep = keep || text == w;
            if (keep) out.push_back(text);
        }
        return out;
    }

    TempDir home;
    PageServer pages;
    std::string day;
};

TEST_F(RunnerE2eTest, ACommandFileRunsToItsEndInTextMode) {
    WriteConfig("");
    pages.set("/a.html", {"text/html; charset=utf-8",
                          "<!DOCTYPE html><html><head><title>Page A</title><style>p{color:red}</style></head><body>"
                          "<h1>見出し</h1><p>one</p><p>two &amp; three</p>\n<script>var x = '<p>no</p>';</script>"
                          "<ul><li>a1</li><li>a2</li><li>a3</li><li>a4</li><li>a5</li><li>a6</li><li>a7</li></ul>"
                          "<!-- not shown --></body></html>"});
    pages.set("/b.html", {"text/html; charset=utf-8", "<html><head><title>B</title></head><body><div>b1</div>"
                                                      "<div>  b2\n  b2b </div></body></html>"});
    // The include step runs a script holding a token tag.
    WriteFile(home.file("include/step.js"), "window.__included = '<#tok_who>';");
    // The first line is a comment and makes no step; the last two lines end in a bare "\n", so
    // both line endings must split steps.
    WriteFile(home.file("cmd.txt"), "# the run\r\n" + pages.url("/a.html") + "\r\nsleep 300\r\ninclude \"step.js\"\r\n" +
                                        pages.url("/b.html") + "\nwindow.__done = 1\n");
    RunProgram();

    // After each page load the load-end script runs, the sleep ends through the timer, the include
    // is logged twice, and the bare JavaScript line becomes a CallJS step; Quit and the closed
    // WebSocket follow the last step.
    const std::vector<std::string> expected = {
        "Advance - URL=" + pages.url("/a.html"),
        "OnLoadEventFired",
        "IncludeJS loadend.js",
        "Advance - sleep=300",
        "RunnerTimerTimer",
        "Advance - include=step.js",
        "IncludeJS step.js",
        "Advance - URL=" + pages.url("/b.html"),
        "OnLoadEventFired",
        "IncludeJS loadend.js",
        "Advance - CallJS=window.__done = 1",
        "Quit",
        "CloseBrowserAndExit - WS closed",
    };
    EXPECT_EQ(StepTrace(), expected) << Log();
    // Ten runs to a row; the open last row of page A goes on with page B's first runs.
    EXPECT_EQ(Data(), "Page A\t見出し\tone\ttwo &amp; three\ta1\ta2\ta3\ta4\ta5\ta6\t\r\n"
                      "a7\t田中\tB\tb1\tb2 b2b\t田中\t");
    // One request each shows no page was loaded twice.
    EXPECT_EQ(pages.hits("/a.html"), 1);
    EXPECT_EQ(pages.hits("/b.html"), 1);
}

TEST_F(RunnerE2eTest, ConfiguredMarkersCutThePageIntoRowsAndCells) {
    // The section is written "[ html ]" and RangeStart has spaces around "=", and the run must
    // still apply them.
    WriteConfig("[ html ]\r\nRangeStart = <h2>商品一覧</h2>\r\nRangeEnd=<p>以上</p>\r\nRowStart=<tr>\r\nRowEnd=</tr>\r\n"
                "ColStart=<td>\r\nColEnd=</td>\r\n");
    // Only the table between the markers counts: text before RangeStart and the table after
    // RangeEnd give nothing, the blank row gives no line, the bold tag is dropped, the entity is
    // decoded and cell whitespace is trimmed.
    pages.set("/t.html", {"text/html; charset=utf-8",
                          "<html><head><title>T</title></head><body><p>前</p><h2>商品一覧</h2><table>"
                          "<tr><td>1</td><td>りんご &amp; みかん</td><td>\n  ¥100 </td></tr>"
                          "<tr>  </tr>"
                          "<tr><td><b>2</b></td><td>ぶどう</td></tr>"
                          "</table><p>以上</p><table><tr><td>外</td></tr></table></body></html>"});
    WriteFile(home.file("cmd.txt"), pages.url("/t.html") + "\r\n");
    RunProgram();

    EXPECT_EQ(StepTrace(), (std::vector<std::string>{"Advance - URL=" + pages.url("/t.html"), "OnLoadEventFired",
                                                     "IncludeJS loadend.js", "Quit",
                                                     "CloseBrowserAndExit - WS closed"}))
        << Log();
    // The token paragraph from loadend.js lands after RangeEnd, so no token cell appears here.
    EXPECT_EQ(Data(), "1\tりんご & みかん\t¥100\r\n2\tぶどう\r\n");
}

}  // namespace
}  // namespace gs

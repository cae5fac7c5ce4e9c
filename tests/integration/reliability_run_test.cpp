// Runs of the real program that must neither hang nor lie: a navigation the browser refuses,
// dialogs in a headless browser, start-up failures with Quit=1, /status while the browser starts,
// and a browser killed in the middle of a job.

#include "tests/support/child_process.h"
#include "tests/support/wait_for.h"
#include "tests/support/free_port.h"
#include "tests/support/gridscope_process.h"
#include "tests/support/page_server.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>

namespace gs::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Asks the running program's HTTP server to start the named command file through /cmd?-cmd=name,
// with the name appended as it stands, and returns the HTTP status; 0 means no response came,
// whether the connection failed or the 30-second read timeout ran out.
int CmdStatus(int port, const std::string& name) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30, 0);
    const httplib::Result res = client.Get(("/cmd?-cmd=" + name).c_str());
    return res ? res->status : 0;
}

// True only for a normal exit with exactly this code; a child ended by a signal gives false, so a
// crash never passes for exit 0 or 1.
bool ExitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

// Each test owns a temporary root holding the program's home, a port for its HTTP server, a
// loopback page server and at most one program process; tests write config.ini and their command
// files into home_ before calling Start.
class ReliabilityRun : public ::testing::Test {
protected:
    // create_directory makes a single level, so root_ must already exist here.
    void SetUp() override { std::filesystem::create_directory(home_); }
    // A headless browser, the given Quit, and more [Browser] lines.
    void WriteConfig(int quit, const std::string& browserLines = {}) {
        // The Quit line gets its "\r\n" before browserLines is appended, so extra lines carry
        // their own: WriteConfig(0, "ChromeExe=/x\r\n") hands "Quit=0\r\nChromeExe=/x\r\n" to
        // HeadlessConfig together with the fixture's HTTP port.
        WriteTextFile(home_ + "/config.ini", HeadlessConfig(httpPort_, "Quit=" + std::to_string(quit) + "\r\n" + browserLines));
    }
    // A program object from an earlier Start is destroyed when the new pointer replaces it.
    void Start() { program_ = std::make_unique<GridscopeProcess>(home_); }
    // False means the process still ran when the limit passed.
    bool Ended(std::chrono::milliseconds limit) {
        return WaitFor([&] { return !program_->running(); }, limit);
    }

    TempDir root_;
    // Initialized from root_, so root_ must stay declared before home_.
    std::string home_ = root_.file("home");
    int httpPort_ = FreePort();
    PageServer pages_;
    std::unique_ptr<GridscopeProcess> program_;
};

TEST_F(ReliabilityRun, ANavigationTheBrowserRefusesFailsTheStepAndStatusSaysSo) {
    pages_.set("/next.html", {"text/html", "<p>next</p>"});
    // The first step is a URL with an unclosed bracket, which the browser refuses; the second is a
    // page that loads, to see the run move on.
    WriteTextFile(home_ + "/cmd.txt", "http://[bad\r\n" + pages_.url("/next.html") + "\r\n");
    WriteConfig(1);
    Start();
    json status;
    // The lambda stores each polled answer in status, so a timeout prints the last status the
    // program gave.
    ASSERT_TRUE(WaitFor([&] { return (status = ProgramStatus(httpPort_)).value("state", "") == "resting after a failure"; },
                        60s))
        << status.dump() << program_->logText();
    // Steps count from 1, so the run stands at the refused URL, not past it.
    EXPECT_EQ(status["step"], 1);
    EXPECT_EQ(status["busy"], false);
    // rfind at position 0 is a prefix test: lastError begins with the same text as the log line.
    EXPECT_EQ(status["lastError"].get<std::string>().rfind("Advance - Error ", 0), 0u) << status.dump();
    EXPECT_NE(program_->logText().find("Advance - Error "), std::string::npos);
    // Even with Quit=1, a failed step leaves the program waiting instead of ending it.
    EXPECT_TRUE(program_->running());

    // Another event advances the run, as after any failure; Quit=1 then ends it normally.
    ::kill(program_->pid(), SIGUSR1);
    // The signal runs step 2; as it is the last step, Quit=1 then ends the program.
    ASSERT_TRUE(Ended(60s)) << program_->logText();
    EXPECT_EQ(pages_.hits("/next.html"), 1);
    EXPECT_TRUE(ExitedWith(program_->lastStatus(), 0));
}

TEST_F(ReliabilityRun, DialogsInAHeadlessBrowserDoNotStopTheRun) {
    pages_.set("/alert.html", {"text/html", "<script>alert('hello')</script><p>a</p>"});
    // The confirm answer becomes the title, so the page keeps the dialog's result.
    pages_.set("/confirm.html", {"text/html", "<script>document.title = String(confirm('sure?'))</script>"});
    // The beforeunload handler asks to keep the page when the next step navigates away; reaching
    // next.html shows the run got past it.
    pages_.set("/leave.html",
               {"text/html", "<script>addEventListener('beforeunload', e => { e.preventDefault(); "
                             "e.returnValue = 'stay'; }); document.body.click();</script><p>leave</p>"});
    pages_.set("/next.html", {"text/html", "<p>next</p>"});
    WriteTextFile(home_ + "/cmd.txt", pages_.url("/alert.html") + "\r\n" + pages_.url("/confirm.html") + "\r\n" +
                                          pages_.url("/leave.html") + "\r\n" + pages_.url("/next.html") + "\r\n");
    WriteConfig(1);
    Start();
    ASSERT_TRUE(Ended(90s)) << program_->logText();
    EXPECT_TRUE(ExitedWith(program_->lastStatus(), 0));
    EXPECT_EQ(pages_.hits("/next.html"), 1);
    const std::string log = program_->logText();
    // The log names each accepted dialog by its kind and its message in quotes.
    EXPECT_NE(log.find("Dialog accepted: alert \"hello\""), std::string::npos) << log;
    EXPECT_NE(log.find("Dialog accepted: confirm \"sure?\""), std::string::npos) << log;
}

// Nobody reads the log of a batch run: a start-up that fails says so on standard error and ends.
TEST_F(ReliabilityRun, AStartUpFailureWithQuitEndsWithAFailureStatus) {
    // name labels the failures of one case, spoil damages the freshly written home, and says is
    // text that must appear in the program's terminal output.
    struct Case {
        const char* name;
        std::function<void(const std::string& home)> spoil;
        const char* says;
    };
    const Case cases[] = {
        {"a folder that is a file", [](const std::string& h) { WriteTextFile(h + "/log", "x"); },
         "TForm1 - Error Cannot create folder "},
        {"a port outside 1-65535",
         [](const std::string& h) {
             // Replaces the value after the first "[HTTPServer]\r\nPort=" up to its line end, so
             // "Port=8123\r\n" becomes "Port=70000\r\n"; the config written by WriteConfig must
             // contain that exact text.
             std::string ini = ReadWholeFile(h + "/config.ini");
             const std::string key = "[HTTPServer]\r\nPort=";
             const std::size_t server = ini.find(key) + key.size();
             ini.replace(server, ini.find("\r\n", server) - server, "70000");
             WriteTextFile(h + "/config.ini", ini);
         },
         "[HTTPServer] Port=70000 is outside 1-65535"},
        {"a browser that cannot start",
         [](const std::string& h) {
             std::string ini = ReadWholeFile(h + "/config.ini");
             // The new line goes right before ExtraArgs=, in the same section, and names a path in
             // home that does not exist.
             ini.insert(ini.find("ExtraArgs="), "ChromeExe=" + h + "/no-such-browser\r\n");
             WriteTextFile(h + "/config.ini", ini);
         },
         "CDP初期化に失敗しました。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's process object goes before its home is deleted.
        program_.reset();
        // Each case starts from an empty home, so nothing an earlier case spoiled remains.
        std::filesystem::remove_all(home_);
        std::filesystem::create_directory(home_);
        WriteConfig(1);
        c.spoil(home_);
        Start();
        ASSERT_TRUE(Ended(60s)) << program_->logText();
        // Exit code 1, rather than 0 or a signal, marks the failed start.
        EXPECT_TRUE(ExitedWith(program_->lastStatus(), 1)) << program_->lastStatus();
        const std::string terminal = ReadWholeFile(home_ + "/stdout.log");
        EXPECT_NE(terminal.find(c.says), std::string::npos) << terminal;
    }
}

TEST_F(ReliabilityRun, StatusIsAnsweredWhileTheBrowserStarts) {
    // A browser that takes its time to start: the main thread waits for it meanwhile.
    const std::string slow = root_.file("slow-browser");
    // The script leaves a marker named after itself, waits 6 s, then replaces itself with chromium
    // under the same arguments, so the launch begins long before the browser answers.
    WriteTextFile(slow, "#!/bin/sh\ntouch \"$0.started\"\nsleep 6\nexec chromium \"$@\"\n");
    std::filesystem::permissions(slow, std::filesystem::perms::owner_all);
    // Quit=0 keeps the program up once the browser is ready.
    WriteConfig(0, "ChromeExe=" + slow + "\r\n");
    Start();
    // Once the marker exists the launch is under way, so the status read next falls inside the
    // wait.
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(slow + ".started"); }, 30s)) << program_->logText();
    const json status = ProgramStatus(httpPort_);
    // The default of true makes a missing cdpReady field fail; getting an answer at all shows the
    // HTTP server serves during the wait.
    EXPECT_EQ(status.value("cdpReady", true), false) << status.dump();
    // Here the default is false, so a missing field keeps the wait going.
    ASSERT_TRUE(WaitFor([&] { return ProgramStatus(httpPort_).value("cdpReady", false); }, 60s)) << program_->logText();
}

TEST_F(ReliabilityRun, AKilledBrowserIsNoticedAndTheNextCmdStartsANewOne) {
    pages_.set("/first.html", {"text/html", "<p>first</p>"});
    pages_.set("/again.html", {"text/html", "<p>again</p>"});
    WriteTextFile(home_ + "/cmd.txt", pages_.url("/first.html") + "\r\n");
    WriteTextFile(home_ + "/job.txt", pages_.url("/again.html") + "\r\n");
    WriteConfig(0);
    Start();
    // Both must hold: the first run is finished and its page was really fetched before the browser
    // is killed.
    ASSERT_TRUE(WaitFor([&] { return ProgramStatus(httpPort_).value("state", "") == "done" && pages_.hits("/first.html"); },
                        60s))
        << program_->logText();
    const std::string profile = home_ + "/chrome_profile";
    // SIGKILL to every process using the profile folder takes down the browser and its helpers
    // with no orderly close.
    for (pid_t pid : GridscopeProcess::ProcessesUsing(profile)) ::kill(pid, SIGKILL);

    // Defaults to true so an unanswered field is not taken as the browser being gone.
    ASSERT_TRUE(WaitFor([&] { return !ProgramStatus(httpPort_).value("cdpReady", true); }, 30s)) << program_->logText();
    EXPECT_NE(program_->logText().find("CDP connection ended"), std::string::npos);

    // 200 means the program accepted job.txt with no browser connected.
    EXPECT_EQ(CmdStatus(httpPort_, "job.txt"), 200);
    ASSERT_TRUE(WaitFor([&] { return pages_.hits("/again.html") > 0; }, 60s)) << program_->logText();
    EXPECT_TRUE(WaitFor([&] { return ProgramStatus(httpPort_).value("cdpReady", false); }, 30s));
}

TEST_F(ReliabilityRun, Sigusr2AfterABrowserCrashResumesTheRunAtTheStepThatWasRunning) {
    pages_.set("/one.html", {"text/html", "<p>one</p>"});
    // slow.html is the step in progress when the browser is killed.
    pages_.set("/slow.html", {"text/html", "<p>slow</p>", 3000});
    pages_.set("/three.html", {"text/html", "<p>three</p>"});
    WriteTextFile(home_ + "/cmd.txt",
                  pages_.url("/one.html") + "\r\n" + pages_.url("/slow.html") + "\r\n" + pages_.url("/three.html") + "\r\n");
    WriteConfig(0);
    Start();
    // One hit means step 2 has begun loading, so the kill lands while it runs.
    ASSERT_TRUE(WaitFor([&] { return pages_.hits("/slow.html") == 1; }, 60s)) << program_->logText();
    for (pid_t pid : GridscopeProcess::ProcessesUsing(home_ + "/chrome_profile")) ::kill(pid, SIGKILL);
    ASSERT_TRUE(WaitFor([&] { return !ProgramStatus(httpPort_).value("cdpReady", true); }, 30s)) << program_->logText();
    EXPECT_EQ(pages_.hits("/three.html"), 0);

    ::kill(program_->pid(), SIGUSR2);
    // SIGUSR2 must carry the run from step 2 to the end; done means the last step finished.
    ASSERT_TRUE(WaitFor([&] { return ProgramStatus(httpPort_).value("state", "") == "done"; }, 60s))
        << ProgramStatus(httpPort_).dump() << program_->logText();
    // A second request for slow.html and a single one for one.html show the run restarted at step
    // 2, neither at step 1 nor at step 3.
    EXPECT_EQ(pages_.hits("/slow.html"), 2);
    EXPECT_EQ(pages_.hits("/one.html"), 1);
    EXPECT_EQ(pages_.hits("/three.html"), 1);
    EXPECT_NE(program_->logText().find("the command file goes on at step 2"), std::string::npos);
}

}  // namespace
}  // namespace gs::test

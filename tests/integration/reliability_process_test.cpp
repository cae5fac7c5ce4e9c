// The real program's life as a process: its browser never outlives it, a second program on the
// same home is turned away, and start-up failures reach standard error and the exit status.

#include "tests/support/child_process.h"
#include "tests/support/wait_for.h"
#include "tests/support/free_port.h"
#include "tests/support/gridscope_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>

namespace gs::test {
namespace {

using namespace std::chrono_literals;


TEST(ReliabilityProcess, BrowserEndsWhenTheProgramIsKilled) {
    TempDir home;
    const int httpPort = FreePort();
    WriteTextFile(home.file("config.ini"), HeadlessConfig(httpPort));
    GridscopeProcess program(home.path());
    const std::string profile = home.file("chrome_profile");
    ASSERT_TRUE(WaitFor([&] { return ProgramStatus(httpPort).value("cdpReady", false); }, 60s)) << program.logText();
    ASSERT_FALSE(GridscopeProcess::ProcessesUsing(profile).empty());

    ::kill(program.pid(), SIGKILL);  // no close handling at all
    ASSERT_TRUE(WaitFor([&] { return !program.running(); }, 10s));
    EXPECT_TRUE(WaitFor([&] { return GridscopeProcess::ProcessesUsing(profile).empty(); }, 20s))
        << "the browser outlived its program";
}

// The program as a child with its standard error in a file, for programs expected to end alone.
struct Finished {
    int status = -1;  // wait status; -1 when it was still running after the limit
    std::string stderrText;
};

Finished RunToEnd(const std::string& home, std::chrono::milliseconds limit) {
    GridscopeProcess program(home);
    Finished result;
    if (WaitFor([&] { return !program.running(); }, limit)) result.status = program.lastStatus();
    result.stderrText = ReadWholeFile(home + "/stdout.log");
    return result;
}

TEST(ReliabilityProcess, SecondProgramOnTheSameHomeSaysWhyAndExits1) {
    TempDir home;
    const int httpPort = FreePort();
    WriteTextFile(home.file("config.ini"), HeadlessConfig(httpPort));
    GridscopeProcess first(home.path());
    ASSERT_TRUE(WaitFor([&] { return ProgramStatus(httpPort).value("cdpReady", false); }, 60s)) << first.logText();

    const Finished second = RunToEnd(home.path(), 30s);
    ASSERT_NE(second.status, -1) << "the second program kept running";
    EXPECT_TRUE(WIFEXITED(second.status) && WEXITSTATUS(second.status) == 1) << second.status;
    EXPECT_NE(second.stderrText.find("gridscope: another Gridscope is already running on " + home.path() + "/"),
              std::string::npos)
        << second.stderrText;
    EXPECT_TRUE(first.running());
    EXPECT_EQ(ProgramStatus(httpPort).value("cdpReady", false), true);
}

}  // namespace
}  // namespace gs::test

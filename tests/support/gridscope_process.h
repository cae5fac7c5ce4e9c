#pragma once
// The real gridscope binary running in a program folder the test prepared (config.ini, command
// files). Its terminal output goes to home + "/stdout.log". stop() ends it as a user's close does
// (SIGTERM); the destructor stops it too and kills whatever of it and its browser is left, so a
// failed test leaves no processes behind.
//
//   TempDir home;
//   WriteTextFile(home.file("config.ini"), "[Browser]\r\nPort=...\r\n");
//   GridscopeProcess program(home.path());

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/types.h>
#include <vector>

namespace gs::test {

void WriteTextFile(const std::string& path, const std::string& text);
// config.ini of a headless program: a browser port of its own, the log on, the usual switches,
// the HTTP endpoint on httpPort. more holds further [Browser] lines ("Quit=1\r\n").
std::string HeadlessConfig(int httpPort, const std::string& more = "");
// The program's GET /status as JSON; an empty object when it does not answer.
nlohmann::json ProgramStatus(int httpPort);

class GridscopeProcess {
public:
    // Starts GRIDSCOPE_BINARY --home homeDir; throws when it cannot be started.
    explicit GridscopeProcess(std::string homeDir);
    ~GridscopeProcess();
    GridscopeProcess(const GridscopeProcess&) = delete;
    GridscopeProcess& operator=(const GridscopeProcess&) = delete;

    pid_t pid() const { return pid_; }
    // False once the program has ended (it is reaped then).
    bool running();
    // The wait status of a program that running() found ended; -1 before.
    int lastStatus() const { return lastStatus_; }

    // SIGTERM, then waits up to timeout. The wait status, or -1 when it had to be killed.
    int stop(std::chrono::milliseconds timeout);

    // Processes whose command line names the folder dir, e.g. the browser's profile folder:
    // the browser runs in a process group of its own and may outlive the program.
    static std::vector<pid_t> ProcessesUsing(const std::string& dir);

    // The program's log files of log/ (not the data files) one after the other.
    std::string logText() const;

private:
    std::string home_;
    pid_t pid_ = -1;
    int lastStatus_ = -1;
};

}  // namespace gs::test

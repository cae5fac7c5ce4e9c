#pragma once
// Where a run stands, as /status and the status bar tell it: published by the main thread,
// read by the HTTP server's connection threads without waiting for the main thread, which may
// be blocked for seconds (a browser starting, a long page evaluation).

#include <mutex>
#include <string>

namespace gs {

// Run states, as /status names them.
inline constexpr char kRunRunning[] = "running";
inline constexpr char kRunWaitingForLoad[] = "waiting for load";
inline constexpr char kRunPausing[] = "pausing";
inline constexpr char kRunResting[] = "resting after a failure";
inline constexpr char kRunDone[] = "done";

// What the runner knows about itself at one moment.
struct RunnerFacts {
    int position = -1;  // the step list's position; -1 before the first step
    int steps = 0;
    bool stepBusy = false;  // a navigation waits for its load
    bool pausing = false;   // RunnerTimer runs
    bool failed = false;    // the last step failed to start and nothing advanced since
};

// One of the run states above for these facts.
const char* RunStateOf(const RunnerFacts& facts);

struct RunStatus {
    bool cdpReady = false;
    RunnerFacts runner;
    std::string url;        // the page's main frame
    std::string lastError;  // the latest failure of a step, the data file or the browser
};

class StatusBoard {
public:
    // Replaces everything but the last error. Main thread.
    void publish(bool cdpReady, const RunnerFacts& runner, const std::string& url);
    // Any thread.
    void setLastError(const std::string& text);
    RunStatus snapshot() const;
    // {"cdpReady":..,"busy":..,"state":..,"step":k,"steps":n,"position":..,"url":..,"lastError":..}
    // where step k of n counts from 1 and busy says that the run is still going on its own.
    std::string json() const;
    // "step k/n: state", and the last error after " - " when there is one.
    std::string summary() const;

private:
    mutable std::mutex mutex_;
    RunStatus status_;
};

}  // namespace gs

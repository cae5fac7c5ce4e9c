/*
 * Holds one RunStatus behind a mutex: the main thread replaces it with publish, any thread sets
 * the last error, and readers take a copy with snapshot. json and summary therefore format that
 * copy without holding the lock. The run state is derived from RunnerFacts by a fixed order of
 * checks.
 */
#include "base/status_board.h"

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>

namespace gs {

namespace {

// The 1-based number of the step that runs or ran last, 0 before the first.
int StepNumber(const RunnerFacts& f) { return std::clamp(f.position + 1, 0, f.steps); }

// busy is true for running, waiting for load and pausing, and false for resting after a failure
// and done.
bool GoesOnByItself(const char* state) { return std::strcmp(state, kRunResting) != 0 && std::strcmp(state, kRunDone) != 0; }

}  // namespace

// The checks go in priority order: a failure beats a busy step, and a busy step beats a pause.
// With nothing else set, position 3 of 3 steps is done and position 1 of 3 is running.
const char* RunStateOf(const RunnerFacts& f) {
    if (f.failed) return kRunResting;
    if (f.stepBusy) return kRunWaitingForLoad;
    if (f.pausing) return kRunPausing;
    if (f.steps == 0 || f.position >= f.steps) return kRunDone;
    return kRunRunning;
}

void StatusBoard::publish(bool cdpReady, const RunnerFacts& runner, const std::string& url) {
    std::lock_guard lock(mutex_);
    status_.cdpReady = cdpReady;
    status_.runner = runner;
    status_.url = url;
}

void StatusBoard::setLastError(const std::string& text) {
    std::lock_guard lock(mutex_);
    status_.lastError = text;
}

RunStatus StatusBoard::snapshot() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::string StatusBoard::json() const {
    const RunStatus s = snapshot();
    const char* state = RunStateOf(s.runner);
    nlohmann::ordered_json j;
    j["cdpReady"] = s.cdpReady;
    j["busy"] = GoesOnByItself(state);
    j["state"] = state;
    // Position -1 gives step 0, position 2 of 5 gives step 3, and a position past the end is
    // clamped to steps.
    j["step"] = StepNumber(s.runner);
    j["steps"] = s.runner.steps;
    j["position"] = s.runner.position;
    j["url"] = s.url;
    j["lastError"] = s.lastError;
    // Texts from pages and files may hold broken UTF-8; the reply must stay valid JSON.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string StatusBoard::summary() const {
    const RunStatus s = snapshot();
    std::string text = "step " + std::to_string(StepNumber(s.runner)) + "/" + std::to_string(s.runner.steps) + ": " +
                       RunStateOf(s.runner);
    if (!s.lastError.empty()) text += " - " + s.lastError;
    return text;
}

}  // namespace gs

#pragma once
// The step runner: one step per WM_APP_ADVANCE, navigations ending with the page's load event
// or the time-out, and the work done after every page load.

#include "base/run_context.h"
#include "extract/table_markers.h"
#include "runner/step.h"

#include <functional>
#include <optional>
#include <string>

namespace gs {

class TokenList;

class Runner {
public:
    explicit Runner(RunContext& context) : ctx_(context) {}

    void Advance();
    void SetTimeout();
    void RunnerTimerTimer();
    void WaitTimerTimer();
    void OnLoadEventFired();
    void IncludeJS(const std::string& fileName);
    void execScript(const std::string& fileName);
    // Lets a waiting step go on whatever the runner's state (step signals from the page, /cmd).
    void ReleaseStep();
    // Loads a command file as the step list and starts it.
    void startCommandFile(const std::string& fullPath);

    StepList runner;        // the steps and the position
    bool stepBusy = false;  // a navigation step waits for its page load
    TableMarkers markers;
    std::string lastPageHtml;
    // The last step failed to start (or the browser refused its navigation) and nothing has
    // advanced the run since: it rests until another event advances it.
    bool failed = false;
    // After the last step when Quit is set.
    std::function<void()> closeBrowserAndExit;
    // A failure a person should see beside the log: a step that failed, a data file not written.
    std::function<void(const std::string& text)> reportError;

private:
    // Stops the load time-out if it runs (a step that ends needs it no more).
    void StopWaitTimer();
    void StartStep(const Step& step);
    void RunInclude(const std::string& fileName);
    // An include file's script with its tokens expanded; nullopt for no name or a failure.
    std::optional<std::string> IncludeScript(const std::string& fileName);
    void Navigate(const std::string& url);
    void Fail(const std::string& text);

    RunContext& ctx_;
};

// A JavaScript string literal of text.
std::string JsLiteral(const std::string& text);
// The script that publishes every token to window.__GV.
std::string BuildSeedScript(const TokenList* tokens);

}  // namespace gs

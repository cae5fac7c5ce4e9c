/*
 * Drives the command-file run, one step per WM_APP_ADVANCE message. Advance moves the position and
 * starts that step: a navigation, a timer, or an include or script line, the last two posting the
 * next advance at once. A navigation sets stepBusy. The flag is cleared when the load-end work in
 * OnLoadEventFired finishes, when WaitTimerTimer's time-out stops the load, or when the browser's
 * error reply fails the step. While stepBusy is set, Advance does nothing.
 */
#include "runner/runner.h"

#include "base/confined_path.h"
#include "base/host.h"
#include "base/log.h"
#include "base/text.h"
#include "base/json_text.h"
#include "cdp/session.h"
#include "cdp/session_init.h"
#include "extract/grid_builder.h"
#include "native/expand_tokens.h"
#include "native/token_store.h"
#include "runner/cmd_file.h"
#include "runner/navigate_reply.h"

#include <optional>
#include <stdexcept>
#include <vector>

namespace gs {

namespace {

const char* const kDiagStart =
    "console.log('[OnLoad start] typeof window.external        =', typeof window.external);console.log('[OnLoad "
    "start] typeof window.external?.ShowDevTools =',  window.external && typeof window.external.ShowDevTools);";
const char* const kDiagAfter =
    "console.log('[After LoadEnd] typeof window.external        =', typeof window.external);console.log('[After "
    "LoadEnd] typeof window.external?.ShowDevTools =',  window.external && typeof window.external.ShowDevTools);";

}  // namespace

void Runner::StartStep(const Step& step) {
    CdpSession& session = ctx_.session;
    const std::string text(TrimControl(ExpandTokens(ctx_.tokens, step.text)));
    switch (step.kind) {
    case StepKind::Url:
        LogLine("Advance - URL=" + text);
        Navigate(text);
        break;
    case StepKind::Sleep:
        LogLine("Advance - sleep=" + std::to_string(step.sleepMs));
        // A pause of 0 ms goes on at once: a timer of interval 0 would never fire.
        if (step.sleepMs == 0) ctx_.host.postMessage(WM_APP_ADVANCE);
        else ctx_.host.setTimer(TimerId::RunnerTimer, static_cast<int>(step.sleepMs), true);
        break;
    case StepKind::Include:
        LogLine("Advance - include=" + text);
        IncludeJS(text);
        // Include and script steps never set stepBusy, so the advance posted next runs the
        // following step at once, and the time-out armed here finds no busy step when it fires.
        SetTimeout();
        ctx_.host.postMessage(WM_APP_ADVANCE);
        break;
    case StepKind::CallJS:
        LogLine("Advance - CallJS=" + text);
        session.EvaluateInPage(session.StrGSession1, text, false);
        SetTimeout();
        ctx_.host.postMessage(WM_APP_ADVANCE);
        break;
    }
}

// A navigation the browser refuses never brings a load event, so without a time-out the step
// would wait for ever: its error reply fails the step instead.
void Runner::Navigate(const std::string& url) {
    CdpSession& session = ctx_.session;
    // stepBusy is set before sending, so Advance starts no other step until the load, the time-out
    // or a refusal releases this one.
    stepBusy = true;
    const int id = session.NextCdpId();
    // The position is captured so that a late error reply for an earlier navigation cannot fail a
    // later step: the handler acts only while that same step is still busy.
    const int position = runner.position;
    session.onResponse(id, [this, position](const nlohmann::json& reply) {
        const std::optional<std::string> failure = NavigateFailure(reply);
        if (!failure || !stepBusy || runner.position != position) return;
        stepBusy = false;
        StopWaitTimer();
        Fail(*failure);
    });
    try {
        session.SendCdp("{\"id\":" + std::to_string(id) + ",\"sessionId\":" + JsonQuote(session.StrGSession1) +
                        ",\"method\":\"Page.navigate\",\"params\":{\"url\":" + JsonQuote(url) + "}}");
    } catch (...) {
        session.dropResponseHandler(id);
        stepBusy = false;
        throw;
    }
    SetTimeout();
}

void Runner::Fail(const std::string& text) {
    failed = true;
    const std::string line = "Advance - Error " + text;
    LogLine(line);
    if (reportError) reportError(line);
}

std::optional<std::string> Runner::IncludeScript(const std::string& fileName) {
    if (fileName.empty()) return std::nullopt;
    // Include names come from pages and command files: they must not read files outside include/.
    const ConfinedFile file = ResolveInside(ctx_.folders.IncludeDir, fileName);
    if (file.where == Confinement::Outside) {
        LogLine("IncludeJS - refused, outside include/: " + fileName);
        return std::nullopt;
    }
    try {
        // A missing include runs as an empty script, as it always has.
        const std::string text = file.where == Confinement::Found ? ReadUtf8TextFile(file.path) : std::string();
        return ExpandTokens(ctx_.tokens, text);
    } catch (...) {
        return std::nullopt;  // an include runs as best it can, and says nothing
    }
}

void Runner::RunInclude(const std::string& fileName) {
    const auto script = IncludeScript(fileName);
    if (!script) return;
    try {
        ctx_.session.EvaluateInPage(ctx_.session.StrGSession1, *script, false);
    } catch (...) {
        // An include runs as best it can; its failures stay in the page's console.
    }
}

void Runner::Advance() {
    if (ctx_.session.StrGSession1.empty()) {
        LogLine("Advance - no CDP session");
        return;
    }
    // While a navigation waits, extra advances from timers or page signals are swallowed, so the
    // waiting step is not skipped.
    if (stepBusy) return;
    failed = false;
    StepList& list = runner;
    // With 3 steps, positions 0 to 2 run them; the advance that makes the position 3 finds no step
    // and, when Quit is 1 and a closer is set, closes the browser.
    ++list.position;
    if (list.position < 0 || static_cast<std::size_t>(list.position) >= list.steps.size()) {
        if (ctx_.settings.Quit == 1 && closeBrowserAndExit) closeBrowserAndExit();
        return;
    }
    try {
        const Step step = list.steps[static_cast<std::size_t>(list.position)];
        LogLine("Advance - IN");
        StartStep(step);
        LogLine("Advance - OUT");
    } catch (const std::exception& e) {
        Fail(e.what());
    }
}

void Runner::SetTimeout() {
    const int timeout = ctx_.settings.Timeout;
    LogLine("SetTimeout:" + std::to_string(timeout));
    if (timeout < 1) return;
    Host& host = ctx_.host;
    // A wait timer already running with the same interval is left alone, so a repeated call does
    // not restart its count; a different interval re-arms it.
    if (host.timerEnabled(TimerId::WaitTimer) && host.timerInterval(TimerId::WaitTimer) == timeout) return;
    host.setTimer(TimerId::WaitTimer, timeout, true);
}

void Runner::RunnerTimerTimer() {
    try {
        LogLine("RunnerTimerTimer");
        ctx_.host.setTimer(TimerId::RunnerTimer, ctx_.host.timerInterval(TimerId::RunnerTimer), false);
        ctx_.host.postMessage(WM_APP_ADVANCE);
    } catch (const std::exception& e) {
        LogLine(std::string("RunnerTimerTimer - Error ") + e.what());
    }
}

void Runner::WaitTimerTimer() {
    try {
        LogLine("WaitTimerTimer");
        ctx_.host.setTimer(TimerId::WaitTimer, ctx_.host.timerInterval(TimerId::WaitTimer), false);
        if (!stepBusy) return;
        stepBusy = false;
        LogLine("WaitTimer: timeout → StopLoad");
        if (ctx_.session.ready()) SendSessionCommand(ctx_.session, "Page.stopLoading", "{}");
        ctx_.host.postMessage(WM_APP_ADVANCE);
    } catch (const std::exception& e) {
        LogLine(std::string("WaitTimerTimer - Error ") + e.what());
    }
}

std::string JsLiteral(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    // Only backslash, double quote, CR and LF are escaped, and every other byte is copied
    // unchanged, so the text a"b becomes "a\"b".
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        default: out += c;
        }
    }
    out += '"';
    return out;
}

std::string BuildSeedScript(const TokenList* tokens) {
    // An existing object is kept, so seeding again adds or overwrites names without losing others;
    // with no token list, only this line is produced.
    std::string script = "window.__GV = window.__GV || {};\n";
    if (!tokens) return script;
    for (const std::string& line : tokens->lines()) {
        const std::string_view name = TokenName(line);
        if (name.empty()) continue;
        const std::string value(tokens->find(name).value_or(std::string_view{}));
        script += "window.__GV[" + JsLiteral(std::string(name)) + "] = " + JsLiteral(value) + ";\n";
    }
    return script;
}

void Runner::OnLoadEventFired() {
    LogLine("OnLoadEventFired");
    CdpSession& session = ctx_.session;
    Host& host = ctx_.host;
    try {
        // Every load-end request goes out at once, in the order the page must see them, and the
        // replies are awaited together: one round trip per page instead of one per request.
        std::vector<CdpSession::Outgoing> batch;
        batch.push_back(session.EvaluateRequest(session.StrGSession1, kDiagStart, CdpSession::kNoWaitGraceMs));
        if (auto seed = session.ExecJSRequest(BuildSeedScript(ctx_.tokens))) batch.push_back({std::move(*seed)});
        if (!ctx_.settings.LoadEndJS.empty()) {
            LogLine("IncludeJS " + ctx_.settings.LoadEndJS);
            // Nothing reads the include's reply: it is sent without a wait, so a script that leaves a
            // promise pending holds nothing up.
            if (auto script = IncludeScript(ctx_.settings.LoadEndJS))
                batch.push_back(session.EvaluateRequest(session.StrGSession1, *script, -1));
        }
        // The seed and include entries are optional, so indices are recorded instead: with both
        // present, the after diagnostic is reply 3 and the snapshot replies start at 4.
        const std::size_t after = batch.size();
        batch.push_back(session.EvaluateRequest(session.StrGSession1, kDiagAfter, CdpSession::kNoWaitGraceMs));
        const std::size_t snapshot = batch.size();
        for (auto& request : session.SnapshotRequests()) batch.push_back(std::move(request));
        auto replies = session.AwaitEvaluations(batch);
        // A failing diagnostic fails the whole load-end work, as it would have one request at a time.
        session.EvaluationOutcome(replies[0], false);
        session.EvaluationOutcome(replies[after], false);
        // The page's HTML is kept and parsed into a grid using markers. A failure to append its
        // data text is only reported and does not stop the grid from being shown.
        lastPageHtml = session.SnapshotFrom(replies, snapshot).Html;
        GridBuild grid = BuildGridFromHtml(lastPageHtml, markers);
        const std::string dataError = AppendDataText(grid.dataText);
        if (!dataError.empty() && reportError) reportError(dataError);
        host.showGrid(std::move(grid.rows), grid.columnWidth);
        // The step is released only when a navigation was waiting, so a load with no busy step
        // shows the grid without advancing the run. An exception above skips this release and
        // leaves the step to the wait timer.
        if (stepBusy) ReleaseStep();
    } catch (const std::exception& e) {
        LogLine(std::string("OnLoadEventFired Error: ") + e.what());
    }
}

void Runner::IncludeJS(const std::string& fileName) {
    LogLine("IncludeJS " + fileName);
    RunInclude(fileName);
}

void Runner::execScript(const std::string& fileName) {
    LogLine("execScript " + fileName);
    RunInclude(fileName);
}

void Runner::StopWaitTimer() {
    Host& host = ctx_.host;
    if (host.timerEnabled(TimerId::WaitTimer))
        host.setTimer(TimerId::WaitTimer, host.timerInterval(TimerId::WaitTimer), false);
}

void Runner::ReleaseStep() {
    stepBusy = false;
    StopWaitTimer();
    ctx_.host.postMessage(WM_APP_ADVANCE);
}

void Runner::startCommandFile(const std::string& fullPath) {
    LoadCmdFile(runner, ctx_.settings.DefaultSleep, fullPath);
    // LoadCmdFile sets the position to -1, so the advance posted here runs step 0; after a failed
    // load, the list is empty and that advance ends the run.
    ReleaseStep();
}

}  // namespace gs

#include "runner/runner.h"

#include "app/form.h"
#include "base/log.h"
#include "base/text.h"
#include "cdp/cdp_state.h"
#include "cdp/evaluate.h"
#include "cdp/json_text.h"
#include "cdp/session_init.h"
#include "extract/grid_builder.h"
#include "native/close_browser.h"
#include "native/expand_tokens.h"
#include "native/token_store.h"
#include "runner/cmd_file.h"

#include <stdexcept>

namespace gs {

namespace {

const char* const kDiagStart =
    "console.log('[OnLoad start] typeof window.external        =', typeof window.external);console.log('[OnLoad "
    "start] typeof window.external?.ShowDevTools =',  window.external && typeof window.external.ShowDevTools);";
const char* const kDiagAfter =
    "console.log('[After LoadEnd] typeof window.external        =', typeof window.external);console.log('[After "
    "LoadEnd] typeof window.external?.ShowDevTools =',  window.external && typeof window.external.ShowDevTools);";

void StartStep(Form& form, const Step& step) {
    const std::string text(TrimControl(ExpandTokens(form.tokens.get(), step.text)));
    switch (step.kind) {
    case StepKind::Url:
        LogLine("Advance - URL=" + text);
        form.stepBusy = true;
        SendCdp("{\"id\":" + std::to_string(NextCdpId()) + ",\"sessionId\":\"" + StrGSession1 +
                "\",\"method\":\"Page.navigate\",\"params\":{\"url\":" + JsonQuote(text) + "}}");
        SetTimeout(form);
        break;
    case StepKind::Sleep:
        LogLine("Advance - sleep=" + std::to_string(step.sleepMs));
        // A pause of 0 ms goes on at once: a timer of interval 0 would never fire.
        if (step.sleepMs == 0) form.host.postMessage(WM_APP_ADVANCE);
        else form.host.setTimer(TimerId::RunnerTimer, static_cast<int>(step.sleepMs), true);
        break;
    case StepKind::Include:
        LogLine("Advance - include=" + text);
        IncludeJS(form, text);
        SetTimeout(form);
        form.host.postMessage(WM_APP_ADVANCE);
        break;
    case StepKind::CallJS:
        LogLine("Advance - CallJS=" + text);
        EvaluateInPage(form, StrGSession1, text, false);
        SetTimeout(form);
        form.host.postMessage(WM_APP_ADVANCE);
        break;
    }
}

void RunInclude(Form& form, const std::string& fileName) {
    if (fileName.empty()) return;
    try {
        const std::string script = ExpandTokens(form.tokens.get(), ReadUtf8TextFile(form.folders.IncludeDir + fileName));
        EvaluateInPage(form, StrGSession1, script, false);
    } catch (...) {
        // An include runs as best it can; its failures stay in the page's console.
    }
}

}  // namespace

void Advance(Form& form) {
    if (StrGSession1.empty()) {
        LogLine("Advance - no CDP session");
        return;
    }
    if (form.stepBusy) return;
    StepList& list = form.runner;
    ++list.position;
    if (list.position < 0 || static_cast<std::size_t>(list.position) >= list.steps.size()) {
        if (form.settings.Quit == 1) CloseBrowserAndExit(form);
        return;
    }
    try {
        const Step step = list.steps[static_cast<std::size_t>(list.position)];
        LogLine("Advance - IN");
        StartStep(form, step);
        LogLine("Advance - OUT");
    } catch (const std::exception& e) {
        LogLine(std::string("Advance - Error ") + e.what());
    }
}

void SetTimeout(Form& form) {
    const int timeout = form.settings.Timeout;
    LogLine("SetTimeout:" + std::to_string(timeout));
    if (timeout < 1) return;
    Host& host = form.host;
    if (host.timerEnabled(TimerId::WaitTimer) && host.timerInterval(TimerId::WaitTimer) == timeout) return;
    host.setTimer(TimerId::WaitTimer, timeout, true);
}

void RunnerTimerTimer(Form& form) {
    try {
        LogLine("RunnerTimerTimer");
        form.host.setTimer(TimerId::RunnerTimer, form.host.timerInterval(TimerId::RunnerTimer), false);
        form.host.postMessage(WM_APP_ADVANCE);
    } catch (const std::exception& e) {
        LogLine(std::string("RunnerTimerTimer - Error ") + e.what());
    }
}

void WaitTimerTimer(Form& form) {
    try {
        LogLine("WaitTimerTimer");
        form.host.setTimer(TimerId::WaitTimer, form.host.timerInterval(TimerId::WaitTimer), false);
        if (!form.stepBusy) return;
        form.stepBusy = false;
        LogLine("WaitTimer: timeout → StopLoad");
        if (form.g_cdpReady) SendSessionCommand("Page.stopLoading", "{}");
        form.host.postMessage(WM_APP_ADVANCE);
    } catch (const std::exception& e) {
        LogLine(std::string("WaitTimerTimer - Error ") + e.what());
    }
}

std::string JsLiteral(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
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

void OnLoadEventFired(Form& form) {
    LogLine("OnLoadEventFired");
    try {
        EvaluateInPage(form, StrGSession1, kDiagStart, false);
        ExecJS(form, BuildSeedScript(form.tokens.get()));
        if (!form.settings.LoadEndJS.empty()) IncludeJS(form, form.settings.LoadEndJS);
        EvaluateInPage(form, StrGSession1, kDiagAfter, false);
        form.lastPageHtml = CaptureCurrentPageSnapshot(form).Html;
        GridBuild grid = BuildGridFromHtml(form.lastPageHtml, form.markers);
        AppendDataText(grid.dataText);
        form.host.showGrid(std::move(grid.rows));
        if (form.stepBusy) {
            form.stepBusy = false;
            if (form.host.timerEnabled(TimerId::WaitTimer))
                form.host.setTimer(TimerId::WaitTimer, form.host.timerInterval(TimerId::WaitTimer), false);
            form.host.postMessage(WM_APP_ADVANCE);
        }
    } catch (const std::exception& e) {
        LogLine(std::string("OnLoadEventFired Error: ") + e.what());
    }
}

void IncludeJS(Form& form, const std::string& fileName) {
    LogLine("IncludeJS " + fileName);
    RunInclude(form, fileName);
}

void execScript(Form& form, const std::string& fileName) {
    LogLine("execScript " + fileName);
    RunInclude(form, fileName);
}

void ReleaseStep(Form& form) {
    form.stepBusy = false;
    if (form.host.timerEnabled(TimerId::WaitTimer))
        form.host.setTimer(TimerId::WaitTimer, form.host.timerInterval(TimerId::WaitTimer), false);
    form.host.postMessage(WM_APP_ADVANCE);
}

}  // namespace gs

// Running JavaScript in the attached page, and holding back the runner's events meanwhile.

#include "base/host.h"
#include "base/log.h"
#include "base/json_text.h"
#include "cdp/session.h"

#include <stdexcept>

namespace gs {

using nlohmann::json;

namespace {

// The reply of a script that finishes at once comes within a few ms; one that leaves a promise
// pending may never answer, and must not hold the runner.
constexpr int kNoWaitGraceMs = 250;
// The snapshot's own replies carry whole pages; far beyond any real page, far short of for ever.
constexpr int kOwnReplyLimitMs = 30000;

// Takes the string out of the reply rather than copying it: a snapshot's HTML is the whole page.
std::string ResultText(json& reply) {
    if (!reply.is_object()) return {};
    const auto result = reply.find("result");
    if (result == reply.end() || !result->is_object()) return {};
    const auto inner = result->find("result");
    if (inner == result->end() || !inner->is_object()) return {};
    const auto type = inner->find("type");
    if (type == inner->end() || !type->is_string()) return {};
    const std::string& t = type->get_ref<const std::string&>();
    const auto value = inner->find("value");
    if (t == "string") return (value != inner->end() && value->is_string()) ? std::move(value->get_ref<std::string&>()) : "";
    if (t == "number" || t == "boolean") return value != inner->end() ? value->dump() : "";
    if (t == "null") return {};
    return "[object]";
}

bool IsRunnerEvent(int message, const std::string& text) {
    if (message == WM_APP_ADVANCE || message == WM_APP_STEP_DONE || message == WM_APP_INITCDP ||
        message == kDeferredTimer)
        return true;
    if (message != WM_CDPMSG || text.rfind(R"({"id":)", 0) == 0) return false;
    for (std::string_view m : {R"("method":"Runtime.bindingCalled")", R"("method":"Page.loadEventFired")",
                               R"("method":"Page.lifecycleEvent")"})
        if (text.find(m) != std::string::npos) return true;
    return false;
}

}  // namespace

// Keeps the runner's own events (advance, timers, load and bridge events) out of the wait,
// as a blocking read would: they run after the evaluation, in order.
struct EvalScope {
    explicit EvalScope(CdpSession& s) : session(s) { ++session.evalDepth_; }
    ~EvalScope() {
        if (--session.evalDepth_ == 0) session.FlushDeferred();
    }
    EvalScope(const EvalScope&) = delete;
    EvalScope& operator=(const EvalScope&) = delete;
    CdpSession& session;
};

bool CdpSession::defer(int message, int wparam, std::string& text) {
    if (evalDepth_ == 0 || !IsRunnerEvent(message, text)) return false;
    if (message == kDeferredTimer)
        for (const Deferred& d : deferred_)
            if (d.message == kDeferredTimer && d.wparam == wparam) return true;  // a repeating timer fires once
    deferred_.push_back({message, wparam, std::move(text)});
    return true;
}

void CdpSession::FlushDeferred() {
    for (Deferred& d : deferred_) host_.postMessage(d.message, d.wparam, std::move(d.text));
    deferred_.clear();
}

std::string CdpSession::EvaluateInPage(const std::string& sessionId, const std::string& expression,
                                       bool waitForOwnReply) {
    const int id = NextEvalId();
    const std::string request = "{\"id\":" + std::to_string(id) + ", \"sessionId\":" + JsonQuote(sessionId) +
                                ", \"method\":\"Runtime.evaluate\", \"params\":{   \"expression\":\"" +
                                JsonEscape(expression) +
                                "\",   \"awaitPromise\":true,   \"returnByValue\":true,   \"userGesture\":true }}";
    EvalScope scope(*this);
    auto reply = AwaitCdpResponse(request, id, waitForOwnReply ? kOwnReplyLimitMs : kNoWaitGraceMs);
    if (!reply) {
        if (waitForOwnReply)
            throw std::runtime_error(disconnected_ ? "CDP connection closed" : "no reply to Runtime.evaluate");
        return {};
    }
    if (reply->response.find("\"exceptionDetails\"") != std::string::npos)
        throw std::runtime_error("JS exception: " + reply->response);
    return ResultText(reply->parsed);
}

void CdpSession::ExecJS(const std::string& expression) {
    if (StrGSession1.empty()) return;
    try {
        const int logged = ExecContextId != 0 ? ExecContextId : mainContextId;
        LogLine("ExecJS_g_ExecContextId: " + std::to_string(ExecContextId));
        LogLine("ExecJS_g_mainContextId: " + std::to_string(mainContextId));
        LogLine("ExecJS_contextId: " + std::to_string(logged));
        LogLine("ExecJS_StrGSession1: " + StrGSession1);
        std::string params = "\"expression\":" + JsonQuote(expression) + ",\"awaitPromise\":false";
        if (ExecContextId != 0) params += ",\"contextId\":" + std::to_string(ExecContextId);
        const std::string request = "{  \"id\":" + std::to_string(NextCdpId()) + ",  \"sessionId\":" +
                                    JsonQuote(StrGSession1) + ",  \"method\":\"Runtime.evaluate\",  \"params\":{" +
                                    params + "}}";
        LogLine("ExecJS_contextId: " + std::to_string(ExecContextId));
        LogLine("ExecJS: " + request);
        SendCdp(request);
    } catch (const std::exception& e) {
        LogLine(std::string("ExecJS error: ") + e.what());
    }
}

TPageSnapshot CdpSession::CaptureCurrentPageSnapshot() {
    TPageSnapshot snap;
    static const char* const kUrl = "(function(){  try { return String(location.href || ''); }  catch(e) { return ''; }})();";
    static const char* const kTitle = "(function(){  try { return String(document.title || ''); }  catch(e) { return ''; }})();";
    static const char* const kHtml =
        "(function(){  try {    return (document && document.documentElement)      ? "
        "String(document.documentElement.outerHTML || '')      : '';  }  catch(e) { return ''; }})();";
    static const char* const kText =
        "(function(){  try {    return (document && document.body)      ? String(document.body.innerText || '')      "
        ": '';  }  catch(e) { return ''; }})();";
    try {
        snap.Url = EvaluateInPage(StrGSession1, kUrl, true);
        snap.Title = EvaluateInPage(StrGSession1, kTitle, true);
        snap.Html = EvaluateInPage(StrGSession1, kHtml, true);
        snap.Text = EvaluateInPage(StrGSession1, kText, true);
    } catch (const std::exception& e) {
        LogLine(std::string("CaptureCurrentPageSnapshot Error: ") + e.what());
    }
    return snap;
}

}  // namespace gs

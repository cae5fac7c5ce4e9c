// Running JavaScript in the attached page, and holding back the runner's events meanwhile.

#include "base/host.h"
#include "base/log.h"
#include "base/json_text.h"
#include "cdp/message_kind.h"
#include "cdp/session.h"

#include <iterator>
#include <stdexcept>
#include <vector>

namespace gs {

using nlohmann::json;

namespace {

// The order is address, title, HTML, text, which is the field order SnapshotFrom fills. Each
// expression catches its own errors and returns an empty string.
const char* const kSnapshotExpressions[] = {
    "(function(){  try { return String(location.href || ''); }  catch(e) { return ''; }})();",
    "(function(){  try { return String(document.title || ''); }  catch(e) { return ''; }})();",
    "(function(){  try {    return (document && document.documentElement)      ? "
    "String(document.documentElement.outerHTML || '')      : '';  }  catch(e) { return ''; }})();",
    "(function(){  try {    return (document && document.body)      ? String(document.body.innerText || '')      "
    ": '';  }  catch(e) { return ''; }})();",
};

// Takes the string out of the reply rather than copying it: a snapshot's HTML is the whole page.
std::string ResultText(json& reply) {
    // A string is moved out of the reply. A number or boolean becomes its JSON text (3.5 gives
    // "3.5"). Null, a missing type or a malformed reply gives an empty string. Any other type,
    // undefined included, gives "[object]".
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
    // A CDP message is held back only as a binding, load or lifecycle event. Responses always
    // pass, so the waiting evaluation still receives its reply.
    if (message != WM_CDPMSG) return false;
    const CdpMessageKind kind = ClassifyCdpMessage(text);
    return kind == CdpMessageKind::BindingCalled || kind == CdpMessageKind::LoadEvent ||
           kind == CdpMessageKind::LifecycleEvent;
}

}  // namespace

// Keeps the runner's own events (advance, timers, load and bridge events) out of the wait,
// as a blocking read would: they run after the evaluation, in order.
struct EvalScope {
    // This is a depth counter, so nested evaluations flush only when the outermost scope ends.
    explicit EvalScope(CdpSession& s) : session(s) { ++session.evalDepth_; }
    ~EvalScope() {
        // Flushing runs from the destructor, so held events are released even when the evaluation
        // throws.
        if (--session.evalDepth_ == 0) session.FlushDeferred();
    }
    EvalScope(const EvalScope&) = delete;
    EvalScope& operator=(const EvalScope&) = delete;
    CdpSession& session;
};

bool CdpSession::defer(int message, int wparam, std::string& text) {
    if (evalDepth_ == 0 || !IsRunnerEvent(message, text)) return false;
    // A timer that fires five times during a 30 s wait is replayed once.
    if (message == kDeferredTimer)
        for (const Deferred& d : deferred_)
            if (d.message == kDeferredTimer && d.wparam == wparam) return true;  // a repeating timer fires once
    // The text is moved out, so the caller must not use it after a true return.
    deferred_.push_back({message, wparam, std::move(text)});
    return true;
}

void CdpSession::FlushDeferred() {
    // The held events go back to the host in the order they arrived, then the list is emptied.
    for (Deferred& d : deferred_) host_.postMessage(d.message, d.wparam, std::move(d.text));
    deferred_.clear();
}

CdpSession::Outgoing CdpSession::EvaluateRequest(const std::string& sessionId, const std::string& expression,
                                                 int timeoutMs) {
    const int id = NextEvalId();
    // The expression is escaped into hand-written quotes, while the session id is quoted whole.
    // awaitPromise makes the reply wait for a returned promise, and returnByValue asks for the
    // value inline.
    return {"{\"id\":" + std::to_string(id) + ", \"sessionId\":" + JsonQuote(sessionId) +
                ", \"method\":\"Runtime.evaluate\", \"params\":{   \"expression\":\"" + JsonEscape(expression) +
                "\",   \"awaitPromise\":true,   \"returnByValue\":true,   \"userGesture\":true }}",
            id, timeoutMs};
}

std::string CdpSession::EvaluationOutcome(std::optional<TCdpWaitItem>& reply, bool mustAnswer) const {
    if (!reply) {
        // A required reply that is missing reports a closed connection apart from a plain
        // time-out.
        if (mustAnswer)
            throw std::runtime_error(disconnected_ ? "CDP connection closed" : "no reply to Runtime.evaluate");
        return {};
    }
    // A script exception is found by the member name in the raw reply text before any result is
    // read. The whole reply goes into the message.
    if (reply->response.find("\"exceptionDetails\"") != std::string::npos)
        throw std::runtime_error("JS exception: " + reply->response);
    return ResultText(reply->parsed);
}

std::vector<std::optional<TCdpWaitItem>> CdpSession::AwaitEvaluations(const std::vector<Outgoing>& requests) {
    EvalScope scope(*this);
    return AwaitAll(requests);
}

std::string CdpSession::EvaluateInPage(const std::string& sessionId, const std::string& expression,
                                       bool waitForOwnReply) {
    auto replies =
        AwaitEvaluations({EvaluateRequest(sessionId, expression, waitForOwnReply ? kOwnReplyLimitMs : kNoWaitGraceMs)});
    return EvaluationOutcome(replies.front(), waitForOwnReply);
}

std::optional<std::string> CdpSession::ExecJSRequest(const std::string& expression) {
    if (StrGSession1.empty()) return std::nullopt;
    // The log falls back to the main context, but the request carries contextId only when
    // ExecContextId is set. Without it, the browser evaluates in the session's default context.
    const int logged = ExecContextId != 0 ? ExecContextId : mainContextId;
    LogLine("ExecJS_g_ExecContextId: " + std::to_string(ExecContextId));
    LogLine("ExecJS_g_mainContextId: " + std::to_string(mainContextId));
    LogLine("ExecJS_contextId: " + std::to_string(logged));
    LogLine("ExecJS_StrGSession1: " + StrGSession1);
    std::string params = "\"expression\":" + JsonQuote(expression) + ",\"awaitPromise\":false";
    if (ExecContextId != 0) params += ",\"contextId\":" + std::to_string(ExecContextId);
    // This uses the shared CDP counter, not the evaluation counter. The request is never
    // registered, so its reply is dropped.
    std::string request = "{  \"id\":" + std::to_string(NextCdpId()) + ",  \"sessionId\":" +
                          JsonQuote(StrGSession1) + ",  \"method\":\"Runtime.evaluate\",  \"params\":{" + params +
                          "}}";
    LogLine("ExecJS_contextId: " + std::to_string(ExecContextId));
    LogLine("ExecJS: " + request);
    return request;
}

void CdpSession::ExecJS(const std::string& expression) {
    try {
        // Failures from building or sending the request are logged, never thrown.
        if (auto request = ExecJSRequest(expression)) SendCdp(*request);
    } catch (const std::exception& e) {
        LogLine(std::string("ExecJS error: ") + e.what());
    }
}

std::vector<CdpSession::Outgoing> CdpSession::SnapshotRequests() {
    std::vector<Outgoing> requests;
    for (const char* expression : kSnapshotExpressions)
        requests.push_back(EvaluateRequest(StrGSession1, expression, kOwnReplyLimitMs));
    return requests;
}

TPageSnapshot CdpSession::SnapshotFrom(std::vector<std::optional<TCdpWaitItem>>& replies, std::size_t first) const {
    TPageSnapshot snap;
    std::string* const fields[] = {&snap.Url, &snap.Title, &snap.Html, &snap.Text};
    try {
        // The first missing or failing reply stops filling and leaves the later fields empty. at()
        // throws out_of_range when fewer replies follow first, and that is caught the same way.
        for (std::size_t i = 0; i < std::size(fields); ++i) *fields[i] = EvaluationOutcome(replies.at(first + i), true);
    } catch (const std::exception& e) {
        LogLine(std::string("CaptureCurrentPageSnapshot Error: ") + e.what());
    }
    return snap;
}

TPageSnapshot CdpSession::CaptureCurrentPageSnapshot() {
    // The four evaluations go out together: one round trip instead of four.
    try {
        // Sending can throw before any reply is awaited. That is logged and yields an empty
        // snapshot.
        auto replies = AwaitEvaluations(SnapshotRequests());
        return SnapshotFrom(replies, 0);
    } catch (const std::exception& e) {
        LogLine(std::string("CaptureCurrentPageSnapshot Error: ") + e.what());
        return {};
    }
}

}  // namespace gs

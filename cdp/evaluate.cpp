/*
 * Runs JavaScript in the attached page through Runtime.evaluate and turns the reply into text.
 * EvaluateInPage numbers its request from the eval counter and waits for that reply while
 * EvalScope defers the form's own events. It then extracts the typed result. ExecJS only sends and
 * never waits, and CaptureCurrentPageSnapshot chains four waiting evaluations in the session held
 * in StrGSession1.
 */
#include "cdp/evaluate.h"

#include "app/form.h"
#include "base/log.h"
#include "cdp/cdp_state.h"
#include "cdp/json_reader.h"
#include "cdp/json_text.h"
#include "cdp/pending_responses.h"

#include <nlohmann/json.hpp>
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
    // Walks result.result.type and value; a missing or mistyped level gives empty text. For
    // example type number with value 3 yields "3", while an object, or a type such as undefined,
    // yields "[object]".
    if (!reply.is_object()) return {};
    const auto result = reply.find("result");
    if (result == reply.end() || !result->is_object()) return {};
    const auto inner = result->find("result");
    if (inner == result->end() || !inner->is_object()) return {};
    const auto type = inner->find("type");
    if (type == inner->end() || !type->is_string()) return {};
    const std::string& t = type->get_ref<const std::string&>();
    const auto value = inner->find("value");
    // Moving the string out leaves the reply's value empty, so it must not be read again.
    if (t == "string") return (value != inner->end() && value->is_string()) ? std::move(value->get_ref<std::string&>()) : "";
    if (t == "number" || t == "boolean") return value != inner->end() ? value->dump() : "";
    if (t == "null") return {};
    return "[object]";
}

// Keeps the runner's own events (advance, timers, load and bridge events) out of the wait,
// as a blocking read would: they run after the evaluation, in order.
struct EvalScope {
    // Only the outermost scope flushes, so nested evaluations defer everything until the first
    // returns. Because this runs in the destructor, the flush also happens when an evaluation
    // throws.
    explicit EvalScope(Form& f) : form(f) { ++form.evalDepth; }
    ~EvalScope() {
        if (--form.evalDepth == 0) form.FlushDeferred();
    }
    Form& form;
};

}  // namespace

std::string EvaluationResultText(const std::string& reply) {
    json parsed = ParseCdpJson(reply);
    return ResultText(parsed);
}

std::string EvaluateInPage(Form& form, const std::string& sessionId, const std::string& expression,
                           bool waitForOwnReply) {
    const int id = NextEvalId();
    // The expression is escaped into a JSON string. awaitPromise and returnByValue make the reply
    // carry the settled value itself rather than a remote reference.
    const std::string request = "{\"id\":" + std::to_string(id) + ", \"sessionId\":\"" + sessionId +
                                "\", \"method\":\"Runtime.evaluate\", \"params\":{   \"expression\":\"" +
                                JsonEscape(expression) +
                                "\",   \"awaitPromise\":true,   \"returnByValue\":true,   \"userGesture\":true }}";
    EvalScope scope(form);
    auto reply = AwaitCdpResponse(form.host, request, id, waitForOwnReply ? kOwnReplyLimitMs : kNoWaitGraceMs);
    // Without a reply, a waiting call fails, naming a closed connection when the reader saw one. A
    // non-waiting call returns empty text.
    if (!reply) {
        if (waitForOwnReply)
            throw std::runtime_error(g_cdpDisconnected ? "CDP connection closed" : "no reply to Runtime.evaluate");
        return {};
    }
    // The exception test searches the whole raw reply and runs before the result is read.
    if (reply->response.find("\"exceptionDetails\"") != std::string::npos)
        throw std::runtime_error("JS exception: " + reply->response);
    return ResultText(reply->parsed);
}

void ExecJS(Form&, const std::string& expression) {
    // Nothing is sent without an attached session. The request draws its id from the shared atomic
    // counter and its reply is never awaited here.
    if (StrGSession1.empty()) return;
    try {
        // The fallback to the main context is only logged. The request sends contextId only when a
        // bridge call set g_ExecContextId.
        const int logged = g_ExecContextId != 0 ? g_ExecContextId : g_mainContextId;
        LogLine("ExecJS_g_ExecContextId: " + std::to_string(g_ExecContextId));
        LogLine("ExecJS_g_mainContextId: " + std::to_string(g_mainContextId));
        LogLine("ExecJS_contextId: " + std::to_string(logged));
        LogLine("ExecJS_StrGSession1: " + StrGSession1);
        std::string params = "\"expression\":" + JsonQuote(expression) + ",\"awaitPromise\":false";
        if (g_ExecContextId != 0) params += ",\"contextId\":" + std::to_string(g_ExecContextId);
        const std::string request = "{  \"id\":" + std::to_string(NextCdpId()) + ",  \"sessionId\":" +
                                    JsonQuote(StrGSession1) + ",  \"method\":\"Runtime.evaluate\",  \"params\":{" +
                                    params + "}}";
        LogLine("ExecJS_contextId: " + std::to_string(g_ExecContextId));
        LogLine("ExecJS: " + request);
        // A send failure is caught below and only logged.
        SendCdp(request);
    } catch (const std::exception& e) {
        LogLine(std::string("ExecJS error: ") + e.what());
    }
}

TPageSnapshot CaptureCurrentPageSnapshot(Form& form) {
    TPageSnapshot snap;
    static const char* const kUrl = "(function(){  try { return String(location.href || ''); }  catch(e) { return ''; }})();";
    static const char* const kTitle = "(function(){  try { return String(document.title || ''); }  catch(e) { return ''; }})();";
    static const char* const kHtml =
        "(function(){  try {    return (document && document.documentElement)      ? "
        "String(document.documentElement.outerHTML || '')      : '';  }  catch(e) { return ''; }})();";
    static const char* const kText =
        "(function(){  try {    return (document && document.body)      ? String(document.body.innerText || '')      "
        ": '';  }  catch(e) { return ''; }})();";
    // The reads run in order, and the first failure skips the rest, leaving their fields empty
    // while earlier ones are kept. Each script returns '' on its own errors, so a page without a
    // body yields empty text rather than an exception.
    try {
        snap.Url = EvaluateInPage(form, StrGSession1, kUrl, true);
        snap.Title = EvaluateInPage(form, StrGSession1, kTitle, true);
        snap.Html = EvaluateInPage(form, StrGSession1, kHtml, true);
        snap.Text = EvaluateInPage(form, StrGSession1, kText, true);
    } catch (const std::exception& e) {
        LogLine(std::string("CaptureCurrentPageSnapshot Error: ") + e.what());
    }
    return snap;
}

}  // namespace gs

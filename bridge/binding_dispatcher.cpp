/*
 * Parses bridge calls from page scripts, runs the native method registered under the call's name,
 * and answers by evaluating window.__external_resolve in the calling session. The constructor
 * registers the built-in methods; an entry added with replies false runs with no answer at all.
 * OnBindingCalled turns re-entrant calls into a queue that is drained in arrival order. CdpForward
 * relays a page's raw CDP request and hands the browser's reply text back as the payload. Step
 * signals come through OnNativeHostSignal instead.
 */
#include "bridge/binding_dispatcher.h"

#include "base/host.h"
#include "base/log.h"
#include "cdp/json_reader.h"
#include "base/json_text.h"
#include "cdp/session.h"

#include <stdexcept>

namespace gs {

namespace {

using json = nlohmann::ordered_json;

constexpr int kForwardTimeoutMs = 10000;
// Far beyond any real request; deeper payloads are answered with an error instead of being
// walked recursively.
constexpr int kMaxPayloadDepth = 256;

// Strings give their content and numbers their dumped text, so 42 gives "42". Objects, arrays,
// booleans and null give empty text.
std::string TextOf(const json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number()) return v.dump();
    return {};
}

// Compact output with non-ASCII kept as is, where invalid UTF-8 is replaced instead of making dump
// throw.
std::string Dump(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

std::string BridgeCall::param(const char* name) const {
    if (!params.is_object()) return {};
    const auto it = params.find(name);
    return it == params.end() ? std::string() : TextOf(*it);
}

BindingDispatcher::BindingDispatcher(RunContext& context) : ctx_(context) {
    addMethod("SetGlobalVar", [this](const BridgeCall& c) {
        // Replies with the literal true. A missing key or value is stored as empty text.
        globalVars[c.param("key")] = c.param("value");
        return std::string("true");
    });
    addMethod("GetGlobalVar", [this](const BridgeCall& c) {
        const auto it = globalVars.find(c.param("key"));
        // Quoted, so the reply is a JavaScript string expression; an unknown key yields "".
        return JsonQuote(it == globalVars.end() ? std::string() : it->second);
    });
    addMethod("CDP", [this](const BridgeCall& c) { return CdpForward(c); });
    addMethod("StepDone", [this](const BridgeCall&) {
        // Only posts the step-done message to the window; unlike StepFail, it does not call
        // releaseStep.
        ctx_.host.postMessage(WM_APP_STEP_DONE);
        return std::string("\"ok\"");
    });
    addMethod("StepFail", [this](const BridgeCall& c) {
        LogLine("nativeHost: stepFail - " + c.param("error"));
        if (releaseStep) releaseStep();
        return std::string("\"ok\"");
    });
}

void BindingDispatcher::addMethod(const std::string& name, Method method, bool replies) {
    methods_[name] = Entry{std::move(method), replies};
}

// The request is built by hand: the id comes from the session counter, sessionId is included only
// when given, and cdpParams is re-dumped compactly, or {} when absent. The reply text is returned
// raw and becomes the payload expression, and an empty reply turns into null in SendReply.
std::string BindingDispatcher::CdpForward(const BridgeCall& c) {
    const std::string method = c.param("cdpMethod"), sessionId = c.param("sessionId");
    std::string params = "{}";
    if (c.params.is_object())
        if (const auto it = c.params.find("cdpParams"); it != c.params.end()) params = Dump(*it);
    CdpSession& session = ctx_.session;
    const int id = session.NextCdpId();
    const std::string sessionPart = sessionId.empty() ? "" : ",\"sessionId\":" + JsonQuote(sessionId);
    const std::string request = "{\"id\":" + std::to_string(id) + sessionPart + ",\"method\":" + JsonQuote(method) +
                                ",\"params\":" + params + "}";
    const char* kind = sessionId.empty() ? "CDP forward" : "CDP session forward";
    LogLine(std::string(kind) + " req = " + request);
    std::string response = session.WaitCdpResponse(request, id, kForwardTimeoutMs);
    LogLine(std::string(kind) + " res = " + response);
    return response;
}

// The payload is inserted raw and must already be a JavaScript expression. With an empty sessionId
// nothing is sent, so the page's promise gets no answer.
void BindingDispatcher::SendReply(const std::string& sessionId, const std::string& id, bool ok, std::string payload) {
    if (payload.empty()) payload = "null";
    const std::string script =
        "window.__external_resolve(" + JsonQuote(id) + "," + (ok ? "true" : "false") + "," + payload + ");";
    if (sessionId.empty()) {
        LogLine("OnBindingCalled: empty sessionId, skip resolve");
        return;
    }
    CdpSession& session = ctx_.session;
    // Sent without waiting for the evaluation's own reply.
    session.SendCdp("{\"id\":" + std::to_string(session.NextCdpId()) + ",\"sessionId\":" + JsonQuote(sessionId) +
                    ",\"method\":\"Runtime.evaluate\",\"params\":{\"expression\":" + JsonQuote(script) + "}}");
}

// While busy_ is set, calls that arrive during a method's wait are queued, including those
// arriving while the queue drains. The Clear guard resets busy_ even when the first call throws;
// that exception reaches the caller, and the queued calls wait for the next OnBindingCalled.
// Exceptions from queued calls are logged so that the drain goes on.
void BindingDispatcher::OnBindingCalled(const std::string& sessionId, const std::string& payload) {
    if (busy_) {
        queued_.emplace_back(sessionId, payload);
        return;
    }
    busy_ = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{busy_};
    handle(sessionId, payload);
    while (!queued_.empty()) {
        auto [s, p] = std::move(queued_.front());
        queued_.pop_front();
        try {
            handle(s, p);
        } catch (const std::exception& e) {
            LogLine(std::string("OnBindingCalled Error: ") + e.what());
        }
    }
}

void BindingDispatcher::handle(const std::string& sessionId, const std::string& payload) {
    LogLine("OnBindingCalled payload = " + payload);
    bool tooDeep = false;
    // The id and method are read below even when tooDeep is set, so that a too-deep request can
    // still be rejected under its own id.
    json root = ParseOrderedJson(payload, kMaxPayloadDepth, tooDeep);
    if (!root.is_object()) return;
    BridgeCall call;
    call.sessionId = sessionId;
    if (const auto it = root.find("id"); it != root.end()) call.id = TextOf(*it);
    if (const auto it = root.find("method"); it != root.end()) call.method = TextOf(*it);
    // Params that are not an object are dropped, leaving null, so every param() lookup returns
    // empty text.
    if (const auto it = root.find("params"); it != root.end() && it->is_object()) call.params = std::move(*it);
    LogLine("OnBindingCalled method = [" + call.method + "]");
    if (tooDeep) {
        SendReply(sessionId, call.id, false,
                  JsonQuote("request nested deeper than " + std::to_string(kMaxPayloadDepth) + " levels"));
        return;
    }
    const auto it = methods_.find(call.method);
    // Non-replying methods run outside the try, so their exceptions go up to OnBindingCalled.
    if (it != methods_.end() && !it->second.replies) {
        it->second.method(call);
        return;
    }
    bool ok = true;
    std::string reply = "null";
    try {
        if (it != methods_.end()) {
            reply = it->second.method(call);
        } else {
            ok = false;
            reply = JsonQuote("unknown method");
        }
    } catch (const std::exception& e) {
        ok = false;
        reply = JsonQuote(e.what());
    }
    SendReply(sessionId, call.id, ok, std::move(reply));
}

// stepDone and stepFail both release the step. An unknown type is logged and releases nothing, and
// a payload that is not an object is ignored.
void BindingDispatcher::OnNativeHostSignal(const std::string& payload) {
    LogLine("nativeHost payload: " + payload);
    const auto root = ParseCdpJson(payload);
    if (!root.is_object()) return;
    const auto typeIt = root.find("type");
    const std::string type = (typeIt != root.end() && typeIt->is_string()) ? typeIt->get<std::string>() : "";
    if (type == "stepDone") {
        LogLine("nativeHost: stepDone");
    } else if (type == "stepFail") {
        const auto m = root.find("message");
        LogLine("nativeHost: stepFail - " + ((m != root.end() && m->is_string()) ? m->get<std::string>() : ""));
    } else {
        LogLine("nativeHost: unknown type = " + type);
        return;
    }
    if (releaseStep) releaseStep();
}

}  // namespace gs

#include "bridge/binding_dispatcher.h"

#include "app/form.h"
#include "base/log.h"
#include "cdp/cdp_state.h"
#include "cdp/json_text.h"
#include "cdp/pending_responses.h"
#include "native/close_browser.h"
#include "runner/runner.h"

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <unordered_map>

namespace gs {

std::map<std::string, std::string> g_globalVars;

namespace {

// Ordered, so that a forwarded cdpParams object keeps the member order the page gave it.
using json = nlohmann::ordered_json;

constexpr int kForwardTimeoutMs = 10000;

struct ParsedPayload {
    bool ok = false;
    std::string id, method;
    json params;  // an object, or null when the request had none usable
    std::string paramsText = "{}";
};

std::string TextOf(const json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number()) return v.dump();
    return {};
}

ParsedPayload ParsePayload(const std::string& payload) {
    ParsedPayload p;
    const json root = json::parse(payload, nullptr, false);
    if (!root.is_object()) return p;
    p.ok = true;
    if (const auto it = root.find("id"); it != root.end()) p.id = TextOf(*it);
    if (const auto it = root.find("method"); it != root.end()) p.method = TextOf(*it);
    if (const auto it = root.find("params"); it != root.end()) {
        p.paramsText = it->dump();
        if (it->is_object()) p.params = *it;
    }
    return p;
}

std::string Param(const ParsedPayload& p, const char* name) {
    if (!p.params.is_object()) return {};
    const auto it = p.params.find(name);
    return it == p.params.end() ? std::string() : TextOf(*it);
}

std::string CdpForward(Form& form, const ParsedPayload& p) {
    const std::string method = Param(p, "cdpMethod"), sessionId = Param(p, "sessionId");
    std::string params = "{}";
    if (p.params.is_object())
        if (const auto it = p.params.find("cdpParams"); it != p.params.end()) params = it->dump();
    const int id = NextCdpId();
    const std::string session = sessionId.empty() ? "" : ",\"sessionId\":" + JsonQuote(sessionId);
    const std::string request = "{\"id\":" + std::to_string(id) + session + ",\"method\":" + JsonQuote(method) +
                                ",\"params\":" + params + "}";
    const char* kind = sessionId.empty() ? "CDP forward" : "CDP session forward";
    LogLine(std::string(kind) + " req = " + request);
    std::string response = WaitCdpResponse(form.host, request, id, kForwardTimeoutMs);
    LogLine(std::string(kind) + " res = " + response);
    return response;
}

// What each native method does; the result is the reply payload (a JavaScript expression).
using Method = std::function<std::string(Form&, const ParsedPayload&, const std::string& sessionId)>;

std::string NotYetAvailable(const std::string& method) {
    throw std::runtime_error(method + " is not available in this build");
}

const std::unordered_map<std::string, Method>& MethodTable() {
    static const std::unordered_map<std::string, Method> table = {
        {"SetGlobalVar", [](Form&, const ParsedPayload& p, const std::string&) {
             g_globalVars[Param(p, "key")] = Param(p, "value");
             return std::string("true");
         }},
        {"GetGlobalVar", [](Form&, const ParsedPayload& p, const std::string&) {
             const auto it = g_globalVars.find(Param(p, "key"));
             return JsonQuote(it == g_globalVars.end() ? std::string() : it->second);
         }},
        {"execScript", [](Form& f, const ParsedPayload& p, const std::string&) {
             execScript(f, Param(p, "key"));
             return std::string("\"ok\"");
         }},
        {"CDP", [](Form& f, const ParsedPayload& p, const std::string&) { return CdpForward(f, p); }},
        {"StepDone", [](Form& f, const ParsedPayload&, const std::string&) {
             f.host.postMessage(WM_APP_STEP_DONE);
             return std::string("\"ok\"");
         }},
        {"StepFail", [](Form& f, const ParsedPayload& p, const std::string&) {
             LogLine("nativeHost: stepFail - " + Param(p, "error"));
             ReleaseStep(f);
             return std::string("\"ok\"");
         }},
    };
    return table;
}

const char* const kLaterMethods[] = {"ExecuteNative", "SaveToPDF",   "SaveToPNG", "RunProgram", "DownloadFile",
                                     "ShowDevTools",  "GetPDFText", "SavePDFText", "OpenPDF",  "OpenPDF2",
                                     "PDFtoText"};

void SendReply(const std::string& sessionId, const std::string& id, bool ok, std::string payload) {
    if (payload.empty()) payload = "null";
    const std::string script =
        "window.__external_resolve(" + JsonQuote(id) + "," + (ok ? "true" : "false") + "," + payload + ");";
    if (sessionId.empty()) {
        LogLine("OnBindingCalled: empty sessionId, skip resolve");
        return;
    }
    SendCdp("{\"id\":" + std::to_string(NextCdpId()) + ",\"sessionId\":" + JsonQuote(sessionId) +
            ",\"method\":\"Runtime.evaluate\",\"params\":{\"expression\":" + JsonQuote(script) + "}}");
}

}  // namespace

void OnBindingCalled(Form& form, const std::string& sessionId, const std::string& payload) {
    LogLine("OnBindingCalled payload = " + payload);
    const ParsedPayload p = ParsePayload(payload);
    if (!p.ok) return;
    LogLine("OnBindingCalled method = [" + p.method + "]");
    if (p.method == "Quit") {
        CloseBrowserAndExit(form);  // the program is ending: no reply
        return;
    }
    bool ok = true;
    std::string reply = "null";
    try {
        const auto& table = MethodTable();
        if (const auto it = table.find(p.method); it != table.end()) {
            reply = it->second(form, p, sessionId);
        } else if (std::find(std::begin(kLaterMethods), std::end(kLaterMethods), p.method) != std::end(kLaterMethods)) {
            reply = NotYetAvailable(p.method);
        } else {
            ok = false;
            reply = JsonQuote("unknown method");
        }
    } catch (const std::exception& e) {
        ok = false;
        reply = JsonQuote(e.what());
    }
    SendReply(sessionId, p.id, ok, std::move(reply));
}

void OnNativeHostSignal(Form& form, const std::string& payload) {
    LogLine("nativeHost payload: " + payload);
    const json root = json::parse(payload, nullptr, false);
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
    ReleaseStep(form);
}

}  // namespace gs

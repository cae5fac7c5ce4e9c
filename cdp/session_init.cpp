/*
 * Brings a CDP session from nothing to ready: launch the browser, wait for its DevTools endpoint,
 * connect the WebSocket and hand it to the session, then, still on the raw socket, find or create
 * a page target, attach to it, enable Page and Runtime, register the bridge script and binding,
 * and wait for all of those replies. Every set-up read goes through ReadUntil with a phase
 * deadline, and a closed connection throws. InitCDPOnce catches every throw, logs it and returns
 * false. Set-up ids come from NextSetupId, apart from the fixed ids 1 and 202, and the session's
 * reader starts only once set-up is over.
 */
#include "cdp/session_init.h"

#include "base/folders.h"
#include "base/host.h"
#include "base/log.h"
#include "base/platform.h"
#include "base/settings.h"
#include "cdp/json_reader.h"
#include "cdp/message_kind.h"
#include "base/json_text.h"
#include "cdp/session.h"

#include <chrono>
#include <optional>
#include <thread>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

namespace gs {

namespace {

using Clock = std::chrono::steady_clock;

// Set-up phases that may take longer than a normal answer (attach, create).
constexpr int kSetupReplyMs = 15000;

// Milliseconds until the deadline, negative once it has passed; the cast truncates, so a deadline
// under 1 ms away reads as 0 and counts as expired.
int MsLeft(Clock::time_point deadline) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
}

// One message, or nullopt when the phase's time ran out. A closed connection ends set-up.
std::optional<std::string> ReadUntil(WsConnection& ws, Clock::time_point deadline) {
    const int left = MsLeft(deadline);
    if (left <= 0) return std::nullopt;
    auto message = ws.recvFor(left);
    // recvFor's nullopt is passed through as the time running out, while an empty string is taken
    // as a closed connection, so callers see nullopt only for a timeout.
    if (message && message->empty()) throw std::runtime_error("CDP connection closed during set-up");
    return message;
}

// Each round sends a fresh Target.getTargets and parses the next message received as its reply;
// returns the first page target id, or empty once timeoutMs is spent.
std::string PollTargets(CdpSession& session, WsConnection& ws, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (MsLeft(deadline) > 0) {
        ws.send("{\"id\":" + std::to_string(session.NextSetupId()) + ",\"method\":\"Target.getTargets\"}");
        const auto message = ReadUntil(ws, deadline);
        if (!message) break;
        std::string id = getTargets(*message);
        if (!id.empty()) return id;
        // The start page's target follows the endpoint within moments; every ms of pause after it
        // is start-up time lost.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

// Turns on target discovery and waits for a Target.targetCreated event of type page, taking its
// targetId by text search rather than by parsing; empty when the time runs out first.
std::string DiscoverTarget(CdpSession& session, WsConnection& ws, int timeoutMs) {
    ws.send("{\"id\":" + std::to_string(session.NextSetupId()) +
            ",\"method\":\"Target.setDiscoverTargets\",\"params\":{\"discover\":true}}");
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (const auto message = ReadUntil(ws, deadline)) {
        // Plain substring checks, so both pieces must appear with exactly this spacing, anywhere
        // in the message.
        if (message->find(R"("method":"Target.targetCreated")") == std::string::npos ||
            message->find(R"("type":"page")") == std::string::npos)
            continue;
        const std::string key = R"("targetId":")";
        const auto start = message->find(key);
        if (start == std::string::npos) continue;
        const auto end = message->find('"', start + key.size());
        if (end == std::string::npos) continue;
        // For a message holding "targetId":"AB12" the key ends just before A, the next quote
        // follows 2, and the result is AB12.
        return message->substr(start + key.size(), end - start - key.size());
    }
    return {};
}

// Only the opening of a request routed to the attached page session; tail must bring the rest with
// the closing brace, e.g. id 5 with "method":"Page.enable"} gives
// {"id":5,"sessionId":"…","method":"Page.enable"}. StrGSession1 must already be set.
std::string SessionRequest(const CdpSession& session, int id, const std::string& tail) {
    return "{\"id\":" + std::to_string(id) + ",\"sessionId\":" + JsonQuote(session.StrGSession1) + "," + tail;
}

// The id of a response, or nullopt for an event.
std::optional<long long> ResponseId(const std::string& message) {
    // Text that IsCdpResponse rejects, that fails to parse, that is not an object or whose id is
    // not an integer all count as having no id.
    if (!IsCdpResponse(message)) return std::nullopt;
    const auto root = ParseCdpJson(message);
    if (!root.is_object()) return std::nullopt;
    const auto it = root.find("id");
    if (it == root.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<long long>();
}

// The session is ready only once the browser has answered every set-up request: a navigation
// sent earlier could be answered, and its page loaded, before the page domain was on.
void AwaitSetupReplies(WsConnection& ws, std::set<long long> ids) {
    // One 15 s deadline covers all replies together, not each one. Events and replies to other ids
    // are read and dropped here, since no reader is running yet.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kSetupReplyMs);
    while (!ids.empty()) {
        const auto message = ReadUntil(ws, deadline);
        if (!message) throw std::runtime_error("no answer from the browser to the session set-up");
        if (const auto id = ResponseId(*message)) ids.erase(*id);
    }
}

// Order matters: the attach yields the sessionId that every later request carries, so it comes
// first; the four enable/register requests then go out without waiting, their ids are collected,
// and AwaitSetupReplies holds until all are answered.
void AttachAndEnable(CdpSession& session, const std::string& bridgeScript) {
    WsConnection& ws = *session.socket();
    // Fixed id 1; the version reply text goes to the memo as it is.
    session.host().addMemoLine(SendCdpSync(ws, R"({"id":1,"method":"Browser.getVersion"})", kSetupReplyMs));
    // 8000 ms is the budget of each find-or-create phase, not of the whole search.
    session.pageTargetId = FindOrCreatePageTarget(session, ws, 8000);
    if (session.pageTargetId.empty()) throw std::runtime_error("page target が取得できませんでした");
    session.StrGSession1 = AttachToPageTarget(session, ws, session.pageTargetId);
    std::set<long long> ids;
    ids.insert(session.NextSetupId());
    session.SendCdp(SessionRequest(session, *ids.rbegin(), R"("method":"Page.enable"})"));
    ids.insert(session.NextSetupId());
    session.SendCdp(SessionRequest(session, *ids.rbegin(), R"("method":"Runtime.enable"})"));
    ids.insert(SendSessionCommand(session, "Page.addScriptToEvaluateOnNewDocument",
                                  "{\"source\":\"" + EscapeScriptSource(bridgeScript) + "\"}"));
    // The nativeHost binding uses the fixed id 202, which is added to the awaited set right after.
    session.SendCdp("{\"id\":202,\"sessionId\":" + JsonQuote(session.StrGSession1) +
                    R"(, "method":"Runtime.addBinding","params":{"name":"nativeHost"}})");
    ids.insert(202);
    AwaitSetupReplies(ws, std::move(ids));
}

}  // namespace

// Looks for -1 when the request has no integer id, so unless a response carries id -1 the call
// ends in the throw. Every message whose id does not match, events included, is discarded.
std::string SendCdpSync(WsConnection& ws, const std::string& request, int timeoutMs) {
    const auto parsed = ParseCdpJson(request);
    const long long id = (parsed.is_object() && parsed.contains("id") && parsed["id"].is_number_integer())
                             ? parsed["id"].get<long long>()
                             : -1;
    ws.send(request);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (const auto message = ReadUntil(ws, deadline))
        if (ResponseId(*message) == id) return *message;
    throw std::runtime_error("no answer from the browser within " + std::to_string(timeoutMs) + " ms");
}

// Throws on text that does not parse or has no result.targetInfos array; entries that are not
// objects or lack a string type or targetId are skipped, and the first remaining "page" entry
// wins.
std::string getTargets(const std::string& response) {
    const auto root = ParseCdpJson(response);
    if (root.is_discarded()) throw std::runtime_error("getTargets: JSON parse error");
    const nlohmann::json* infos = nullptr;
    if (root.is_object()) {
        const auto result = root.find("result");
        if (result != root.end() && result->is_object()) {
            const auto list = result->find("targetInfos");
            if (list != result->end() && list->is_array()) infos = &*list;
        }
    }
    if (!infos) throw std::runtime_error("getTargets: targetInfos missing");
    for (const auto& info : *infos) {
        if (!info.is_object()) continue;
        const auto type = info.find("type");
        const auto id = info.find("targetId");
        if (type == info.end() || !type->is_string() || *type != "page") continue;
        if (id == info.end() || !id->is_string()) continue;
        return id->get<std::string>();
    }
    return {};
}

// Three phases, each with the full timeoutMs: poll, create about:blank and poll again, then wait
// for a creation event. With 8000 ms that is up to about 32 s in all; createTarget's reply is not
// used, and it throws when that reply does not come in time.
std::string FindOrCreatePageTarget(CdpSession& session, WsConnection& ws, int timeoutMs) {
    if (std::string id = PollTargets(session, ws, timeoutMs); !id.empty()) return id;
    SendCdpSync(ws, "{\"id\":" + std::to_string(session.NextSetupId()) +
                        R"(,"method":"Target.createTarget","params":{"url":"about:blank"}})", timeoutMs);
    if (std::string id = PollTargets(session, ws, timeoutMs); !id.empty()) return id;
    return DiscoverTarget(session, ws, timeoutMs);
}

// flatten:true makes the page session's traffic share this socket, tagged with the sessionId taken
// from the reply by text search; throws when the key is absent, and without a closing quote takes
// the rest of the reply.
std::string AttachToPageTarget(CdpSession& session, WsConnection& ws, const std::string& targetId) {
    const std::string reply = SendCdpSync(ws, "{\"id\":" + std::to_string(session.NextSetupId()) +
                                                  R"(,"method":"Target.attachToTarget","params":{"targetId":)" +
                                                  JsonQuote(targetId) + R"(,"flatten":true}})", kSetupReplyMs);
    const std::string key = R"("sessionId":")";
    const auto start = reply.find(key);
    if (start == std::string::npos) throw std::runtime_error("sessionId not found");
    const auto end = reply.find('"', start + key.size());
    return reply.substr(start + key.size(), end == std::string::npos ? std::string::npos : end - start - key.size());
}

// params must already be JSON text; the id is returned so the caller can wait for its reply.
int SendSessionCommand(CdpSession& session, const std::string& method, const std::string& params) {
    const int id = session.NextSetupId();
    session.SendCdp(SessionRequest(session, id, "\"method\":\"" + method + "\",\"params\":" + params + "}"));
    return id;
}

std::string EscapeScriptSource(const std::string& script) {
    std::string out;
    out.reserve(script.size() + script.size() / 8);
    static const char* const kHex = "0123456789ABCDEF";
    for (char ch : script) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\r': break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            } else {
                out += ch;
            }
        }
    }
    return out;
}

// Returns true at once when already ready. The browser launch and the 15 s endpoint wait fail with
// a log line and false; every exception from the URL lookup through the post is logged the same
// way.
bool InitCDPOnce(CdpSession& session, Platform& platform, const Settings& s, const Folders& folders,
                 const std::string& bridgeScript) {
    if (session.ready()) return true;
    std::string error;
    if (!platform.launchBrowser(s, folders.ProfileDir, folders.LogDir, error)) {
        LogLine("Chrome起動に失敗: " + error);
        return false;
    }
    if (!platform.waitForDevToolsEndpoint(s.Port, 15000)) {
        LogLine("CDP待機タイムアウト（/json/versionに応答なし）");
        return false;
    }
    try {
        std::string url = platform.getWebSocketDebuggerUrl(s.Port);
        session.host().addMemoLine("CDP WS: " + url);
        auto socket = platform.connect(url);
        session.adopt(std::move(socket), std::move(url));
        AttachAndEnable(session, bridgeScript);
        // The reader starts only after set-up, which until then reads the socket itself; two
        // readers would take each other's messages.
        session.startReader();
        session.markReady();
        session.host().postMessage(WM_APP_ADVANCE);
        LogLine("CDP Ready & WM_APP_ADVANCE posted");
        return true;
    } catch (const std::exception& e) {
        LogLine(std::string("InitCDPOnce Error: ") + e.what());
        return false;
    }
}

}  // namespace gs

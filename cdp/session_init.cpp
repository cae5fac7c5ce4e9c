#include "cdp/session_init.h"

#include "app/form.h"
#include "base/log.h"
#include "bridge/bridge_script.h"
#include "browser/reader_thread.h"
#include "cdp/cdp_state.h"
#include "cdp/json_reader.h"

#include <chrono>
#include <optional>
#include <thread>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace gs {

namespace {

using Clock = std::chrono::steady_clock;

// Set-up phases that may take longer than a normal answer (attach, create).
constexpr int kSetupReplyMs = 15000;

int MsLeft(Clock::time_point deadline) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
}

// One message, or nullopt when the phase's time ran out. A closed connection ends set-up.
std::optional<std::string> ReadUntil(WsConnection& ws, Clock::time_point deadline) {
    const int left = MsLeft(deadline);
    if (left <= 0) return std::nullopt;
    auto message = ws.recvFor(left);
    if (message && message->empty()) throw std::runtime_error("CDP connection closed during set-up");
    return message;
}

std::string PollTargets(WsConnection& ws, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (MsLeft(deadline) > 0) {
        ws.send("{\"id\":" + std::to_string(NextSetupId()) + ",\"method\":\"Target.getTargets\"}");
        const auto message = ReadUntil(ws, deadline);
        if (!message) break;
        std::string id = getTargets(*message);
        if (!id.empty()) return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

std::string DiscoverTarget(WsConnection& ws, int timeoutMs) {
    ws.send("{\"id\":" + std::to_string(NextSetupId()) +
            ",\"method\":\"Target.setDiscoverTargets\",\"params\":{\"discover\":true}}");
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (const auto message = ReadUntil(ws, deadline)) {
        if (message->find(R"("method":"Target.targetCreated")") == std::string::npos ||
            message->find(R"("type":"page")") == std::string::npos)
            continue;
        const std::string key = R"("targetId":")";
        const auto start = message->find(key);
        if (start == std::string::npos) continue;
        const auto end = message->find('"', start + key.size());
        if (end == std::string::npos) continue;
        return message->substr(start + key.size(), end - start - key.size());
    }
    return {};
}

std::string SessionRequest(int id, const std::string& tail) {
    return "{\"id\":" + std::to_string(id) + ",\"sessionId\":\"" + StrGSession1 + "\"," + tail;
}

void AttachAndEnable(Form& form) {
    WsConnection& ws = *CdpSocket;
    form.host.addMemoLine(SendCdpSync(ws, R"({"id":1,"method":"Browser.getVersion"})", kSetupReplyMs));
    g_pageTargetId = FindOrCreatePageTarget(ws, 8000);
    if (g_pageTargetId.empty()) throw std::runtime_error("page target が取得できませんでした");
    StrGSession1 = AttachToPageTarget(ws, g_pageTargetId);
    SendCdp(SessionRequest(NextSetupId(), R"("method":"Page.enable"})"));
    SendCdp(SessionRequest(NextSetupId(), R"("method":"Runtime.enable"})"));
    SendSessionCommand("Page.addScriptToEvaluateOnNewDocument",
                       "{\"source\":\"" + EscapeScriptSource(BridgeScript()) + "\"}");
    SendCdp("{\"id\":202,\"sessionId\":\"" + StrGSession1 +
            R"(", "method":"Runtime.addBinding","params":{"name":"nativeHost"}})");
    ReadUntil(ws, Clock::now() + std::chrono::milliseconds(kSetupReplyMs));
}

}  // namespace

std::string SendCdpSync(WsConnection& ws, const std::string& request, int timeoutMs) {
    ws.send(request);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (const auto message = ReadUntil(ws, deadline))
        if (message->find("\"id\":") != std::string::npos) return *message;
    throw std::runtime_error("no answer from the browser within " + std::to_string(timeoutMs) + " ms");
}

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

std::string FindOrCreatePageTarget(WsConnection& ws, int timeoutMs) {
    if (std::string id = PollTargets(ws, timeoutMs); !id.empty()) return id;
    SendCdpSync(ws, "{\"id\":" + std::to_string(NextSetupId()) +
                        R"(,"method":"Target.createTarget","params":{"url":"about:blank"}})", timeoutMs);
    if (std::string id = PollTargets(ws, timeoutMs); !id.empty()) return id;
    return DiscoverTarget(ws, timeoutMs);
}

std::string AttachToPageTarget(WsConnection& ws, const std::string& targetId) {
    const std::string reply = SendCdpSync(ws, "{\"id\":" + std::to_string(NextSetupId()) +
                                                  R"(,"method":"Target.attachToTarget","params":{"targetId":")" +
                                                  targetId + R"(","flatten":true}})", kSetupReplyMs);
    const std::string key = R"("sessionId":")";
    const auto start = reply.find(key);
    if (start == std::string::npos) throw std::runtime_error("sessionId not found");
    const auto end = reply.find('"', start + key.size());
    return reply.substr(start + key.size(), end == std::string::npos ? std::string::npos : end - start - key.size());
}

void SendSessionCommand(const std::string& method, const std::string& params) {
    SendCdp(SessionRequest(NextSetupId(), "\"method\":\"" + method + "\",\"params\":" + params + "}"));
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

bool InitCDPOnce(Form& form) {
    if (form.g_cdpReady) return true;
    const Settings& s = form.settings;
    std::string error;
    if (!form.platform.launchBrowser(s, form.folders.ProfileDir, form.folders.LogDir, error)) {
        LogLine("Chrome起動に失敗: " + error);
        return false;
    }
    if (!form.platform.waitForDevToolsEndpoint(s.Port, 15000)) {
        LogLine("CDP待機タイムアウト（/json/versionに応答なし）");
        return false;
    }
    try {
        g_wsUrl = form.platform.getWebSocketDebuggerUrl(s.Port);
        form.host.addMemoLine("CDP WS: " + g_wsUrl);
        CdpSocket = form.platform.connect(g_wsUrl);
        g_cdpDisconnected = false;
        AttachAndEnable(form);
        StartCdpReader(*CdpSocket, form.host);
        form.g_cdpReady = true;
        form.host.postMessage(WM_APP_ADVANCE);
        LogLine("CDP Ready & WM_APP_ADVANCE posted");
        return true;
    } catch (const std::exception& e) {
        LogLine(std::string("InitCDPOnce Error: ") + e.what());
        return false;
    }
}

}  // namespace gs

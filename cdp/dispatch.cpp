/*
 * Routes each message from the CDP reader to its handler. HandleCdpWindowMessage picks fast paths
 * by raw substring: binding calls, load events and console output. Everything else goes to
 * ProcessCDPMessage, which parses the JSON and lets a pending PDF or PNG capture claim its reply.
 * It then files any message with an id as a response and treats the rest as events. Events update
 * the main-frame and context globals of cdp_state, and adopting a main default context installs
 * the bridge.
 */
#include "cdp/dispatch.h"

#include "app/form.h"
#include "base/log.h"
#include "base/text.h"
#include "bridge/binding_dispatcher.h"
#include "bridge/bridge_install.h"
#include "cdp/base64.h"
#include "cdp/cdp_state.h"
#include "cdp/json_reader.h"
#include "cdp/pending_responses.h"
#include "runner/runner.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace gs {

using nlohmann::json;

namespace {

bool Contains(const std::string& text, std::string_view needle) { return text.find(needle) != std::string::npos; }

// Strings come back unquoted, null as empty, and anything else as JSON text. For example id 7
// reads "7" and true reads "true".
std::string TextOf(const json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return {};
    return v.dump();
}

std::string MemberText(const json& obj, const char* name) {
    const auto it = obj.find(name);
    return it == obj.end() ? std::string() : TextOf(*it);
}

const json* MemberObject(const json& obj, const char* name) {
    const auto it = obj.find(name);
    return (it != obj.end() && it->is_object()) ? &*it : nullptr;
}

// A missing member or a non-integer yields 0, which callers treat as no context.
int MemberNumber(const json& obj, const char* name) {
    const auto it = obj.find(name);
    return (it != obj.end() && it->is_number_integer()) ? it->get<int>() : 0;
}

void BindingPath(Form& form, const std::string& text) {
    const json root = ParseCdpJson(text);
    // The parse re-checks the method, since the substring test that chose this path could also
    // match text inside a payload.
    if (!root.is_object() || MemberText(root, "method") != "Runtime.bindingCalled") return;
    const std::string sessionId = MemberText(root, "sessionId");
    const json* params = MemberObject(root, "params");
    if (!params || MemberText(*params, "name") != "nativeHost") return;
    if (params->contains("executionContextId")) {
        // The context id is read through its text, so a number and a numeric string both count. A
        // value of 0 or one that does not parse leaves the previous context in place.
        const auto ctx = ParseDecimal(MemberText(*params, "executionContextId")).value_or(0);
        if (ctx != 0) {
            g_ExecContextId = static_cast<int>(ctx);
            LogLine("WndProc:executionContextId:" + std::to_string(ctx));
        }
    }
    const std::string payload = MemberText(*params, "payload");
    // An empty payload is not echoed to the memo but is still passed on.
    if (!payload.empty()) form.host.addMemoLine("[binding] " + payload);
    OnBindingCalled(form, sessionId, payload);
}

void LoadPath(Form& form, const std::string& text, bool lifecycle) {
    const json root = ParseCdpJson(text);
    if (!root.is_object()) return;
    // Page.loadEventFired and a Page.lifecycleEvent named "load" both end in OnLoadEventFired. Any
    // other lifecycle name is ignored.
    if (!lifecycle) {
        if (MemberText(root, "method") == "Page.loadEventFired") OnLoadEventFired(form);
        return;
    }
    const json* params = MemberObject(root, "params");
    if (MemberText(root, "method") == "Page.lifecycleEvent" && params && MemberText(*params, "name") == "load")
        OnLoadEventFired(form);
}

// Writes a pending capture when this response is its answer; true when the message was consumed.
bool SavePendingCapture(const json& root, int& requestId, std::string& path, const char* savedText,
                        const char* failedText) {
    // With no capture pending the message is not consumed and goes on to the general response
    // path.
    if (requestId == 0 || path.empty()) return false;
    const auto idIt = root.find("id");
    // The id is compared through its text, so both 5 and "5" match request 5.
    const long long id = idIt == root.end() ? 0 : ParseDecimal(TextOf(*idIt)).value_or(0);
    if (id != requestId) return false;
    const json* result = MemberObject(root, "result");
    // A reply without string data is left unconsumed and the capture stays pending.
    if (!result || !result->contains("data") || !(*result)["data"].is_string()) return false;
    try {
        const std::string bytes = DecodeBase64((*result)["data"].get_ref<const std::string&>());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush())
            throw std::runtime_error("cannot write " + path);
        LogLine(savedText + path);
        // The pending state clears only after a successful write. On a decode or write failure it
        // stays set, yet the message still counts as consumed.
        requestId = 0;
        path.clear();
    } catch (const std::exception& e) {
        LogLine(failedText + std::string(e.what()));
    }
    return true;
}

void OnFrameNavigated(const json& params) {
    const json* frame = MemberObject(params, "frame");
    if (!frame) return;
    const std::string id = MemberText(*frame, "id"), parentId = MemberText(*frame, "parentId");
    LogLine("Page.frameNavigated: frameId=" + id + " parentId=" + parentId + " url=" + MemberText(*frame, "url"));
    // Only a frame without a parentId is the main frame. Navigating it drops both context ids, so
    // a context from the previous document is not reused.
    if (!parentId.empty()) return;
    g_mainFrameId = id;
    g_mainFrameUrl = MemberText(*frame, "url");
    g_mainContextId = 0;
    g_ExecContextId = 0;
    LogLine("MainFrame updated: " + g_mainFrameId);
}

void OnContextCreated(const json& params) {
    const json* context = MemberObject(params, "context");
    if (!context) return;
    const int id = MemberNumber(*context, "id");
    const json* aux = MemberObject(*context, "auxData");
    bool isDefault = false;
    std::string frameId;
    if (aux) {
        if (aux->contains("isDefault")) {
            // Compared through its text, so JSON true, the string "true" in any case, and 1 all
            // count as default.
            const std::string flag = ToLowerAscii(MemberText(*aux, "isDefault"));
            isDefault = flag == "true" || flag == "1";
        }
        frameId = MemberText(*aux, "frameId");
    }
    LogLine("Runtime.executionContextCreated: id=" + std::to_string(id) + " isDefault=" +
            (isDefault ? "true" : "false") + " frameId=" + frameId + " mainFrameId=" + g_mainFrameId);
    // A context is adopted only as the default of the known main frame. One created before
    // frameNavigated set g_mainFrameId is ignored.
    if (!isDefault || id == 0 || g_mainFrameId.empty() || !EqualsNoCase(frameId, g_mainFrameId)) return;
    g_mainContextId = id;
    LogLine("Main context adopted: " + std::to_string(id));
    InstallBridgeForContext(StrGSession1, id);
}

void OnContextDestroyed(const json& params) {
    const int id = MemberNumber(params, "executionContextId");
    LogLine("Runtime.executionContextDestroyed: id=" + std::to_string(id));
    if (id != 0 && id == g_mainContextId) {
        LogLine("Main context destroyed");
        g_mainContextId = 0;
    }
    if (id != 0 && id == g_ExecContextId) g_ExecContextId = 0;
}

void OnRelayedBinding(Form& form, const json& params) {
    // The context is recorded before the name check, so a call of any binding updates
    // g_ExecContextId. The name is then matched ignoring case.
    const int ctx = MemberNumber(params, "executionContextId");
    if (ctx != 0) {
        g_ExecContextId = ctx;
        LogLine("[bindingCalled] executionContextId=" + std::to_string(ctx));
    }
    const auto name = params.find("name");
    if (name == params.end() || !name->is_string() || !EqualsNoCase(name->get<std::string>(), "nativeHost")) return;
    const auto payloadIt = params.find("payload");
    const std::string payload = (payloadIt != params.end() && payloadIt->is_string()) ? payloadIt->get<std::string>() : "";
    LogLine("Runtime.bindingCalled payload=" + payload);
    OnNativeHostSignal(form, payload);
}

void DispatchEvent(Form& form, const json& root) {
    const auto methodIt = root.find("method");
    const std::string method = (methodIt != root.end() && methodIt->is_string()) ? methodIt->get<std::string>() : "";
    LogLine("ProcessCDPMessage: method=" + method);
    const json* params = MemberObject(root, "params");
    // Events whose params is not an object are dropped after logging.
    if (!params) return;
    if (method == "Page.frameNavigated") OnFrameNavigated(*params);
    else if (method == "Runtime.executionContextCreated") OnContextCreated(*params);
    else if (method == "Runtime.executionContextDestroyed") OnContextDestroyed(*params);
    else if (method == "Runtime.bindingCalled") OnRelayedBinding(form, *params);
    else if (method == "Target.receivedMessageFromTarget") {
        const auto message = params->find("message");
        if (message == params->end() || !message->is_string()) return;
        LogLine("ProcessCDPMessage: inner message = " + message->get<std::string>());
        // The inner text is a full message, so it re-enters parsing, capture and response
        // handling, but not the substring fast paths.
        ProcessCDPMessage(form, message->get<std::string>());
    }
}

}  // namespace

void HandleCdpWindowMessage(Form& form, int wparam, std::string text) {
    // Both endings set g_cdpDisconnected, which waiting evaluations report as a closed connection.
    // Only wparam 1 also writes a memo line.
    if (wparam == kCdpConnectionEnded) {
        g_cdpDisconnected = true;
        return;
    }
    LogLine("WndProc:WM_CDPMSG");
    if (wparam == 1) {
        g_cdpDisconnected = true;
        form.host.addMemoLine("[CDP] disconnected");
        return;
    }
    // The tests expect the compact form with no space after the colon; other spacing falls through
    // to ProcessCDPMessage. Order matters: a binding message that also mentions a load method goes
    // to the binding path.
    if (Contains(text, R"("method":"Runtime.bindingCalled")")) {
        BindingPath(form, text);
    } else if (Contains(text, R"("method":"Page.loadEventFired")")) {
        LogLine("LoadEnd ロード完了イベント");
        LoadPath(form, text, false);
    } else if (Contains(text, R"("method":"Page.lifecycleEvent")")) {
        LoadPath(form, text, true);
    } else if (Contains(text, R"("method":"Runtime.consoleAPICalled")") || Contains(text, R"("method":"Log.entryAdded")")) {
        // Console and log entries are shown raw and never parsed.
        form.host.addMemoLine("[console/log] " + text);
    } else {
        ProcessCDPMessage(form, std::move(text));
    }
}

void ProcessCDPMessage(Form& form, std::string text) {
    json root = ParseCdpJson(text);
    // Malformed text yields a discarded value rather than an exception.
    if (root.is_discarded()) {
        LogLine("CDP JSON parse failed: " + text);
        return;
    }
    if (!root.is_object()) return;
    // Captures are checked first, so their Base64 replies are written to disk instead of being
    // filed as ordinary responses.
    if (SavePendingCapture(root, g_pdfRequestId, g_pdfPath, "PDF saved: ", "printBackground save failed: ")) return;
    if (SavePendingCapture(root, g_pngRequestId, g_pngPath, "PNG saved: ", "captureScreenshot save failed: ")) return;
    if (const auto idIt = root.find("id"); idIt != root.end()) {
        LogLine("ProcessCDPMessage: response id=" + TextOf(*idIt));
        // Both the tree and the raw text are moved into the response store and are not usable here
        // afterwards.
        HandleCDPResponse(std::move(root), std::move(text));
        return;
    }
    DispatchEvent(form, root);
}

}  // namespace gs

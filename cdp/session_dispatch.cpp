// Sorting of every message the reader thread hands to the window: responses by their id, bridge
// calls, page loads and console output by plain substring tests, everything else parsed.

#include "base/host.h"
#include "base/log.h"
#include "base/text.h"
#include "cdp/json_reader.h"
#include "cdp/message_kind.h"
#include "cdp/session.h"

namespace gs {

using nlohmann::json;

namespace {

// Strings come back unquoted and null comes back empty. Anything else is compact JSON: 42 gives
// "42" and true gives "true".
std::string TextOf(const json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return {};
    return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string MemberText(const json& obj, const char* name) {
    const auto it = obj.find(name);
    return it == obj.end() ? std::string() : TextOf(*it);
}

const json* MemberObject(const json& obj, const char* name) {
    const auto it = obj.find(name);
    return (it != obj.end() && it->is_object()) ? &*it : nullptr;
}

// Returns 0 for a missing member, a non-integer (a double such as 3.0 included), a negative value
// or one above INT32_MAX. Callers read 0 as "none".
int MemberNumber(const json& obj, const char* name) {
    const auto it = obj.find(name);
    if (it == obj.end() || !it->is_number_integer()) return 0;
    const auto v = it->get<long long>();
    return (v < 0 || v > INT32_MAX) ? 0 : static_cast<int>(v);
}

}  // namespace

void CdpSession::HandleCdpWindowMessage(int wparam, std::string text) {
    // This is checked before the usual log line. wparam 1 means the reader failed. Any other value
    // carries a message text.
    if (wparam == kCdpConnectionEnded) {
        connectionEnded();
        return;
    }
    LogLine("WndProc:WM_CDPMSG");
    if (wparam == 1) {
        host_.addMemoLine("[CDP] disconnected");
        connectionEnded();
        return;
    }
    // The fast paths test substrings. bindingPath and loadPath parse again and check the method
    // member, so a message that only contains such text elsewhere is dropped there. Responses are
    // recognised by their prefix and are parsed below.
    switch (ClassifyCdpMessage(text)) {
    case CdpMessageKind::BindingCalled: bindingPath(text); break;
    case CdpMessageKind::LoadEvent:
        LogLine("LoadEnd ロード完了イベント");
        loadPath(text, false);
        break;
    case CdpMessageKind::LifecycleEvent: loadPath(text, true); break;
    case CdpMessageKind::Console: host_.addMemoLine("[console/log] " + text); break;
    case CdpMessageKind::Response:
    case CdpMessageKind::Other: ProcessCDPMessage(std::move(text)); break;
    }
}

void CdpSession::ProcessCDPMessage(std::string text) {
    json root = ParseCdpJson(text);
    // Text that is not valid JSON is logged in full and dropped.
    if (root.is_discarded()) {
        LogLine("CDP JSON parse failed: " + text);
        return;
    }
    if (!root.is_object()) return;
    // The presence of an id member alone makes a message a response, whatever its method.
    if (const auto idIt = root.find("id"); idIt != root.end()) {
        LogLine("ProcessCDPMessage: response id=" + TextOf(*idIt));
        fileResponse(std::move(root), std::move(text));
        return;
    }
    dispatchEvent(root);
}

void CdpSession::bindingPath(const std::string& text) {
    const json root = ParseCdpJson(text);
    // The method is checked again because classification matched its text anywhere in the message.
    if (!root.is_object() || MemberText(root, "method") != "Runtime.bindingCalled") return;
    const std::string sessionId = MemberText(root, "sessionId");
    const json* params = MemberObject(root, "params");
    if (!params || MemberText(*params, "name") != "nativeHost") return;
    if (params->contains("executionContextId")) {
        // The value is read as text and then parsed, so numeric and string forms both work. A
        // value of 0 or one out of range leaves ExecContextId as it was.
        const auto ctx = ParseDecimal(MemberText(*params, "executionContextId")).value_or(0);
        if (ctx > 0 && ctx <= INT32_MAX) {
            ExecContextId = static_cast<int>(ctx);
            LogLine("WndProc:executionContextId:" + std::to_string(ctx));
        }
    }
    const std::string payload = MemberText(*params, "payload");
    // An empty payload is not shown in the memo, but the listener is still called with it.
    if (!payload.empty()) host_.addMemoLine("[binding] " + payload);
    if (listeners.onBindingCalled) listeners.onBindingCalled(sessionId, payload);
}

void CdpSession::loadPath(const std::string& text, bool lifecycle) {
    const json root = ParseCdpJson(text);
    if (!root.is_object()) return;
    const std::string method = MemberText(root, "method");
    bool load = false;
    if (!lifecycle) {
        load = method == "Page.loadEventFired";
    } else {
        const json* params = MemberObject(root, "params");
        // Lifecycle events other than name "load" are ignored.
        load = method == "Page.lifecycleEvent" && params && MemberText(*params, "name") == "load";
    }
    if (load && listeners.onLoadEvent) listeners.onLoadEvent();
}

void CdpSession::onFrameNavigated(const json& params) {
    const json* frame = MemberObject(params, "frame");
    if (!frame) return;
    const std::string id = MemberText(*frame, "id"), parentId = MemberText(*frame, "parentId");
    LogLine("Page.frameNavigated: frameId=" + id + " parentId=" + parentId + " url=" + MemberText(*frame, "url"));
    // Only a frame without a parentId is the main frame. Its navigation clears both context ids,
    // because they belonged to the old document. The new mainFrameId lets onContextCreated adopt
    // the next default context.
    if (!parentId.empty()) return;
    mainFrameId = id;
    mainFrameUrl = MemberText(*frame, "url");
    mainContextId = 0;
    ExecContextId = 0;
    LogLine("MainFrame updated: " + mainFrameId);
}

void CdpSession::onContextCreated(const json& params) {
    const json* context = MemberObject(params, "context");
    if (!context) return;
    const int id = MemberNumber(*context, "id");
    const json* aux = MemberObject(*context, "auxData");
    bool isDefault = false;
    std::string frameId;
    if (aux) {
        if (aux->contains("isDefault")) {
            // The flag is read as text, so JSON true (dumped as "true"), the string "True" and "1"
            // all count.
            const std::string flag = ToLowerAscii(MemberText(*aux, "isDefault"));
            isDefault = flag == "true" || flag == "1";
        }
        frameId = MemberText(*aux, "frameId");
    }
    LogLine("Runtime.executionContextCreated: id=" + std::to_string(id) + " isDefault=" +
            (isDefault ? "true" : "false") + " frameId=" + frameId + " mainFrameId=" + mainFrameId);
    // Only the main frame's default context is adopted, with frame ids compared
    // case-insensitively. A context that arrives before any frame navigation has set mainFrameId
    // is ignored.
    if (!isDefault || id == 0 || mainFrameId.empty() || !EqualsNoCase(frameId, mainFrameId)) return;
    mainContextId = id;
    LogLine("Main context adopted: " + std::to_string(id));
    if (listeners.onMainContextCreated) listeners.onMainContextCreated(StrGSession1, id);
}

void CdpSession::onContextDestroyed(const json& params) {
    const int id = MemberNumber(params, "executionContextId");
    LogLine("Runtime.executionContextDestroyed: id=" + std::to_string(id));
    if (id != 0 && id == mainContextId) {
        LogLine("Main context destroyed");
        mainContextId = 0;
    }
    // This is checked independently, because the same id can be both the main and the execution
    // context.
    if (id != 0 && id == ExecContextId) ExecContextId = 0;
}

void CdpSession::onRelayedBinding(const json& params) {
    const int ctx = MemberNumber(params, "executionContextId");
    // The context is recorded before the name check, so a binding call of any name updates
    // ExecContextId.
    if (ctx != 0) {
        ExecContextId = ctx;
        LogLine("[bindingCalled] executionContextId=" + std::to_string(ctx));
    }
    const auto name = params.find("name");
    // Here the name is compared case-insensitively, unlike in bindingPath.
    if (name == params.end() || !name->is_string() || !EqualsNoCase(name->get<std::string>(), "nativeHost")) return;
    const auto payloadIt = params.find("payload");
    const std::string payload = (payloadIt != params.end() && payloadIt->is_string()) ? payloadIt->get<std::string>() : "";
    LogLine("Runtime.bindingCalled payload=" + payload);
    if (listeners.onNativeHostSignal) listeners.onNativeHostSignal(payload);
}

void CdpSession::dispatchEvent(const json& root) {
    const auto methodIt = root.find("method");
    const std::string method = (methodIt != root.end() && methodIt->is_string()) ? methodIt->get<std::string>() : "";
    LogLine("ProcessCDPMessage: method=" + method);
    const json* params = MemberObject(root, "params");
    // An event without a params object is dropped, even when an onEvent listener is set.
    if (!params) return;
    if (method == "Page.frameNavigated") onFrameNavigated(*params);
    else if (method == "Runtime.executionContextCreated") onContextCreated(*params);
    else if (method == "Runtime.executionContextDestroyed") onContextDestroyed(*params);
    else if (method == "Runtime.bindingCalled") onRelayedBinding(*params);
    else if (method == "Target.receivedMessageFromTarget") {
        const auto message = params->find("message");
        if (message == params->end() || !message->is_string()) return;
        LogLine("ProcessCDPMessage: inner message = " + message->get<std::string>());
        // The wrapped text goes through ProcessCDPMessage again: a wrapped response is filed by
        // its id, and a wrapped event is dispatched, recursively. A wrapped bindingCalled reaches
        // onRelayedBinding, not bindingPath.
        ProcessCDPMessage(message->get<std::string>());
    } else if (listeners.onEvent) {
        listeners.onEvent(method, root);
    }
}

}  // namespace gs

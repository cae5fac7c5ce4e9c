/*
 * Builds Input-domain request texts by string concatenation. Head writes the id, the quoted
 * sessionId and the method and opens params; each builder appends its members and closes both
 * objects.
 */
#include "native/input_requests.h"

#include "base/text.h"
#include "base/json_text.h"
#include "native/command_text.h"

namespace gs {

namespace {

std::string Head(int id, const std::string& sessionId, const char* method) {
    return "{\"id\":" + std::to_string(id) + ",\"sessionId\":" + JsonQuote(sessionId) + ",\"method\":\"" + method +
           "\",\"params\":{";
}

}  // namespace

std::string InsertTextRequest(int id, const std::string& sessionId, const std::string& text) {
    // The text is JSON-escaped and trimmed before the breaks are replaced, so "a<br>b" goes out as
    // the JSON text a\nb.
    std::string escaped(TrimControl(JsonEscape(text)));
    // A raw line feed would make the request invalid JSON, so the break is sent escaped.
    escaped = ReplaceAll(ReplaceAll(std::move(escaped), "<br>", "\\n"), "[br]", "\\n");
    return Head(id, sessionId, "Input.insertText") + "\"text\":\"" + escaped + "\"}}";
}

std::string MouseEventRequest(int id, const std::string& sessionId, const char* type, int x, int y) {
    return Head(id, sessionId, "Input.dispatchMouseEvent") + "\"type\":\"" + type + "\",\"x\":" + std::to_string(x) +
           ",\"y\":" + std::to_string(y) + ",\"button\":\"left\",\"clickCount\":1}}";
}

std::string KeyEventRequest(int id, const std::string& sessionId, const std::string& type, const std::string& key,
                            const std::string& code, int virtualKeyCode, int modifiers) {
    // The same number is sent as both the Windows and the native virtual key code.
    const std::string vk = std::to_string(virtualKeyCode);
    std::string request = Head(id, sessionId, "Input.dispatchKeyEvent") + "\"type\":" + JsonQuote(type) +
                          ",\"key\":" + JsonQuote(key) + ",\"code\":" + JsonQuote(code) +
                          ",\"windowsVirtualKeyCode\":" + vk + ",\"nativeVirtualKeyCode\":" + vk;
    if (modifiers != 0) request += ",\"modifiers\":" + std::to_string(modifiers);
    return request + "}}";
}

}  // namespace gs

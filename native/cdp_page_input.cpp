/*
 * Sends page input as CDP requests: each method builds one request for the attached page with a
 * fresh evaluation id, and only the mouse press waits for its reply before the release follows.
 */
#include "native/cdp_page_input.h"

#include "cdp/session.h"
#include "native/input_requests.h"

#include <stdexcept>

namespace gs {

void CdpPageInput::SendInsertText(const std::string& text) {
    session_.SendCdp(InsertTextRequest(session_.NextEvalId(), session_.StrGSession1, text));
}

void CdpPageInput::SendMouseClick(int x, int y) {
    // The id is kept so that AwaitCdpResponse can match the reply to this press.
    const int pressId = session_.NextEvalId();
    const auto reply = session_.AwaitCdpResponse(
        MouseEventRequest(pressId, session_.StrGSession1, "mousePressed", x, y), pressId, kPressTimeoutMs);
    // A missing reply becomes an error text, so a timeout and a refusal both lead to the throw
    // below.
    const std::string text = reply ? reply->response : std::string(R"({"error":"timeout"})");
    // Any occurrence of "error" as a quoted key anywhere in the reply counts as a refusal.
    if (text.find("\"error\"") != std::string::npos)
        throw std::runtime_error("Input.dispatchMouseEvent (down) error: " + text);
    // The release is sent only after the press was answered, and is not waited for.
    session_.SendCdp(MouseEventRequest(session_.NextEvalId(), session_.StrGSession1, "mouseReleased", x, y));
}

void CdpPageInput::SendKeyEvent(const std::string& type, const std::string& key, const std::string& code,
                                int virtualKeyCode, int modifiers) {
    session_.SendCdp(
        KeyEventRequest(session_.NextEvalId(), session_.StrGSession1, type, key, code, virtualKeyCode, modifiers));
}

}  // namespace gs

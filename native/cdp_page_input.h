#pragma once
// Page input over the CDP session: requests to the attached page (StrGSession1) with ids from
// the evaluation counter. Only the mouse press waits for its reply.

#include "native/page_input.h"

namespace gs {

class CdpSession;

class CdpPageInput : public PageInput {
public:
    static constexpr int kPressTimeoutMs = 10000;

    explicit CdpPageInput(CdpSession& session) : session_(session) {}
    void SendInsertText(const std::string& text) override;
    // Throws "Input.dispatchMouseEvent (down) error: " + the reply when the press is refused or
    // unanswered; the release is then not sent.
    void SendMouseClick(int x, int y) override;
    void SendKeyEvent(const std::string& type, const std::string& key, const std::string& code, int virtualKeyCode,
                      int modifiers) override;

private:
    CdpSession& session_;
};

}  // namespace gs

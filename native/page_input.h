#pragma once
// Typing, clicking and key events in the attached page, as a user would. The CDP form lives in
// cdp_page_input.h; the interpreter's unit tests record the calls instead.

#include <string>

namespace gs {

class PageInput {
public:
    virtual ~PageInput() = default;
    // Each throws when the request cannot be sent or the browser refuses the mouse press.
    virtual void SendInsertText(const std::string& text) = 0;
    virtual void SendMouseClick(int x, int y) = 0;
    virtual void SendKeyEvent(const std::string& type, const std::string& key, const std::string& code,
                              int virtualKeyCode, int modifiers) = 0;
};

}  // namespace gs

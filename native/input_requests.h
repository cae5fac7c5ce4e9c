#pragma once
// The texts of the Input domain's requests that type, click and press keys in the page.

#include <string>

namespace gs {

// Input.insertText. Leading and trailing blanks are dropped; "<br>" and "[br]" become line feeds.
std::string InsertTextRequest(int id, const std::string& sessionId, const std::string& text);
// Input.dispatchMouseEvent of the left button; type is "mousePressed" or "mouseReleased".
std::string MouseEventRequest(int id, const std::string& sessionId, const char* type, int x, int y);
// Input.dispatchKeyEvent; the modifiers member is left out when modifiers is 0.
std::string KeyEventRequest(int id, const std::string& sessionId, const std::string& type, const std::string& key,
                            const std::string& code, int virtualKeyCode, int modifiers);

}  // namespace gs

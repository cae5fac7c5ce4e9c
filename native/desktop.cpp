/*
 * Names keys and key strokes for log lines.
 */
#include "native/desktop.h"

namespace gs {

const char* DesktopKeyName(DesktopKey key) {
    switch (key) {
        case DesktopKey::Shift: return "Shift";
        case DesktopKey::U: return "U";
        case DesktopKey::KeypadDecimal: return "KP_Decimal";
        case DesktopKey::BackSpace: return "BackSpace";
        case DesktopKey::F12: return "F12";
    }
    // Reached only for a value outside the five listed keys.
    return "?";
}

std::string DescribeKeySteps(const std::vector<KeyStep>& steps) {
    std::string text;
    for (const KeyStep& s : steps) {
        // ", " goes between steps, never before the first.
        if (!text.empty()) text += ", ";
        text += std::string(DesktopKeyName(s.key)) + (s.down ? " down" : " up");
    }
    return text;
}

}  // namespace gs

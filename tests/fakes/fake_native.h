/*
 * Two recorders for tests. RecordingPageInput turns each page-input call into one text in calls.
 * FakeDesktop writes each sendKeys batch as one line in strokes, answers window lookups from
 * windows and records every activation in order.
 */
#pragma once
// Recorders standing in for the page's input and the desktop: each call becomes one text.

#include "native/desktop.h"
#include "native/page_input.h"

#include <map>
#include <string>
#include <vector>

namespace gs::test {

class RecordingPageInput : public PageInput {
public:
    std::vector<std::string> calls;
    void SendInsertText(const std::string& text) override { calls.push_back("insert " + text); }
    // A click at (10, 20) is recorded as "click 10,20".
    void SendMouseClick(int x, int y) override {
        calls.push_back("click " + std::to_string(x) + "," + std::to_string(y));
    }
    void SendKeyEvent(const std::string& type, const std::string& key, const std::string& code, int virtualKeyCode,
                      int modifiers) override {
        // Fields are joined with '|', so empty key or code values still leave their separators in
        // place.
        calls.push_back("key " + type + "|" + key + "|" + code + "|" + std::to_string(virtualKeyCode) + "|" +
                        std::to_string(modifiers));
    }
};

class FakeDesktop : public Desktop {
public:
    std::vector<std::string> strokes;  // DescribeKeySteps of each call, pauses as "+Nms"
    std::map<pid_t, DesktopWindow> windows;
    std::vector<DesktopWindow> activated;
    // Reports every step as sent, so callers see no partial batch.
    int sendKeys(const std::vector<KeyStep>& steps) override {
        std::string text;
        for (const KeyStep& s : steps) {
            if (!text.empty()) text += ", ";
            text += DescribeKeySteps({s});
            // A step with a 50 ms pause reads as its description followed by " +50ms"; steps are
            // separated by ", ".
            if (s.pauseAfterMs) text += " +" + std::to_string(s.pauseAfterMs) + "ms";
        }
        strokes.push_back(text);
        return static_cast<int>(steps.size());
    }
    DesktopWindow findTopLevelWindow(pid_t pid) override {
        const auto it = windows.find(pid);
        // An unknown pid gives window 0.
        return it == windows.end() ? 0 : it->second;
    }
    void activateWindow(DesktopWindow window) override { activated.push_back(window); }
};

}  // namespace gs::test

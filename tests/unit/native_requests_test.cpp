/*
 * Checks the text builders for input requests, the rule that fills in a capture's output path, and
 * the dev-tools shortcut. The request builders return compact JSON text that is compared byte for
 * byte, so member order and spacing are part of what is checked. ShowDevTools runs against a fake
 * desktop, and its status lines are collected by a recording host registered through SetLogHost.
 */
#include "base/log.h"
#include "native/input_requests.h"
#include "native/capture_path.h"
#include "native/show_dev_tools.h"
#include "tests/fakes/fake_host.h"
#include "tests/fakes/fake_native.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace gs {
namespace {

using Strings = std::vector<std::string>;

TEST(InputRequests, InsertTextTrimsEscapesAndTurnsBreakMarkersIntoLineFeeds) {
    // Each pair holds the raw text and the value the request must carry once parsed. Comparing
    // parsed values keeps JSON escaping out of the comparison, so only trimming and break-marker
    // handling are checked here.
    const std::pair<std::string, std::string> cases[] = {
        {"abc", "abc"},
        {"  a b  ", "a b"},
        {"\ta ", "\ta"},  // escaped before trimming: a tab is no longer a blank
        {"a<br>b[br]c", "a\nb\nc"},
        {"a\r\nb", "a\r\nb"},
        {"say \"hi\" \\ there", "say \"hi\" \\ there"},
        {"abc\r\n", "abc\r\n"},  // an escaped break is no blank: the text typed keeps it
    };
    for (const auto& [text, typed] : cases) {
        const std::string request = InsertTextRequest(3001, "S1", text);
        const auto parsed = nlohmann::json::parse(request, nullptr, false);
        ASSERT_TRUE(parsed.is_object()) << request;
        EXPECT_EQ(parsed["params"]["text"], typed) << request;
    }
    // This compares raw text, so the member order id, sessionId, method, params and the absence of
    // spaces are fixed by this line.
    EXPECT_EQ(InsertTextRequest(3001, "S", "T"),
              R"({"id":3001,"sessionId":"S","method":"Input.insertText","params":{"text":"T"}})");
}

TEST(InputRequests, MouseAndKeyEventsHaveTheBrowsersFieldOrder) {
    // A negative x passes through unchanged, and this press is a left-button single click.
    EXPECT_EQ(MouseEventRequest(3002, "S", "mousePressed", -5, 240),
              R"({"id":3002,"sessionId":"S","method":"Input.dispatchMouseEvent","params":{"type":"mousePressed","x":-5,"y":240,"button":"left","clickCount":1}})");
    EXPECT_EQ(KeyEventRequest(3003, "S", "keyDown", "a", "KeyA", 65, 0),
              R"({"id":3003,"sessionId":"S","method":"Input.dispatchKeyEvent","params":{"type":"keyDown","key":"a","code":"KeyA","windowsVirtualKeyCode":65,"nativeVirtualKeyCode":65}})");
    // A nonzero modifiers value, here 2, adds a modifiers member after nativeVirtualKeyCode. With
    // 0, as in the request above, no modifiers member appears.
    const std::string withModifiers = KeyEventRequest(3004, "S", "keyUp", "\"", "Quote", 222, 2);
    EXPECT_TRUE(withModifiers.ends_with(R"("nativeVirtualKeyCode":222,"modifiers":2}})")) << withModifiers;
    // Parsing the whole text shows that the quote key was escaped into valid JSON and comes back
    // as a single quote character.
    EXPECT_EQ(nlohmann::json::parse(withModifiers)["params"]["key"], "\"");
}

TEST(CaptureOutputPath, DefaultsFolderNameAndExtension) {
    struct Case {
        const char* given;
        const char* pdf;
    };
    // An empty name takes the default name, and a bare name gets .pdf. Another extension is
    // replaced, but only the last one, so a.b.png becomes a.b.pdf. An extension that matches while
    // ignoring case keeps its spelling. A name with its own folder keeps that folder, and a path
    // ending in a slash gets the default file name.
    const Case cases[] = {
        {"", "/app/out/output.pdf"},
        {"report", "/app/out/report.pdf"},
        {"page.txt", "/app/out/page.pdf"},
        {"A.PDF", "/app/out/A.PDF"},
        {"a.b.png", "/app/out/a.b.pdf"},
        {"/tmp/new/x.txt", "/tmp/new/x.pdf"},
        {"sub/x", "sub/x.pdf"},
        {"/tmp/dir/", "/tmp/dir/output.pdf"},
    };
    for (const Case& c : cases) EXPECT_EQ(CaptureOutputPath(c.given, "/app/out/", "output.pdf", ".pdf"), c.pdf) << c.given;
    // The same rule applies to png: shot.PNG keeps its upper-case extension and is placed in the
    // default folder.
    EXPECT_EQ(CaptureOutputPath("shot.PNG", "/o/", "output.png", ".png"), "/o/shot.PNG");
}

class LogRecorder : public test::FakeHost {
public:
    Strings lines;
    // Each status line is appended, so the whole sequence across several calls can be compared at
    // once.
    void setStatusText(const std::string& text) override { lines.push_back(text); }
};

TEST(ShowDevTools, FindsTheBrowsersWindowRaisesItAndPressesF12) {
    LogRecorder log;
    // The recorder is registered before the first call so that ShowDevTools's log lines reach it.
    SetLogHost(&log);
    test::FakeDesktop desktop;
    // Handle 4242 maps to desktop window 77, and handles 0 and 999 are not in the map.
    desktop.windows[4242] = 77;
    ShowDevTools(desktop, 0);
    // For handle 0 only the opening line is logged, with no invalid-handle line and no keystrokes.
    EXPECT_EQ(log.lines, Strings{"ShowDevTools(F12)"});
    ShowDevTools(desktop, 999);
    ShowDevTools(desktop, 4242);
    // The recorder is a local variable, so it is unregistered before it goes out of scope and no
    // later log line reaches a destroyed object.
    SetLogHost(nullptr);
    EXPECT_EQ(log.lines, (Strings{"ShowDevTools(F12)", "ShowDevTools(F12)", "ShowDevTools - hChromeWnd is invalid",
                                  "ShowDevTools(F12)", "ShowDevTools - SendInput sent=2"}));
    // Only the known handle led to an activation and to one F12 down and up pair, matching the
    // sent=2 line.
    EXPECT_EQ(desktop.activated, std::vector<DesktopWindow>{77});
    EXPECT_EQ(desktop.strokes, Strings{"F12 down, F12 up"});
}

}  // namespace
}  // namespace gs

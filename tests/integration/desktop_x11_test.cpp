// Desktop keys and the browser's window on a real X server (Xvfb) with a windowed Chromium:
// execScript009 types "U" into the page's focused input, ShowDevTools finds the browser's window
// and opens its developer tools; without a display both only log.
#include "base/folders.h"
#include "base/log.h"
#include "native/execute_native.h"
#include "native/show_dev_tools.h"
#include "native/x11_desktop.h"
#include "tests/fakes/fake_native.h"
#include "tests/support/headless_chromium.h"
#include "tests/support/loop_host.h"
#include "tests/support/page_server.h"
#include "tests/support/xvfb_display.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cstdlib>

namespace gs {
namespace {

// The input is autofocused and POSTs its whole value to /typed on each input event, so
// lastRequestBody("/typed") is everything typed so far; /focused is fetched once, when the
// document has focus and the input is active.
const char* const kPage = R"html(<!doctype html><title>keys</title>
<input id="i" autofocus oninput="fetch('/typed', {method: 'POST', body: this.value})">
<script>
  // Tells the test when the input has the keyboard, so that no key is sent before it can land.
  const probe = setInterval(() => {
    if (document.hasFocus() && document.activeElement.id === 'i') { clearInterval(probe); fetch('/focused'); }
  }, 50);
</script>)html";

class DesktopX11Test : public ::testing::Test {
protected:
    // Log output goes to host_ for the test; TearDown detaches it before host_ is destroyed.
    void SetUp() override { SetLogHost(&host_); }
    void TearDown() override { SetLogHost(nullptr); }
    // Matches one whole status line exactly, not a substring.
    bool logged(const std::string& line) const {
        const auto lines = host_.statusLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    test::LoopHost host_;
};

TEST_F(DesktopX11Test, WithoutADisplayKeysAndWindowsOnlyLog) {
    // DISPLAY's value is copied before unsetenv, which may invalidate the pointer, and is restored
    // only if it was set.
    const char* saved = std::getenv("DISPLAY");
    const std::string previous = saved ? saved : "";
    ::unsetenv("DISPLAY");
    X11Desktop desktop;
    // Without a display, sendKeys returns 0 and logs the keys it could not send.
    EXPECT_EQ(desktop.sendKeys({{DesktopKey::Shift, true}, {DesktopKey::Shift, false}}), 0);
    ShowDevTools(desktop, ::getpid());
    if (saved) ::setenv("DISPLAY", previous.c_str(), 1);
    EXPECT_TRUE(logged("Desktop keys not sent (no X display with XTest): Shift down, Shift up"));
    EXPECT_TRUE(logged("ShowDevTools - hChromeWnd is invalid"));
}

TEST_F(DesktopX11Test, TypesIntoTheFocusedInputAndOpensDeveloperToolsInTheBrowsersWindow) {
    // DISPLAY points at this Xvfb server for the browser and for the X11Desktop made below.
    test::XvfbDisplay x;
    ::setenv("DISPLAY", x.display().c_str(), 1);
    test::PageServer pages;
    pages.set("/keys.html", {"text/html; charset=utf-8", kPage});
    pages.set("/focused", {"text/plain", "ok"});
    pages.set("/typed", {"text/plain", "ok"});
    test::HeadlessChromium browser(test::HeadlessChromium::Options{
        {"--window-position=0,0", "--window-size=800,600"}, false, pages.url("/keys.html")});
    X11Desktop desktop;
    DesktopWindow window = 0;
    // Polls for up to 30000 ms until the browser's process has a top-level window.
    ASSERT_TRUE(host_.runUntil([&] { return (window = desktop.findTopLevelWindow(browser.pid())) != 0; }, 30000))
        << "no visible window of the browser's process";
    desktop.activateWindow(window);
    // No key is sent before the page reports that its input holds the focus.
    ASSERT_TRUE(host_.runUntil([&] { return pages.hits("/focused") > 0; }, 30000)) << "the input never got focus";

    Folders folders;
    test::RecordingPageInput page;
    // The key step needs no token list, so a null pointer is supplied.
    TokenList* noTokens = nullptr;
    NativeEnv env{host_, noTokens, folders, page, desktop, nullptr, nullptr};
    // Success is judged from the page's side: the value posted to /typed must be exactly "U".
    ExecuteNative(env, "execScript009=1");
    EXPECT_TRUE(host_.runUntil([&] { return pages.lastRequestBody("/typed") == "U"; }, 10000))
        << "typed: " << pages.lastRequestBody("/typed");

    ShowDevTools(desktop, browser.pid());
    EXPECT_TRUE(logged("ShowDevTools - SendInput sent=2"));
    httplib::Client devtools("127.0.0.1", browser.port());
    EXPECT_TRUE(host_.runUntil(
        [&] {
            const auto list = devtools.Get("/json/list");
            return list && list->body.find("devtools://devtools") != std::string::npos;
        },
        30000))
        << "F12 opened no developer tools";
    ::unsetenv("DISPLAY");
}

}  // namespace
}  // namespace gs

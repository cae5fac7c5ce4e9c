#pragma once
// The browser's argument vector: the program's own switches in a fixed order, then the user's.

#include <string>
#include <vector>

namespace gs {

// DISPLAY or WAYLAND_DISPLAY is set.
bool HasDisplay();

// What the Browser settings say about starting the browser.
struct BrowserLaunch {
    std::string chromeExe;
    std::string profileDir;
    int port = 9222;
    int showBrowserWindow = 0;  // 0 starts headless
    std::string extraArgs;      // further switches, split as a shell splits words
    std::string logDir;         // the browser's output goes to logDir + "browser.log"
};

// ExtraArgs of a configuration that does not name any: what automation expects of a browser
// nobody browses with. None of them turns off the PDF viewer (a component extension).
inline constexpr const char* kDefaultExtraArgs =
    "--no-first-run --disable-background-networking --disable-sync --disable-default-apps "
    "--password-store=basic --disable-dev-shm-usage";

// True when a window was asked for but there is no display to show it on.
inline bool HeadlessForLackOfDisplay(const BrowserLaunch& launch, bool hasDisplay) {
    return launch.showBrowserWindow != 0 && !hasDisplay;
}

// exe, --remote-debugging-port=N, [--headless], --user-data-dir=DIR, the fixed switches,
// [--no-sandbox], the extra words, --new-window, about:blank.
// Throws std::runtime_error when ExtraArgs leaves a quote open.
std::vector<std::string> BuildBrowserArgs(const BrowserLaunch& launch, bool hasDisplay, bool runningAsRoot);

}  // namespace gs

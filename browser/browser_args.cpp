/*
 * Assembles the browser command line in a fixed order: executable and debugging port, optional
 * --headless, profile folder, background flags, the user's extra words, then a new window on
 * about:blank.
 */
#include "browser/browser_args.h"

#include "browser/shell_words.h"

#include <cstdlib>
#include <stdexcept>

namespace gs {

// True only when DISPLAY or WAYLAND_DISPLAY is set and not empty.
bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

std::vector<std::string> BuildBrowserArgs(const BrowserLaunch& launch, bool hasDisplay, bool runningAsRoot) {
    // Extra arguments are split first, so a bad quote fails before anything else is built. They go
    // after the fixed flags and before --new-window about:blank.
    const auto extra = SplitShellWords(launch.extraArgs);
    if (!extra) throw std::runtime_error("ExtraArgs: unterminated quote or trailing backslash");
    std::vector<std::string> args = {launch.chromeExe, "--remote-debugging-port=" + std::to_string(launch.port)};
    if (launch.showBrowserWindow == 0 || HeadlessForLackOfDisplay(launch, hasDisplay)) args.push_back("--headless");
    args.push_back("--user-data-dir=" + launch.profileDir);
    args.push_back("--disable-backgrounding-occluded-windows");
    args.push_back("--disable-renderer-backgrounding");
    // The browser refuses to run as root inside its sandbox.
    if (runningAsRoot) args.push_back("--no-sandbox");
    args.insert(args.end(), extra->begin(), extra->end());
    args.push_back("--new-window");
    args.push_back("about:blank");
    return args;
}

}  // namespace gs

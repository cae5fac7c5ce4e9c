/*
 * Checks the browser command line that BuildBrowserArgs builds: the base flags, where --headless,
 * --no-sandbox and the extra arguments go, and how extra-argument text is split.
 */
#include "browser/browser_args.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace gs {
namespace {

using Args = std::vector<std::string>;

// The profile path contains a space to show it stays inside a single argument.
BrowserLaunch Launch(int showBrowserWindow, std::string extraArgs = {}) {
    BrowserLaunch launch;
    launch.chromeExe = "/usr/bin/chromium";
    launch.profileDir = "/home/u/my app/chrome_profile";
    launch.port = 9333;
    launch.showBrowserWindow = showBrowserWindow;
    launch.extraArgs = std::move(extraArgs);
    return launch;
}

// The full list for a visible window without root; the other expectations are built by inserting
// into it.
const Args kWindowed = {"/usr/bin/chromium",
                        "--remote-debugging-port=9333",
                        "--user-data-dir=/home/u/my app/chrome_profile",
                        "--disable-backgrounding-occluded-windows",
                        "--disable-renderer-backgrounding",
                        "--new-window",
                        "about:blank"};

// Inserts before index at. For example, at 2 puts --headless between the debugging port and
// --user-data-dir.
Args With(Args args, std::size_t at, std::initializer_list<const char*> inserted) {
    args.insert(args.begin() + static_cast<std::ptrdiff_t>(at), inserted.begin(), inserted.end());
    return args;
}

// A window is shown for any non-zero showBrowserWindow, but only when a display is available (the
// second argument). Otherwise the browser runs headless.
TEST(BuildBrowserArgs, HeadlessOnlyForZeroOrWithoutDisplay) {
    const Args headless = With(kWindowed, 2, {"--headless"});
    EXPECT_EQ(BuildBrowserArgs(Launch(0), true, false), headless);
    EXPECT_EQ(BuildBrowserArgs(Launch(1), true, false), kWindowed);
    EXPECT_EQ(BuildBrowserArgs(Launch(2), true, false), kWindowed);
    EXPECT_EQ(BuildBrowserArgs(Launch(1), false, false), headless);
    EXPECT_TRUE(HeadlessForLackOfDisplay(Launch(2), false));
    EXPECT_FALSE(HeadlessForLackOfDisplay(Launch(0), false));
}

TEST(BuildBrowserArgs, RootAndExtraArgsGoBeforeNewWindow) {
    // With the third argument true, --no-sandbox comes first at index 5, before --new-window. Runs
    // of spaces split the extra arguments, and quotes are removed while the space inside them is
    // kept.
    const Args args = BuildBrowserArgs(Launch(1, "--lang=ja  --proxy-server='http://p:1 x'"), true, true);
    EXPECT_EQ(args, With(kWindowed, 5, {"--no-sandbox", "--lang=ja", "--proxy-server=http://p:1 x"}));
}

TEST(BuildBrowserArgs, UnfinishedExtraArgsFail) {
    // An unclosed quote in the extra arguments throws std::runtime_error.
    EXPECT_THROW(BuildBrowserArgs(Launch(1, "--a='b"), true, false), std::runtime_error);
}

}  // namespace
}  // namespace gs

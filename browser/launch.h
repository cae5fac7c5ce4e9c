#pragma once
// Starting the program's own browser process: no shell, its output into the log folder.

#include "browser/browser_args.h"

#include <string>
#include <sys/types.h>

namespace gs {

// DISPLAY or WAYLAND_DISPLAY is set.
bool HasDisplay();

// Starts the browser with BuildBrowserArgs (PATH is searched when chromeExe has no "/"), logging
// why when it goes headless for lack of a display. On success sets processId.
// On failure returns false with the system's message in errorText (strerror), also when the
// executable exists but cannot be run.
bool LaunchBrowser(const BrowserLaunch& launch, pid_t& processId, std::string& errorText);

}  // namespace gs

#pragma once
// Starting the program's own browser process: no shell, its output into the log folder, and
// never outliving the program.

#include "browser/browser_args.h"

#include <string>
#include <sys/types.h>

namespace gs {

// Starts the browser with BuildBrowserArgs (PATH is searched when chromeExe has no "/") in a
// process group of its own, logging why when it goes headless for lack of a display. The kernel
// sends the browser SIGTERM when the calling thread ends, so call it from the main thread, which
// lives as long as the program. On success sets processId.
// On failure returns false with the system's message in errorText (strerror), also when the
// executable exists but cannot be run.
bool LaunchBrowser(const BrowserLaunch& launch, pid_t& processId, std::string& errorText);

}  // namespace gs

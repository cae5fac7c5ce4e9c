#pragma once
// Finding programs the way a shell does, through PATH.

#include <string>
#include <string_view>

namespace gs {

// The full path of an executable regular file named name in a PATH folder (an empty PATH entry is
// the current folder); a name with a "/" is checked as it stands. "" when none is found.
std::string FindOnPath(std::string_view name);

// The first of chromium, chromium-browser, google-chrome-stable, google-chrome found on PATH;
// "chromium" when none is, so that starting it fails with the system's own message.
std::string DefaultChromeExe();

}  // namespace gs

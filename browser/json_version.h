#pragma once
// Reading the browser-level socket address out of the body of GET /json/version.

#include <string>
#include <string_view>

namespace gs {

// Throws "Invalid JSON from /json/version", "JSON root is not an object" or
// "webSocketDebuggerUrl not found". A member that is not a string is returned as its JSON text.
std::string ParseWebSocketDebuggerUrl(std::string_view body);

}  // namespace gs

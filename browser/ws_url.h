#pragma once
// The pieces of a DevTools WebSocket address such as ws://127.0.0.1:9222/devtools/browser/<id>.

#include <cstdint>
#include <string>
#include <string_view>

namespace gs {

struct WsUrl {
    bool ok = false;  // false when the host is empty
    std::string host;
    std::uint16_t port = 80;
    std::string path = "/";
    bool secure = false;  // the scheme was wss:// (any case)
};

// A text without a scheme is read as ws:// would be; a port outside 1..65535 or not a number
// leaves the scheme's default; the query stays part of the path.
WsUrl ParseWsUrl(std::string_view url);

}  // namespace gs

#include "browser/ws_url.h"

#include "base/text.h"

namespace gs {

WsUrl ParseWsUrl(std::string_view url) {
    WsUrl out;
    std::string_view rest = url;
    if (StartsWithNoCase(url, "ws://")) {
        rest.remove_prefix(5);
    } else if (StartsWithNoCase(url, "wss://")) {
        rest.remove_prefix(6);
        out.port = 443;
        out.secure = true;
    }
    std::string_view hostPart = rest;
    if (const auto slash = rest.find('/'); slash != std::string_view::npos) {
        hostPart = rest.substr(0, slash);
        out.path = std::string(rest.substr(slash));
    }
    if (const auto colon = hostPart.find(':'); colon != std::string_view::npos) {
        // A port that does not parse becomes -1, so it keeps the default just as 0 or 70000 would.
        // For example "h:0" keeps port 80 but still drops ":0" from the host.
        const long long port = ParseInteger(hostPart.substr(colon + 1)).value_or(-1);
        if (port >= 1 && port <= 65535) out.port = static_cast<std::uint16_t>(port);
        hostPart = hostPart.substr(0, colon);
    }
    out.host = std::string(hostPart);
    out.ok = !out.host.empty();
    return out;
}

}  // namespace gs

/*
 * Extracts webSocketDebuggerUrl from a /json/version body, parsing without exceptions so each
 * failure gets its own fixed message.
 */
#include "browser/json_version.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace gs {

std::string ParseWebSocketDebuggerUrl(std::string_view body) {
    const nlohmann::json root = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded()) throw std::runtime_error("Invalid JSON from /json/version");
    if (!root.is_object()) throw std::runtime_error("JSON root is not an object");
    const auto it = root.find("webSocketDebuggerUrl");
    if (it == root.end()) throw std::runtime_error("webSocketDebuggerUrl not found");
    // A member such as 42 comes back as "42".
    return it->is_string() ? it->get<std::string>() : it->dump();
}

}  // namespace gs

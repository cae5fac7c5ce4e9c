#pragma once
// The browser's reply to Page.navigate. A navigation it refuses (an invalid address, say) is
// answered with an error and never produces a load event, so a step that waited for the load
// would wait for ever: it is a failed step instead.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace gs {

// The browser's text when the reply is an error ({"error":{"message":...}}), nullopt when the
// navigation was accepted. An error without a message gives the error object as JSON text.
std::optional<std::string> NavigateFailure(const nlohmann::json& reply);

}  // namespace gs

/*
 * Picks the most readable text from a Page.navigate error reply: error.message when it is a
 * non-empty string, else the error itself when it is a non-empty string, else the error dumped as
 * JSON with invalid UTF-8 replaced.
 */
#include "runner/navigate_reply.h"

namespace gs {

std::optional<std::string> NavigateFailure(const nlohmann::json& reply) {
    if (!reply.is_object()) return std::nullopt;
    const auto error = reply.find("error");
    if (error == reply.end()) return std::nullopt;
    if (error->is_object()) {
        const auto message = error->find("message");
        if (message != error->end() && message->is_string() && !message->get<std::string>().empty())
            return message->get<std::string>();
    }
    if (error->is_string() && !error->get<std::string>().empty()) return error->get<std::string>();
    return error->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace gs

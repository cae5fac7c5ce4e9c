/*
 * Turns one javascriptDialogOpening event into a log line and, for a headless browser, an answer
 * that accepts the dialog; missing or non-string fields count as empty.
 */
#include "runner/dialog_policy.h"

#include "base/display_text.h"

namespace gs {

namespace {

std::string TextMember(const nlohmann::json& object, const char* name) {
    if (!object.is_object()) return {};
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

DialogDecision DecideDialog(const nlohmann::json& message, bool headless) {
    const nlohmann::json empty = nlohmann::json::object();
    // A message without params is read as an empty object, so type and message come out empty and
    // the dialog is logged with the type dialog.
    const nlohmann::json& params = message.is_object() && message.contains("params") ? message["params"] : empty;
    const std::string type = TextMember(params, "type");
    // A page decides the message: it may be megabytes long.
    const std::string shown = (type.empty() ? "dialog" : type) + " " +
                              nlohmann::json(BoundedForDisplay(TextMember(params, "message"), 1024))
                                  .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (!headless) return {"Dialog left for the user: " + shown, std::nullopt};
    nlohmann::json answer = {{"accept", true}};
    // Only a prompt gets promptText, taken from its default; every other dialog type is simply
    // accepted.
    if (type == "prompt") answer["promptText"] = TextMember(params, "defaultPrompt");
    return {"Dialog accepted: " + shown, std::move(answer)};
}

}  // namespace gs

#pragma once
// JavaScript dialogs (alert, confirm, prompt, beforeunload) stop the page until someone answers
// them. A headless browser has no window to click, so the page and the run would wait for ever:
// there the program accepts every dialog itself. With a visible browser they stay for the user.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace gs {

struct DialogDecision {
    std::string logLine;
    // The params of Page.handleJavaScriptDialog to send in the event's session; none: leave it.
    std::optional<nlohmann::json> answer;
};

// For one Page.javascriptDialogOpening event (the whole message), in a headless browser or not.
// The log line names the dialog's type and message: "Dialog accepted: confirm \"Sure?\"", or
// "Dialog left for the user: ..." with a visible browser. A prompt is answered with its default text.
DialogDecision DecideDialog(const nlohmann::json& message, bool headless);

}  // namespace gs

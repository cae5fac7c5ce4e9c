#pragma once
// Running JavaScript in the attached page.

#include <string>

namespace gs {

class Form;

struct TPageSnapshot {
    std::string Url, Title, Html, Text;
};

// Runtime.evaluate in the page session. With waitForOwnReply the typed result of this very request
// (failure when the connection is gone or no reply comes within 30 s); without it, returns as soon
// as the reply came or after a short grace, so a script that leaves a promise pending never holds
// the runner. Throws "JS exception: " + reply when the reply reports a script exception.
std::string EvaluateInPage(Form& form, const std::string& sessionId, const std::string& expression,
                           bool waitForOwnReply);
// Evaluation in the context of the latest bridge call, without waiting. Never throws.
void ExecJS(Form& form, const std::string& expression);
// Address, title, whole HTML and visible text of the page. Never throws.
TPageSnapshot CaptureCurrentPageSnapshot(Form& form);

// The typed text of a Runtime.evaluate reply: strings as they are, numbers and booleans as JSON,
// null as empty, anything else "[object]".
std::string EvaluationResultText(const std::string& reply);

}  // namespace gs

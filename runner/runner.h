#pragma once
// The step runner: one step per WM_APP_ADVANCE, navigations ending with the page's load event
// or the time-out, and the work done after every page load.

#include <string>

namespace gs {

class Form;

void Advance(Form& form);
void SetTimeout(Form& form);
void RunnerTimerTimer(Form& form);
void WaitTimerTimer(Form& form);
void OnLoadEventFired(Form& form);
void IncludeJS(Form& form, const std::string& fileName);
void execScript(Form& form, const std::string& fileName);
// Lets a waiting step go on whatever the runner's state (step signals from the page, /cmd).
void ReleaseStep(Form& form);

// A JavaScript string literal of text.
std::string JsLiteral(const std::string& text);
// The script that publishes every token to window.__GV.
std::string BuildSeedScript(const class TokenList* tokens);

}  // namespace gs

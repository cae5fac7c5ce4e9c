#pragma once
// The program-side half of the bridge: runs the native method a page script called and answers
// through window.__external_resolve.

#include <map>
#include <string>

namespace gs {

class Form;

// Program-wide variables of SetGlobalVar/GetGlobalVar; survive every navigation, never saved.
extern std::map<std::string, std::string> g_globalVars;

void OnBindingCalled(Form& form, const std::string& sessionId, const std::string& payload);
// {"type":"stepDone"|"stepFail","message":...} signals that let the step runner go on.
void OnNativeHostSignal(Form& form, const std::string& payload);

}  // namespace gs

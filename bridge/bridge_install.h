#pragma once
#include <string>

namespace gs {
// Evaluates the bridge in one execution context, once per context id for the life of the program.
void InstallBridgeForContext(const std::string& sessionId, int contextId);
// Forgets every installed context (tests).
void ResetInstalledContexts();
}  // namespace gs

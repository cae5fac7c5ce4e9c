#pragma once
#include <string>

namespace gs {
class CdpSession;
// Evaluates the bridge in one execution context, once per context id for the life of the session.
void InstallBridgeForContext(CdpSession& session, const std::string& sessionId, int contextId);
}  // namespace gs

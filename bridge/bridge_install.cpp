/*
 * Injects the bridge script into one execution context with a Runtime.evaluate pinned to that
 * context id. The id is recorded in the session's installedContexts, so later calls for the same
 * context send nothing.
 */
#include "bridge/bridge_install.h"

#include "base/log.h"
#include "bridge/bridge_script.h"
#include "base/json_text.h"
#include "cdp/session.h"

namespace gs {

void InstallBridgeForContext(CdpSession& session, const std::string& sessionId, int contextId) {
    LogLine("InstallBridgeForContext");
    // Context id 0 returns before anything is sent or recorded.
    if (contextId == 0) return;
    if (session.installedContexts.count(contextId) != 0) {
        LogLine("InstallBridgeForContext:installed");
        return;
    }
    const std::string request = "{\"id\":" + std::to_string(session.NextSetupId()) + ",\"sessionId\":" +
                                JsonQuote(sessionId) + ",\"method\":\"Runtime.evaluate\",\"params\":{\"expression\":" +
                                JsonQuote(BridgeScript()) + ",\"contextId\":" + std::to_string(contextId) + "}}";
    LogLine("InstallBridgeForContext send: " + request);
    session.SendCdp(request);
    // Recorded as soon as the request is sent, without waiting for the evaluation's reply.
    session.installedContexts.insert(contextId);
}

}  // namespace gs

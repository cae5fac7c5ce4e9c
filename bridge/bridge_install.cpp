#include "bridge/bridge_install.h"

#include "base/log.h"
#include "bridge/bridge_script.h"
#include "cdp/cdp_state.h"
#include "cdp/json_text.h"

#include <map>

namespace gs {

namespace {
// Context id -> the bridge was sent into it. Only grows: a context id is never reused in a run.
std::map<int, bool> g_installedContexts;
}  // namespace

void InstallBridgeForContext(const std::string& sessionId, int contextId) {
    LogLine("InstallBridgeForContext");
    if (contextId == 0) return;
    bool& installed = g_installedContexts[contextId];
    if (installed) {
        LogLine("InstallBridgeForContext:installed");
        return;
    }
    const std::string request = "{\"id\":" + std::to_string(NextSetupId()) + ",\"sessionId\":\"" + sessionId +
                                "\",\"method\":\"Runtime.evaluate\",\"params\":{\"expression\":" +
                                JsonQuote(BridgeScript()) + ",\"contextId\":" + std::to_string(contextId) + "}}";
    LogLine("InstallBridgeForContext send: " + request);
    SendCdp(request);
    installed = true;
}

void ResetInstalledContexts() { g_installedContexts.clear(); }

}  // namespace gs

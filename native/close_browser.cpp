/*
 * Shuts the CDP side down. CloseBrowserAndExit asks for the page target to close while still
 * connected, closes the session on success and on failure, and then posts WM_CLOSE to the host.
 * SendBrowserClose sends Browser.close with a fixed id and does not wait for a reply.
 */
#include "native/close_browser.h"

#include "base/host.h"
#include "base/log.h"
#include "base/json_text.h"
#include "cdp/session.h"

#include <stdexcept>

namespace gs {

void CloseBrowserAndExit(RunContext& ctx) {
    LogLine("Quit");
    LogLine("CloseBrowserAndExit - begin");
    CdpSession& session = ctx.session;
    try {
        if (session.connected()) {
            // The target id goes through JsonQuote so that it forms a valid JSON string.
            const std::string request = "{\"id\":" + std::to_string(session.NextCloseId()) +
                                        R"(,"method":"Target.closeTarget","params":{"targetId":)" +
                                        JsonQuote(session.pageTargetId) + "}}";
            LogLine("CloseBrowserAndExit - send: " + request);
            session.SendCdp(request);
        }
        // Stops the reader, closes the socket and ends every wait; a second call finds no connection.
        session.close();
        LogLine("CloseBrowserAndExit - WS closed");
    } catch (const std::exception& e) {
        // An exception with an empty message is logged as "unknown".
        LogLine(std::string("CloseBrowserAndExit EX: ") + (*e.what() ? e.what() : "unknown"));
        // Closing in the handlers too ensures the reader is stopped however the request failed.
        session.close();
    } catch (...) {
        LogLine("CloseBrowserAndExit EX: unknown");
        session.close();
    }
    // Posted after the try, so the window is told to close even when sending or closing threw.
    ctx.host.postMessage(WM_CLOSE);
}

bool SendBrowserClose(CdpSession& session) {
    if (session.StrGSession1.empty()) return false;
    try {
        // Any exception from SendCdp is turned into false.
        session.SendCdp(R"({"id":999001,"method":"Browser.close"})");
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace gs

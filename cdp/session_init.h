#pragma once
// Turning a fresh program into one with a live CDP session: launch, connect, attach, enable,
// register the bridge, start the reader. Before the reader starts, set-up reads the socket itself.

#include <string>

namespace gs {

class CdpSession;
class Platform;
class WsConnection;
struct Folders;
struct Settings;

// True when the session is ready (also when it already was). Logs every failure; never throws.
// bridgeScript is registered for every new document of the page.
bool InitCDPOnce(CdpSession& session, Platform& platform, const Settings& settings, const Folders& folders,
                 const std::string& bridgeScript);

// Sends request and returns the response that carries the request's own id, skipping events and
// other replies. Each read is bounded by the time left; throws when the time is up or the
// connection closed.
std::string SendCdpSync(WsConnection& ws, const std::string& request, int timeoutMs);
std::string FindOrCreatePageTarget(CdpSession& session, WsConnection& ws, int timeoutMs);
// Target id of the first page target of a Target.getTargets response, empty when none.
std::string getTargets(const std::string& response);
std::string AttachToPageTarget(CdpSession& session, WsConnection& ws, const std::string& targetId);
// Sends a page-session request with the next set-up id, without waiting; answers the id.
int SendSessionCommand(CdpSession& session, const std::string& method, const std::string& params);
// The bridge text escaped for the "source" string of Page.addScriptToEvaluateOnNewDocument.
std::string EscapeScriptSource(const std::string& script);

}  // namespace gs

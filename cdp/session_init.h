#pragma once
// Turning a fresh program into one with a live CDP session: launch, connect, attach, enable,
// register the bridge, start the reader. Before the reader starts, set-up reads the socket itself.

#include <string>

namespace gs {

class Form;
class WsConnection;

// True when the session is ready (also when it already was). Logs every failure; never throws.
bool InitCDPOnce(Form& form);

// Sends request and returns the first message that contains "id":. Each read is bounded by the
// time left before deadline (tick count); throws when the time is up or the connection closed.
std::string SendCdpSync(WsConnection& ws, const std::string& request, int timeoutMs);
std::string FindOrCreatePageTarget(WsConnection& ws, int timeoutMs);
// Target id of the first page target of a Target.getTargets response, empty when none.
std::string getTargets(const std::string& response);
std::string AttachToPageTarget(WsConnection& ws, const std::string& targetId);
void SendSessionCommand(const std::string& method, const std::string& params);
// The bridge text escaped for the "source" string of Page.addScriptToEvaluateOnNewDocument.
std::string EscapeScriptSource(const std::string& script);

}  // namespace gs

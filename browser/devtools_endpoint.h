#pragma once
// The browser's HTTP endpoint on 127.0.0.1: waiting until it answers, and reading the address of
// its browser-level WebSocket from /json/version.

#include <string>

namespace gs {

// GETs /json/version (1000 ms per try, 300 ms between tries) until timeoutMs have passed. Any failed
// GET counts as no answer yet; the first answer ends the wait: true when its body is not empty.
bool WaitForDevToolsEndpoint(int port, int timeoutMs);

// Throws the GET's own failure text, or those of ParseWebSocketDebuggerUrl.
std::string GetWebSocketDebuggerUrl(int port);

}  // namespace gs

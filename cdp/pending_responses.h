#pragma once
// The table of responses that main-thread code is waiting for, keyed by request id.
//
// Once the reader thread owns the socket, code that needs its own answer registers the id,
// sends, and pumps the window's events until the dispatcher has filed the response here.
// Waits nest: a handler run inside one wait may start another, each with its own entry.

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>

namespace gs {

class Host;

struct TCdpWaitItem {
    bool done = false;
    std::string response;
    nlohmann::json parsed;  // the response as the dispatcher parsed it, so waiters need not parse again
};

extern std::map<int, TCdpWaitItem> g_pendingResponses;

// Sends request (which carries id) and waits for the response with that id.
// Returns the whole response, or {"error":"timeout"} after timeoutMs or once the connection is gone.
// Send failures pass through.
std::string WaitCdpResponse(Host& host, const std::string& request, int id, int timeoutMs);

// Like WaitCdpResponse, but the whole entry (text and parsed form), or nullopt on time-out or
// when the connection is gone, so callers can tell the cases apart.
std::optional<TCdpWaitItem> AwaitCdpResponse(Host& host, const std::string& request, int id, int timeoutMs);

// Files a response under its id when someone waits for it; drops it otherwise.
void HandleCDPResponse(const std::string& message);
// The same for a message the dispatcher has parsed already.
void HandleCDPResponse(nlohmann::json root, std::string message);

}  // namespace gs

#pragma once
// The Boost.Beast WebSocket client behind WsConnection, and the four operations the CDP code calls.
//
// Threads: one io thread per connection runs every stream operation on one strand. Incoming
// messages are read continuously and queued, so recv()/recvFor() only wait on the queue: a
// time-out never cancels a read half-way and never loses the message that arrives just after it.

#include "base/ws_connection.h"

#include <memory>
#include <string>

namespace gs {

// Opens ws:// or wss://. Throws "WS URL parse error", "WinHttpConnect failed" (name resolution or
// TCP connect), "WebSocket HTTP handshake failed" (TLS or the HTTP exchange), "WebSocket upgrade failed"
// (the server refused the upgrade).
std::unique_ptr<WsConnection> WS_Connect(const std::string& url);

}  // namespace gs

#pragma once
// The one WebSocket connection to the browser (CdpSocket), as the CDP code sees it.
// One reader and one writer may use it at the same time; shutdown() may be called from any thread.

#include <memory>
#include <optional>
#include <string>

namespace gs {

class WsConnection {
public:
    virtual ~WsConnection() = default;
    // Sends one whole UTF-8 text message as a single frame. Throws "WinHttpWebSocketSend failed".
    virtual void send(const std::string& text) = 0;
    // Blocks until one whole text message arrived. The empty text when the peer closed the
    // connection or the receive ended normally; throws "WebSocket receive failed: hr=0x........"
    // when the transport failed.
    virtual std::string recv() = 0;
    // Like recv(), but gives up after timeoutMs and then returns nullopt; the connection stays usable.
    virtual std::optional<std::string> recvFor(int timeoutMs) = 0;
    // Ends a receive blocked on another thread: it returns the empty text. Any thread.
    virtual void shutdown() = 0;
    // Closes with status 1000 and releases everything. Idempotent.
    virtual void close() = 0;
};

// A missing connection fails like a closed one: sends throw "WinHttpWebSocketSend failed",
// receives return "".
void WS_Send(WsConnection* socket, const std::string& text);
std::string WS_Recv(WsConnection* socket);
// Closes with status 1000 and releases the connection; socket is empty afterwards.
void WS_Close(std::unique_ptr<WsConnection>& socket);

}  // namespace gs

/*
 * Free functions over WsConnection that treat a null connection like a closed one: a send throws,
 * a receive returns empty text, and a close does nothing.
 */
#include "base/ws_connection.h"

#include <stdexcept>

namespace gs {

void WS_Send(WsConnection* socket, const std::string& text) {
    if (!socket) throw std::runtime_error("WinHttpWebSocketSend failed");
    socket->send(text);
}

std::string WS_Recv(WsConnection* socket) { return socket ? socket->recv() : std::string(); }

void WS_Close(std::unique_ptr<WsConnection>& socket) {
    if (!socket) return;
    socket->close();
    socket.reset();
}

}  // namespace gs

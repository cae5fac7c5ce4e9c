#pragma once
// What the program's logic needs from the outside world: the browser process and its endpoint,
// the WebSocket, the HTTP command server, the database and the chat service's HTTP client. The
// real implementation lives in gsplatform; unit tests pass fakes.

#include "base/ws_connection.h"

#include <memory>
#include <string>

namespace gs {

struct Settings;
class CommandTarget;
class Host;
class SqlConnection;
class HttpPoster;
class NativeSystem;

// Something running that stops when destroyed (the HTTP server).
class Service {
public:
    virtual ~Service() = default;
};

class Platform {
public:
    virtual ~Platform() = default;
    // Starts the browser; false with the system's message in error when it cannot run.
    virtual bool launchBrowser(const Settings& settings, const std::string& profileDir, const std::string& logDir,
                               std::string& error) = 0;
    virtual bool waitForDevToolsEndpoint(int port, int timeoutMs) = 0;
    // The process id of the browser last started, 0 before.
    virtual int browserProcessId() const = 0;
    // Desktop keys, downloads and program starts; null where there are none (the native
    // commands then log that they are not available).
    virtual NativeSystem* nativeSystem() { return nullptr; }
    // Throws with the failure's message.
    virtual std::string getWebSocketDebuggerUrl(int port) = 0;
    virtual std::unique_ptr<WsConnection> connect(const std::string& url) = 0;
    // Throws when the address cannot be bound.
    virtual std::unique_ptr<Service> startHttpServer(Host& host, const std::string& address, int port,
                                                     CommandTarget& target) = 0;
    // Connects with the [database] settings; throws with the server's message.
    virtual std::unique_ptr<SqlConnection> connectDatabase(const Settings& settings) = 0;
    // The HTTP client of the chat-completion request.
    virtual std::unique_ptr<HttpPoster> makeHttpPoster() = 0;
};

}  // namespace gs

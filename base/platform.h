#pragma once
// What the program's logic needs from the outside world: the browser process and its endpoint,
// the WebSocket, the HTTP command server. The real implementation lives in gsplatform; unit
// tests pass fakes.

#include "base/ws_connection.h"

#include <memory>
#include <string>

namespace gs {

struct Settings;
class CommandTarget;
class Host;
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
};

}  // namespace gs

#pragma once
// The real outside world: Chromium, its endpoint and socket, the HTTP command server, MariaDB
// and the chat service's HTTP client.

#include "base/platform.h"
#include "native/system_native.h"

#include <sys/types.h>

namespace gs {

class SystemPlatform : public Platform {
public:
    bool launchBrowser(const Settings& settings, const std::string& profileDir, const std::string& logDir,
                       std::string& error) override;
    bool waitForDevToolsEndpoint(int port, int timeoutMs) override;
    int browserProcessId() const override { return browserPid_; }
    NativeSystem* nativeSystem() override { return &native_; }
    std::string getWebSocketDebuggerUrl(int port) override;
    std::unique_ptr<WsConnection> connect(const std::string& url) override;
    std::unique_ptr<Service> startHttpServer(Host& host, const std::string& address, int port,
                                             CommandTarget& target) override;
    std::unique_ptr<SqlConnection> connectDatabase(const Settings& settings) override;
    std::unique_ptr<HttpPoster> makeHttpPoster() override;

    // At exit: a browser that was asked to close gets a second to do so; one still running then
    // (a headless browser has no window that anyone could close) is told to end, and reaped.
    void endBrowser();

private:
    pid_t browserPid_ = 0;
    SystemNative native_;
};

}  // namespace gs

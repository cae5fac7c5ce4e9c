/*
 * Implements Platform on the real system: it launches the browser and keeps its pid, and it
 * connects to the DevTools endpoint and WebSocket. It also creates the HTTP command server, the
 * MariaDB connection and the curl poster. At exit, endBrowser waits for the recorded browser and
 * then ends it with signals.
 */
#include "app/system_platform.h"

#include "base/settings.h"
#include "browser/browser_args.h"
#include "browser/devtools_endpoint.h"
#include "browser/launch.h"
#include "browser/ws_client.h"
#include "data/curl_http_post.h"
#include "data/mariadb_connection.h"
#include "server/http_server.h"

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>

namespace gs {

namespace {

// Wraps an HttpServer that lives exactly as long as this Service; releasing the Service destroys
// the server.
class HttpService : public Service {
public:
    HttpService(Host& host, CommandTarget& target, const std::string& address, int port)
        : server_(host, target, address, port) {}

private:
    HttpServer server_;
};

// True when the process ended (and was reaped) within timeout.
bool WaitForExit(pid_t pid, std::chrono::milliseconds timeout) {
    // Polls every 50 ms without blocking. A waitpid error, such as a pid that was already reaped,
    // counts as exited.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
        if (r == pid || r < 0) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

bool SystemPlatform::launchBrowser(const Settings& s, const std::string& profileDir, const std::string& logDir,
                                   std::string& error) {
    BrowserLaunch launch{s.ChromeExe, profileDir, s.Port, s.ShowBrowserWindow, s.ExtraArgs, logDir};
    pid_t pid = 0;
    // The pid is recorded only after a successful launch.
    if (!LaunchBrowser(launch, pid, error)) return false;
    browserPid_ = pid;
    return true;
}

bool SystemPlatform::waitForDevToolsEndpoint(int port, int timeoutMs) { return WaitForDevToolsEndpoint(port, timeoutMs); }

std::string SystemPlatform::getWebSocketDebuggerUrl(int port) { return GetWebSocketDebuggerUrl(port); }

std::unique_ptr<WsConnection> SystemPlatform::connect(const std::string& url) { return WS_Connect(url); }

std::unique_ptr<Service> SystemPlatform::startHttpServer(Host& host, const std::string& address, int port,
                                                        CommandTarget& target) {
    return std::make_unique<HttpService>(host, target, address, port);
}

std::unique_ptr<SqlConnection> SystemPlatform::connectDatabase(const Settings& settings) {
    return ConnectMariaDb(settings);
}

std::unique_ptr<HttpPoster> SystemPlatform::makeHttpPoster() { return MakeCurlHttpPoster(); }

void SystemPlatform::endBrowser() {
    // Does nothing when no browser was launched or it was already ended.
    if (browserPid_ <= 0) return;
    // Escalates step by step: it waits 1 s, sends SIGTERM and waits 5 s, then sends SIGKILL and
    // waits 2 s. At most this takes about 8 s.
    if (!WaitForExit(browserPid_, std::chrono::seconds(1))) {
        ::kill(browserPid_, SIGTERM);
        if (!WaitForExit(browserPid_, std::chrono::seconds(5))) {
            ::kill(browserPid_, SIGKILL);
            WaitForExit(browserPid_, std::chrono::seconds(2));
        }
    }
    // Cleared, so a second call does nothing.
    browserPid_ = 0;
}

}  // namespace gs

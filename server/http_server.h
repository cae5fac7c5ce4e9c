#pragma once
// The local HTTP command endpoint. Connection threads accept and parse requests; every request
// is then answered on the main thread through Host::runOnMainThread, so requests are carried
// out one after the other and the CommandTarget needs no lock.
//
// /status is the exception: answered from the target's StatusBoard on the connection thread, so
// that it stays answerable while the main thread is blocked. Silent or trickling clients are
// dropped after a few seconds.
//
// Danger: a connection thread waits for the main thread. Stopping from the main thread must
// therefore keep processing events until every waiting request has been answered; stop() does.

#include <memory>
#include <string>

namespace gs {

class CommandTarget;
class Host;

class HttpServer {
public:
    // Binds address:port and starts serving. Port 0 takes any free port. Throws
    // std::runtime_error naming the address and the port when it cannot listen there, or when
    // the port is outside 0-65535.
    HttpServer(Host& host, CommandTarget& target, const std::string& address, int port);
    // Stops; main thread.
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // The port listened on.
    int port() const;

    // Closes the listening socket and waits, processing the main thread's events, until every
    // connection thread has ended. Requests still waiting then get 503 and never reach the
    // target. Main thread; later calls do nothing.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace gs

#include "server/http_server.h"

#include "base/host.h"
#include "base/log.h"
#include "base/status_board.h"
#include "server/cmd_request.h"

#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace gs {

struct HttpServer::Impl {
    Host& host;
    CommandTarget& target;
    httplib::Server server;
    std::thread listener;
    std::atomic<bool> listenDone{false};
    bool stopping = false;  // main thread only
    int port = 0;

    Impl(Host& h, CommandTarget& t) : host(h), target(t) {}
    void handle(const httplib::Request& req, httplib::Response& res);
    HttpReply answerOnMainThread(const HttpRequest& request);
};

namespace {

std::string QueryOf(const std::string& target) {
    const std::size_t q = target.find('?');
    return q == std::string::npos ? std::string() : target.substr(q + 1);
}

// The library's default also sets SO_REUSEPORT, which would let a second instance listen on
// the same port and take a share of the requests instead of failing to start.
void ReuseAddressOnly(socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

std::string BindFailure(const std::string& address, int port, int error) {
    std::string message = "HTTPServer: cannot listen on " + address + ":" + std::to_string(port);
    if (error != 0) message += ": " + std::string(std::strerror(error));
    return message;
}

// The port bound; throws when there is none.
int Bind(httplib::Server& server, const std::string& address, int port) {
    errno = 0;
    const int bound = port == 0 ? server.bind_to_any_port(address) : (server.bind_to_port(address, port) ? port : -1);
    if (bound <= 0) throw std::runtime_error(BindFailure(address, port, errno));
    return bound;
}

// A client that stops sending or reading holds a connection thread only this long, and there are
// enough threads that a handful of such clients cannot take them all: /status must stay reachable.
// The read limit applies to each gap between bytes, so it is kept below what a trickling client
// would wait between them.
constexpr int kConnectionThreads = 32;
constexpr int kReadTimeoutSeconds = 2;
constexpr int kWriteTimeoutSeconds = 5;
constexpr int kKeepAliveSeconds = 2;

void LimitSlowClients(httplib::Server& server) {
    server.new_task_queue = [] { return new httplib::ThreadPool(kConnectionThreads); };
    server.set_read_timeout(kReadTimeoutSeconds, 0);
    server.set_write_timeout(kWriteTimeoutSeconds, 0);
    server.set_keep_alive_timeout(kKeepAliveSeconds);
}

void CheckPort(const std::string& address, int port) {
    if (port < 0 || port > 65535)
        throw std::runtime_error("HTTPServer: cannot listen on " + address + ":" + std::to_string(port) +
                                 ": the port is outside 1-65535");
}

}  // namespace

HttpReply HttpServer::Impl::answerOnMainThread(const HttpRequest& request) {
    HttpReply reply{503, "text/plain", "Service Unavailable", {}};
    try {
        host.runOnMainThread([&] {
            if (!stopping) reply = IdHTTPServer1CommandGet(request, target);
        });
    } catch (...) {
        LogLine("Server Error");
        reply = ServerErrorReply();
    }
    return reply;
}

void HttpServer::Impl::handle(const httplib::Request& req, httplib::Response& res) {
    const StatusBoard* board = req.path == "/status" ? target.statusBoard() : nullptr;
    const HttpReply reply =
        board ? StatusReply(*board) : answerOnMainThread({req.path, req.method, QueryOf(req.target), req.body});
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    res.set_content(reply.body, reply.contentType);
}

HttpServer::HttpServer(Host& host, CommandTarget& target, const std::string& address, int port)
    : impl_(std::make_unique<Impl>(host, target)) {
    CheckPort(address, port);
    httplib::Server& server = impl_->server;
    server.set_socket_options(ReuseAddressOnly);
    LimitSlowClients(server);
    const httplib::Server::Handler handler = [impl = impl_.get()](const httplib::Request& req,
                                                                  httplib::Response& res) {
        impl->handle(req, res);
    };
    // Every method the library accepts reaches the one handler (HEAD goes with GET).
    server.Get(".*", handler).Post(".*", handler).Put(".*", handler);
    server.Patch(".*", handler).Delete(".*", handler).Options(".*", handler);

    impl_->port = Bind(server, address, port);
    impl_->listener = std::thread([impl = impl_.get()] {
        impl->server.listen_after_bind();
        impl->listenDone = true;
    });
    // stop() only reaches a server that already runs.
    while (!server.is_running() && !impl_->listenDone) std::this_thread::yield();
    if (!server.is_running()) {
        impl_->listener.join();
        throw std::runtime_error(BindFailure(address, port, 0));
    }
}

HttpServer::~HttpServer() { stop(); }

int HttpServer::port() const { return impl_->port; }

void HttpServer::stop() {
    if (!impl_->listener.joinable()) return;
    impl_->stopping = true;
    impl_->server.stop();
    // Connection threads may be waiting for this very thread; serve them until they are gone.
    while (!impl_->listenDone) impl_->host.waitForEvents(10);
    impl_->listener.join();
}

}  // namespace gs

#pragma once
// A small HTTP server on 127.0.0.1 and a port of its own choosing, serving what the test put in it.
// Answers GET and POST of any path that was set (404 otherwise); routes may be changed while it runs.
//
//   PageServer server;
//   server.set("/a.html", {"text/html; charset=utf-8", "<p>hi</p>"});
//   server.set("/slow", {"text/plain", "x", /*delayMs=*/2000});
//   navigate(server.url("/a.html"));

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
struct Response;
}

namespace gs::test {

struct PageResponse {
    std::string contentType = "text/html; charset=utf-8";
    std::string body;
    int delayMs = 0;    // the reply waits this long (an endpoint that answers late)
    int status = 200;
};

class PageServer {
public:
    PageServer();
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    void set(const std::string& path, PageResponse response);
    void remove(const std::string& path);

    int port() const { return port_; }
    // "http://127.0.0.1:" + port + path
    std::string url(const std::string& path) const;
    // Requests seen for the path (answered or not) and the body of the last one.
    int hits(const std::string& path) const;
    std::string lastRequestBody(const std::string& path) const;

private:
    struct Seen {
        int hits = 0;
        std::string lastBody;
    };
    void handle(const std::string& path, const std::string& body, httplib::Response& res);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, PageResponse> routes_;
    std::map<std::string, Seen> seen_;
};

}  // namespace gs::test

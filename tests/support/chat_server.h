#pragma once
// A small chat-completion service on 127.0.0.1 for tests: POST /v1/chat/completions answers
// the replies the test queued, in order, and keeps every request it got. With tls, it speaks
// HTTPS with a certificate for 127.0.0.1 issued by a test root that openssl makes for it.

#include "tests/support/temp_dir.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace gs::test {

struct ChatServerReply {
    int status = 200;
    std::string body;
    bool hang = false;  // never answers (until the server stops)
};

struct ChatServerRequest {
    std::string body;
    std::map<std::string, std::string> headers;  // names in lower case
};

class ChatServer {
public:
    explicit ChatServer(bool tls = false);
    ~ChatServer();
    ChatServer(const ChatServer&) = delete;
    ChatServer& operator=(const ChatServer&) = delete;

    // "http://127.0.0.1:port" or "https://127.0.0.1:port".
    std::string endpoint() const;
    // The PEM file of the test root (tls only).
    std::string rootCertificate() const { return dir_.file("root.pem"); }

    void reply(ChatServerReply reply);
    std::vector<ChatServerRequest> requests() const;

private:
    void makeCertificates();
    ChatServerReply next(const ChatServerRequest& request);

    TempDir dir_;
    bool tls_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable stopping_;
    bool stopped_ = false;
    std::deque<ChatServerReply> replies_;
    std::vector<ChatServerRequest> requests_;
};

// A complete answer of the service holding content, in the usual member order.
std::string ChatAnswerJson(const std::string& id, const std::string& content);

}  // namespace gs::test

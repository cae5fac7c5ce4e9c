#include "tests/support/chat_server.h"

#include "tests/support/child_process.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <fstream>
#include <stdexcept>

namespace gs::test {

ChatServer::ChatServer(bool tls) : tls_(tls) {
    if (tls_) {
        makeCertificates();
        server_ = std::make_unique<httplib::SSLServer>(dir_.file("server.pem").c_str(), dir_.file("server.key").c_str());
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    if (!server_->is_valid()) throw std::runtime_error("ChatServer: the server cannot be set up");
    server_->Post("/v1/chat/completions", [this](const httplib::Request& req, httplib::Response& res) {
        ChatServerRequest seen{req.body, {}};
        for (const auto& [name, value] : req.headers) {
            std::string lower = name;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            seen.headers[lower] = value;
        }
        const ChatServerReply answer = next(seen);
        res.status = answer.status;
        res.set_content(answer.body, "application/json");
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("ChatServer: cannot bind 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
}

ChatServer::~ChatServer() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    stopping_.notify_all();
    server_->stop();
    thread_.join();
}

std::string ChatServer::endpoint() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void ChatServer::reply(ChatServerReply reply) {
    std::lock_guard lock(mutex_);
    replies_.push_back(std::move(reply));
}

std::vector<ChatServerRequest> ChatServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

ChatServerReply ChatServer::next(const ChatServerRequest& request) {
    std::unique_lock lock(mutex_);
    requests_.push_back(request);
    ChatServerReply answer{500, R"({"error":"no reply queued"})", false};
    if (!replies_.empty()) {
        answer = std::move(replies_.front());
        replies_.pop_front();
    }
    if (answer.hang) stopping_.wait(lock, [this] { return stopped_; });
    return answer;
}

void ChatServer::makeCertificates() {
    const std::string openssl = "/usr/bin/openssl", log = dir_.file("openssl.log");
    const auto f = [this](const char* name) { return dir_.file(name); };
    std::ofstream(f("server.ext")) << "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n";
    const std::vector<std::vector<std::string>> steps = {
        {openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         f("root.key"), "-out", f("root.pem"), "-days", "2", "-subj", "/CN=Gridscope test root"},
        {openssl, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         f("server.key"), "-out", f("server.csr"), "-subj", "/CN=127.0.0.1"},
        {openssl, "x509", "-req", "-in", f("server.csr"), "-CA", f("root.pem"), "-CAkey", f("root.key"),
         "-CAcreateserial", "-out", f("server.pem"), "-days", "2", "-extfile", f("server.ext")},
    };
    for (const auto& step : steps)
        if (!RunChild(step, log)) throw std::runtime_error("ChatServer: openssl failed:\n" + ReadWholeFile(log));
}

std::string ChatAnswerJson(const std::string& id, const std::string& content) {
    nlohmann::ordered_json answer;
    answer["id"] = id;
    answer["object"] = "chat.completion";
    answer["created"] = 1700000000;
    answer["model"] = "test-model";
    answer["choices"] = nlohmann::ordered_json::array(
        {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}, {"finish_reason", "stop"}}});
    answer["usage"] = {{"prompt_tokens", 5}, {"completion_tokens", 7}, {"total_tokens", 12}};
    return answer.dump();
}

}  // namespace gs::test

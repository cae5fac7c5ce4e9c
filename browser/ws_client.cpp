#include "browser/ws_client.h"

#include "browser/ws_inbox.h"
#include "browser/ws_url.h"
#include "base/log.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace gs {

namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = net::ip::tcp;
using Strand = net::strand<net::io_context::executor_type>;

constexpr auto kConnectTimeout = std::chrono::seconds(30);
constexpr auto kCloseTimeout = std::chrono::seconds(5);

[[noreturn]] void Fail(const char* message) { throw std::runtime_error(message); }

// The negative HRESULT form of a system error (FACILITY_WIN32), so that the failure reads like the
// receive failures the rest of the program and its logs know.
std::string ReceiveFailure(const beast::error_code& ec) {
    char text[64];
    std::snprintf(text, sizeof text, "WebSocket receive failed: hr=0x%08X",
                  0x80070000u | (static_cast<unsigned>(ec.value()) & 0xFFFFu));
    return text;
}

// A close frame, a clean end of the TCP stream or our own shutdown end a session normally.
bool IsOrdinaryEnd(const beast::error_code& ec) {
    return ec == websocket::error::closed || ec == net::error::eof || ec == net::error::operation_aborted;
}

bool IsLoopback(const std::string& host) {
    if (host == "localhost") return true;
    beast::error_code ec;
    const auto address = net::ip::make_address(host, ec);
    return !ec && address.is_loopback();
}

// Starts op on the strand and blocks the calling (non-io) thread until its handler ran.
template <class Op>
beast::error_code RunOnStrand(const Strand& strand, Op op) {
    auto done = std::make_shared<std::promise<beast::error_code>>();
    auto result = done->get_future();
    net::post(strand, [&op, done] { op([done](beast::error_code ec, auto&&...) { done->set_value(ec); }); });
    return result.get();
}

using PlainStream = websocket::stream<beast::tcp_stream>;
using TlsStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

template <class Stream>
class BeastConnection final : public WsConnection {
public:
    static constexpr bool kSecure = std::is_same_v<Stream, TlsStream>;

    BeastConnection() : strand_(net::make_strand(ioc_)), sslContext_(ssl::context::tls_client) {
        if constexpr (kSecure) ws_.emplace(strand_, sslContext_);
        else ws_.emplace(strand_);
        ioThread_ = std::thread([this] { ioc_.run(); });
    }
    ~BeastConnection() override { close(); }

    void connect(const WsUrl& url);
    void send(const std::string& text) override;
    std::string recv() override { return inbox_.pop(std::nullopt).value_or(std::string()); }
    std::optional<std::string> recvFor(int timeoutMs) override {
        return inbox_.pop(std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs));
    }
    void shutdown() override;
    void close() override;

private:
    void connectTcp(const WsUrl& url);
    void handshakeTls(const std::string& host);
    void readNext();
    void startClose();

    net::io_context ioc_;
    net::executor_work_guard<net::io_context::executor_type> work_ = net::make_work_guard(ioc_);
    Strand strand_;
    ssl::context sslContext_;
    std::optional<Stream> ws_;
    beast::flat_buffer buffer_;
    WsInbox inbox_;
    std::thread ioThread_;
    std::mutex writeMutex_;  // one write at a time, whichever thread sends
    std::atomic<bool> connected_{false};
    bool closed_ = false;   // under writeMutex_
    bool closing_ = false;  // on the strand only
};

template <class Stream>
void BeastConnection<Stream>::connectTcp(const WsUrl& url) {
    tcp::resolver resolver(strand_);
    tcp::resolver::results_type endpoints;
    auto ec = RunOnStrand(strand_, [&](auto handler) {
        resolver.async_resolve(url.host, std::to_string(url.port),
                               [&endpoints, handler](beast::error_code e, tcp::resolver::results_type r) mutable {
                                   endpoints = std::move(r);
                                   handler(e);
                               });
    });
    if (ec) Fail("WinHttpConnect failed");
    ec = RunOnStrand(strand_, [&](auto handler) {
        auto& tcpStream = beast::get_lowest_layer(*ws_);
        tcpStream.expires_after(kConnectTimeout);
        tcpStream.async_connect(endpoints, std::move(handler));
    });
    if (ec) Fail("WinHttpConnect failed");
    // Requests go out in bursts (a page's load-end work is several small frames back to back):
    // with Nagle's algorithm the second frame would wait for the peer's delayed acknowledgement.
    beast::get_lowest_layer(*ws_).socket().set_option(tcp::no_delay(true), ec);
    if (ec) LogLine("WS_Connect: TCP_NODELAY not set: " + ec.message());
}

template <class Stream>
void BeastConnection<Stream>::handshakeTls(const std::string& host) {
    if constexpr (kSecure) {
        auto& tls = ws_->next_layer();
        // A DevTools endpoint on this machine has no certificate a root would vouch for; any other host must.
        if (!IsLoopback(host)) {
            sslContext_.set_default_verify_paths();
            tls.set_verify_mode(ssl::verify_peer);
            tls.set_verify_callback(ssl::host_name_verification(host));
        }
        SSL_set_tlsext_host_name(tls.native_handle(), host.c_str());
        auto ec = RunOnStrand(strand_, [&](auto handler) { tls.async_handshake(ssl::stream_base::client, handler); });
        if (ec) Fail("WebSocket HTTP handshake failed");
    }
}

template <class Stream>
void BeastConnection<Stream>::connect(const WsUrl& url) {
    connectTcp(url);
    handshakeTls(url.host);
    beast::get_lowest_layer(*ws_).expires_never();  // the websocket layer keeps its own time-outs
    ws_->set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
    ws_->set_option(websocket::stream_base::decorator(
        [](websocket::request_type& req) { req.set(beast::http::field::user_agent, "CdpClient/1.0"); }));
    // Chromium silently drops fragmented incoming messages: every message goes out as one frame.
    ws_->auto_fragment(false);
    // A page's whole HTML arrives as one message of tens of MB.
    ws_->read_message_max(0);
    ws_->text(true);
    // The DevTools server accepts only an IP address or localhost as Host.
    const std::string hostHeader = url.host + ":" + std::to_string(url.port);
    auto ec = RunOnStrand(strand_, [&](auto handler) { ws_->async_handshake(hostHeader, url.path, handler); });
    if (ec) {
        const beast::error_code websocketFailure = websocket::error::closed;  // names the category only
        const bool refused = ec.category() == websocketFailure.category();
        Fail(refused ? "WebSocket upgrade failed" : "WebSocket HTTP handshake failed");
    }
    connected_ = true;
    net::post(strand_, [this] { readNext(); });
}

template <class Stream>
void BeastConnection<Stream>::readNext() {
    ws_->async_read(buffer_, [this](beast::error_code ec, std::size_t) {
        if (ec) {
            inbox_.finish(IsOrdinaryEnd(ec) ? std::string() : ReceiveFailure(ec));
            return;
        }
        inbox_.push(beast::buffers_to_string(buffer_.data()));
        buffer_.consume(buffer_.size());
        readNext();
    });
}

template <class Stream>
void BeastConnection<Stream>::send(const std::string& text) {
    std::lock_guard lock(writeMutex_);
    if (closed_ || !connected_) Fail("WinHttpWebSocketSend failed");
    auto ec = RunOnStrand(strand_, [&](auto handler) { ws_->async_write(net::buffer(text), handler); });
    if (ec) Fail("WinHttpWebSocketSend failed");
}

// Strand only. The close handshake runs beside the pending read, which then ends with "closed".
template <class Stream>
void BeastConnection<Stream>::startClose() {
    if (closing_ || inbox_.ended()) return;
    closing_ = true;
    ws_->async_close(websocket::close_code::normal, [](beast::error_code) {});
}

template <class Stream>
void BeastConnection<Stream>::shutdown() {
    inbox_.shutdown();
    if (connected_) net::post(strand_, [this] { startClose(); });
}

template <class Stream>
void BeastConnection<Stream>::close() {
    std::lock_guard lock(writeMutex_);
    if (closed_) return;
    closed_ = true;
    inbox_.shutdown();
    if (connected_) {
        net::post(strand_, [this] { startClose(); });
        inbox_.waitEnded(kCloseTimeout);  // a peer that never answers the close is cut off afterwards
    }
    ioc_.stop();
    ioThread_.join();
}

template <class Stream>
std::unique_ptr<WsConnection> Connect(const WsUrl& url) {
    auto connection = std::make_unique<BeastConnection<Stream>>();
    connection->connect(url);
    return connection;
}

}  // namespace

std::unique_ptr<WsConnection> WS_Connect(const std::string& url) {
    const WsUrl parsed = ParseWsUrl(url);
    if (!parsed.ok) Fail("WS URL parse error");
    return parsed.secure ? Connect<TlsStream>(parsed) : Connect<PlainStream>(parsed);
}

}  // namespace gs

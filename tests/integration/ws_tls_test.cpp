// wss:// against a TLS WebSocket peer on loopback with a self-signed certificate (the test's own,
// valid for a century): a local endpoint needs no certificate a root would vouch for.

#include "browser/ws_client.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <gtest/gtest.h>

#include <thread>

namespace gs {
namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = net::ip::tcp;

constexpr const char* kCertificate = R"(-----BEGIN CERTIFICATE-----
MIIBgDCCASWgAwIBAgIUI7T2+S4aIFIfoW7UnoEtTA8rXTgwCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxNTA3NDIyMloYDzIxMjYxMTIx
MDc0MjIyWjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAARZtBK52HHvKdpTMPoBUO/u7CERoiiOWT/YNoTdLnfKwlw+FZF1+cbM
Q54hPguDyqbYMessGng/6mnQEi5XjZUAo1MwUTAdBgNVHQ4EFgQU6ph2z0gSuWTG
XOsAtyi7VUyRIaMwHwYDVR0jBBgwFoAU6ph2z0gSuWTGXOsAtyi7VUyRIaMwDwYD
VR0TAQH/BAUwAwEB/zAKBggqhkjOPQQDAgNJADBGAiEAjZwVinQbkrC1VtTeWEZi
NYOPDbCgY40TTXt2LJ8mWxUCIQDxHIMjuyz7ITcDWLFfLxDO2yqWhF+Dwi8dK+tW
CUx0lw==
-----END CERTIFICATE-----
)";

constexpr const char* kPrivateKey = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgI88B2/mGphDc1Yfa
qVO6YhiRxy+3o5siLbTT/9W10VihRANCAARZtBK52HHvKdpTMPoBUO/u7CERoiiO
WT/YNoTdLnfKwlw+FZF1+cbMQ54hPguDyqbYMessGng/6mnQEi5XjZUA
-----END PRIVATE KEY-----
)";

TEST(WsTls, EchoesOverWssOnLoopback) {
    ssl::context context(ssl::context::tls_server);
    context.use_certificate_chain(net::buffer(std::string(kCertificate)));
    context.use_private_key(net::buffer(std::string(kPrivateKey)), ssl::context::pem);
    net::io_context ioc;
    tcp::acceptor acceptor(ioc, {net::ip::make_address("127.0.0.1"), 0});
    std::thread peer([&] {
        try {
            websocket::stream<beast::ssl_stream<tcp::socket>> ws(acceptor.accept(), context);
            ws.next_layer().handshake(ssl::stream_base::server);
            ws.accept();
            beast::flat_buffer buffer;
            ws.read(buffer);
            ws.text(true);
            ws.write(buffer.data());
            ws.read(buffer);  // until the client's close
        } catch (const std::exception&) {
        }
    });
    const std::string url = "WSS://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + "/devtools/x";
    auto socket = WS_Connect(url);
    socket->send("{\"id\":1,\"text\":\"暗号\"}");
    EXPECT_EQ(socket->recv(), "{\"id\":1,\"text\":\"暗号\"}");
    WS_Close(socket);
    peer.join();
}

}  // namespace
}  // namespace gs

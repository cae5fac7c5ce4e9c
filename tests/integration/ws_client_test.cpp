// The WebSocket client against a scripted peer on loopback: a Beast server in this test that
// plays one connection by a script (fragments, close frames, resets, bursts).

#include "base/host.h"
#include "base/log.h"
#include "browser/reader_thread.h"
#include "cdp/session.h"
#include "browser/ws_client.h"
#include "tests/support/free_port.h"
#include "tests/support/page_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <gmock/gmock.h>
#include "tests/fakes/fake_host.h"
#include "tests/support/failure_of.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace gs {
namespace {

using test::FailureOf;

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = net::ip::tcp;
using PeerStream = websocket::stream<tcp::socket>;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::MatchesRegex;

// Accepts one WebSocket connection on 127.0.0.1 and runs script on it in its own thread.
class ScriptedPeer {
public:
    explicit ScriptedPeer(std::function<void(PeerStream&)> script) : acceptor_(ioc_, {net::ip::make_address("127.0.0.1"), 0}) {
        thread_ = std::thread([this, script = std::move(script)] {
            try {
                PeerStream ws(acceptor_.accept());
                ws.auto_fragment(false);
                ws.accept();
                script(ws);
            } catch (const std::exception&) {
                // the client hung up first: nothing left to play
            }
        });
    }
    ~ScriptedPeer() { thread_.join(); }
    std::string url() const { return "ws://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/devtools/browser/t"; }

private:
    net::io_context ioc_;
    tcp::acceptor acceptor_;
    std::thread thread_;
};

std::string ReadText(PeerStream& ws) {
    beast::flat_buffer buffer;
    ws.read(buffer);
    return beast::buffers_to_string(buffer.data());
}

// Reads until the client's close frame arrived (the stream answers it).
void AwaitClose(PeerStream& ws) {
    beast::flat_buffer buffer;
    beast::error_code ec;
    while (!ec) ws.read(buffer, ec);
}

void Reset(PeerStream& ws) {
    auto& socket = ws.next_layer();
    socket.set_option(net::socket_base::linger(true, 0));  // close with RST instead of FIN
    socket.close();
}

// A one-shot signal between the test and the peer's script.
class Gate {
public:
    void open() { promise_.set_value(); }
    void wait() { future_.wait(); }

private:
    std::promise<void> promise_;
    std::shared_future<void> future_ = promise_.get_future().share();
};

TEST(WsClient, AssemblesFragmentsAndSendsUtf8AsOneMessage) {
    const std::string big(20000, 'f');
    std::string received;
    {
        ScriptedPeer peer([&](PeerStream& ws) {
            received = ReadText(ws);
            ws.text(true);
            ws.write_some(false, net::buffer(big.data(), 8192));
            ws.write_some(false, net::buffer(big.data() + 8192, 8192));
            ws.write_some(true, net::buffer(big.data() + 16384, 3616));
            AwaitClose(ws);
        });
        auto socket = WS_Connect(peer.url());
        WS_Send(socket.get(), "{\"text\":\"日本語テキスト\"}");
        EXPECT_EQ(WS_Recv(socket.get()), big);
        WS_Close(socket);
        EXPECT_EQ(socket, nullptr);
    }
    EXPECT_EQ(received, "{\"text\":\"日本語テキスト\"}");
}

// Chromium mishandles fragmented incoming messages: a 3 MB request must go out as one text frame.
TEST(WsClient, SendsALargeMessageAsOneFrame) {
    const std::string message(3 * 1024 * 1024, 'm');
    std::vector<unsigned char> header(10);
    {
        ScriptedPeer peer([&](PeerStream& ws) {
            net::read(ws.next_layer(), net::buffer(header));  // the raw frame header, not Beast's view
            std::vector<char> rest(4 + message.size());  // mask key and payload of a single frame
            net::read(ws.next_layer(), net::buffer(rest));
            ws.close(websocket::close_code::normal);
        });
        auto socket = WS_Connect(peer.url());
        socket->send(message);
    }
    EXPECT_EQ(header[0], 0x81);  // FIN and text
    EXPECT_EQ(header[1], 0x80 | 127);  // masked, 64-bit length follows
    std::uint64_t length = 0;
    for (int i = 2; i < 10; ++i) length = (length << 8) | header[i];
    EXPECT_EQ(length, message.size());
}

TEST(WsClient, CloseFrameEndsReceivingAndSending) {
    ScriptedPeer peer([](PeerStream& ws) { ws.close(websocket::close_code::normal); });
    auto socket = WS_Connect(peer.url());
    EXPECT_EQ(socket->recv(), "");
    EXPECT_EQ(socket->recv(), "");
    EXPECT_EQ(FailureOf([&] { socket->send("{}"); }), "WinHttpWebSocketSend failed");
}

TEST(WsClient, TcpResetIsAReceiveFailure) {
    ScriptedPeer peer([](PeerStream& ws) {
        ws.write(net::buffer(std::string("before")));
        ReadText(ws);
        Reset(ws);
    });
    auto socket = WS_Connect(peer.url());
    EXPECT_EQ(socket->recv(), "before");
    socket->send("reset now");
    EXPECT_THAT(FailureOf([&] { socket->recv(); }), MatchesRegex("WebSocket receive failed: hr=0x8[0-9A-F]{7}"));
}

TEST(WsClient, RecvForTimesOutWithoutLosingLaterMessages) {
    constexpr int kCount = 200;
    Gate go;
    ScriptedPeer peer([&](PeerStream& ws) {
        go.wait();
        for (int i = 0; i < kCount; ++i) {
            ws.write(net::buffer(std::to_string(i)));
            if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(700));
        }
        AwaitClose(ws);
    });
    auto socket = WS_Connect(peer.url());
    EXPECT_EQ(socket->recvFor(50), std::nullopt);
    go.open();
    // Time-outs of 1 ms keep expiring while messages arrive: none may fall between them.
    std::vector<std::string> got;
    int timeouts = 0;
    while (got.size() < kCount && timeouts < 100000) {
        if (auto message = socket->recvFor(1)) got.push_back(*message);
        else ++timeouts;
    }
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kCount));
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(got[i], std::to_string(i));
}

TEST(WsClient, ShutdownEndsABlockedReceive) {
    ScriptedPeer peer(AwaitClose);
    auto socket = WS_Connect(peer.url());
    auto blocked = std::async(std::launch::async, [&] { return socket->recv(); });
    EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    socket->shutdown();
    ASSERT_EQ(blocked.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(blocked.get(), "");
}

TEST(WsClient, ConnectFailuresNameTheirStage) {
    test::PageServer http;  // answers the upgrade request with 404
    net::io_context ioc;
    tcp::acceptor silent(ioc, {net::ip::make_address("127.0.0.1"), 0});
    std::thread dropper([&] { silent.accept().close(); });  // accepts, then closes without a word
    const std::string dropperUrl = "ws://127.0.0.1:" + std::to_string(silent.local_endpoint().port()) + "/";

    EXPECT_EQ(FailureOf([] { WS_Connect("ws:///devtools"); }), "WS URL parse error");
    EXPECT_EQ(FailureOf([] { WS_Connect("ws://127.0.0.1:" + std::to_string(test::FreePort()) + "/"); }),
              "WinHttpConnect failed");
    EXPECT_EQ(FailureOf([] { WS_Connect("ws://no-such-host.invalid/"); }), "WinHttpConnect failed");
    EXPECT_EQ(FailureOf([&] { WS_Connect(http.url("/devtools/browser/x").replace(0, 4, "ws")); }),
              "WebSocket upgrade failed");
    EXPECT_EQ(FailureOf([&] { WS_Connect(dropperUrl); }), "WebSocket HTTP handshake failed");
    dropper.join();
}

TEST(WsClient, MissingSocketFailsLikeAClosedOne) {
    std::unique_ptr<WsConnection> none;
    EXPECT_EQ(FailureOf([&] { WS_Send(none.get(), "{}"); }), "WinHttpWebSocketSend failed");
    EXPECT_EQ(WS_Recv(none.get()), "");
    WS_Close(none);
}

// The main window as the reader thread sees it: posted messages and status lines, in order.
class RecordingHost : public test::FakeHost {
public:
    struct Posted {
        int message;
        int wparam;
        std::string text;
    };
    void postMessage(int message, int wparam, std::string text) override {
        std::lock_guard lock(mutex_);
        posted_.push_back({message, wparam, std::move(text)});
    }
    void setStatusText(const std::string& text) override {
        {
            std::lock_guard lock(mutex_);
            lines_.push_back(text);
        }
        changed_.notify_all();
    }
    // The reader's own end, before the session's close could cut it short.
    bool waitForLine(const std::string& line) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
            return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
        });
    }
    std::vector<Posted> posted() const {
        std::lock_guard lock(mutex_);
        return posted_;
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Posted> posted_;
    std::vector<std::string> lines_;
};

class ReaderThreadTest : public testing::Test {
protected:
    void SetUp() override { SetLogHost(&host_); }
    void TearDown() override {
        session_.close();
        SetLogHost(nullptr);
    }
    // The session owns the socket and its reader.
    void StartReader(std::unique_ptr<WsConnection> socket) {
        session_.adopt(std::move(socket), "ws://peer");
        session_.startReader();
    }
    RecordingHost host_;
    CdpSession session_{host_};
};

TEST_F(ReaderThreadTest, PostsABurstInOrderAndEndsQuietlyOnClose) {
    ScriptedPeer peer([](PeerStream& ws) {
        for (int i = 0; i < 100; ++i) ws.write(net::buffer("{\"seq\":" + std::to_string(i) + "}"));
        ws.close(websocket::close_code::normal);
    });
    StartReader(WS_Connect(peer.url()));
    ASSERT_TRUE(host_.waitForLine("TCDPReaderThread Execute: end"));
    session_.close();
    const auto posted = host_.posted();
    ASSERT_EQ(posted.size(), 101u);
    // A clean close is no failure: the last message only says that the connection ended.
    EXPECT_EQ(posted.back().message, WM_CDPMSG);
    EXPECT_EQ(posted.back().wparam, kCdpConnectionEnded);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(posted[i].message, WM_CDPMSG);
        EXPECT_EQ(posted[i].wparam, 0);
        EXPECT_EQ(posted[i].text, "{\"seq\":" + std::to_string(i) + "}");
    }
}

TEST_F(ReaderThreadTest, LogsEachStepAndCountsUtf16Characters) {
    ScriptedPeer peer([](PeerStream& ws) {
        ws.write(net::buffer(std::string("日本𝄞")));
        ws.close(websocket::close_code::normal);
    });
    StartReader(WS_Connect(peer.url()));
    ASSERT_TRUE(host_.waitForLine("TCDPReaderThread Execute: end"));
    session_.close();
    auto lines = host_.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.front(), MatchesRegex("TCDPReaderThread (ctor: hwnd=[0-9A-F]{8}|Execute: start)"));
    std::erase_if(lines, [](const std::string& l) { return l.rfind("TCDPReaderThread ctor: hwnd=", 0) == 0; });
    EXPECT_THAT(lines, ElementsAre("TCDPReaderThread Execute: start", "TCDPReaderThread WS_Recv returned, len=4",
                                   "TCDPReaderThread: PostMessage(WM_CDPMSG)", "TCDPReaderThread WS_Recv returned, len=0",
                                   "TCDPReaderThread: empty msg \u2192 break", "TCDPReaderThread Execute: end"));
    ASSERT_EQ(host_.posted().size(), 2u);  // the message, then the end of the connection
    EXPECT_EQ(host_.posted().back().wparam, kCdpConnectionEnded);
}

TEST_F(ReaderThreadTest, ReceiveFailurePostsOneErrorMessage) {
    ScriptedPeer peer([](PeerStream& ws) {
        ReadText(ws);
        Reset(ws);
    });
    StartReader(WS_Connect(peer.url()));
    session_.SendCdp("reset now");
    ASSERT_TRUE(host_.waitForLine("TCDPReaderThread Execute: end"));
    session_.close();
    const auto posted = host_.posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, WM_CDPMSG);
    EXPECT_EQ(posted[0].wparam, 1);
    EXPECT_THAT(host_.lines(), testing::Contains("TCDPReaderThread: exception \u2192 notify error"));
}

TEST_F(ReaderThreadTest, StopEndsABlockedReaderAndASecondStopDoesNothing) {
    ScriptedPeer peer(AwaitClose);
    StartReader(WS_Connect(peer.url()));
    session_.startReader();  // a reader exists: nothing happens
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    session_.close();
    session_.close();
    const auto lines = host_.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "TCDPReaderThread Execute: start"), 1);
    EXPECT_EQ(lines.back(), "TCDPReaderThread Execute: end");
    EXPECT_TRUE(host_.posted().empty());
}

}  // namespace
}  // namespace gs

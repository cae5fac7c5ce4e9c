#include "cdp/cdp_state.h"
#include "cdp/pending_responses.h"
#include "tests/fakes/fake_host.h"
#include "tests/fakes/fake_platform.h"

#include <gtest/gtest.h>

namespace gs {
namespace {

class PendingResponsesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetCdpState();
        auto socket = std::make_unique<test::FakeSocket>();
        sock = socket.get();
        CdpSocket = std::move(socket);
        host.onMessage = [](int, int, std::string text) { HandleCDPResponse(text); };
    }
    void TearDown() override { ResetCdpState(); }
    test::FakeHost host;
    test::FakeSocket* sock = nullptr;
};

TEST_F(PendingResponsesTest, ReturnsWholeResponseAndForgetsTheEntry) {
    const std::string reply = R"({"id":7,"result":{"x":"日本"}})";
    sock->onSend = [&](const std::string&) { host.postMessage(WM_CDPMSG, 0, reply); };
    EXPECT_EQ(WaitCdpResponse(host, R"({"id":7})", 7, 1000), reply);
    EXPECT_TRUE(g_pendingResponses.empty());
}

TEST_F(PendingResponsesTest, StringIdsAreFiledUnderTheirNumber) {
    sock->onSend = [&](const std::string&) { host.postMessage(WM_CDPMSG, 0, R"({"id":"12","result":{}})"); };
    EXPECT_EQ(WaitCdpResponse(host, "{}", 12, 1000), R"({"id":"12","result":{}})");
}

TEST_F(PendingResponsesTest, TimesOutWithoutAnswerAndAtOnceForZero) {
    EXPECT_EQ(WaitCdpResponse(host, "{}", 5, 3000), R"({"error":"timeout"})");
    EXPECT_GE(host.now, 3000u);
    const auto before = host.now;
    host.postMessage(WM_CDPMSG, 0, R"({"id":6})");
    EXPECT_EQ(WaitCdpResponse(host, "{}", 6, 0), R"({"error":"timeout"})");
    EXPECT_EQ(host.now, before);
    EXPECT_EQ(sock->sent.size(), 2u);  // the request still went out
    EXPECT_TRUE(g_pendingResponses.empty());
}

TEST_F(PendingResponsesTest, NestedWaitsGetTheirOwnAnswersInAnyOrder) {
    std::string inner;
    int sends = 0;
    sock->onSend = [&](const std::string&) {
        if (++sends == 2) {  // the inner request: answer the outer first, then the inner
            host.postMessage(WM_CDPMSG, 0, R"({"id":7,"result":"outer"})");
            host.postMessage(WM_CDPMSG, 0, R"({"id":8,"result":"inner"})");
        }
    };
    host.onMessage = [&](int message, int, std::string text) {
        if (message == WM_APP_ADVANCE) inner = WaitCdpResponse(host, "{}", 8, 1000);
        else HandleCDPResponse(text);
    };
    host.postMessage(WM_APP_ADVANCE);
    EXPECT_EQ(WaitCdpResponse(host, "{}", 7, 1000), R"({"id":7,"result":"outer"})");
    EXPECT_EQ(inner, R"({"id":8,"result":"inner"})");
}

TEST_F(PendingResponsesTest, SendFailureRemovesTheEntryAndPassesThrough) {
    sock->failSend = true;
    EXPECT_THROW(WaitCdpResponse(host, "{}", 9, 1000), std::runtime_error);
    EXPECT_TRUE(g_pendingResponses.empty());
}

TEST_F(PendingResponsesTest, UnknownIdsAndBadMessagesChangeNothing) {
    for (const char* m : {R"({"id":99})", "not json", "[1]", R"({"id":-1})", R"({"id":"x"})"}) HandleCDPResponse(m);
    EXPECT_TRUE(g_pendingResponses.empty());
}

}  // namespace
}  // namespace gs

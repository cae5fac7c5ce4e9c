/*
 * Checks how CdpSession matches replies to waiting requests, using a fake socket and a fake host
 * whose queue and clock act as the window message loop. Each test scripts the socket's onSend to
 * post messages into the host queue. A wait drains that queue, and onMessage hands each message to
 * ProcessCDPMessage, which files it by id. pendingCount shows that the waits here remove their
 * entry whether they are answered, time out or fail.
 */
#include "cdp/session.h"
#include "tests/fakes/fake_host.h"
#include "tests/fakes/fake_platform.h"

#include <gtest/gtest.h>

namespace gs {
namespace {

class PendingResponsesTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto socket = std::make_unique<test::FakeSocket>();
        sock = socket.get();
        session.adopt(std::move(socket), "ws://x");
        host.onMessage = [this](int, int, std::string text) { session.ProcessCDPMessage(std::move(text)); };
    }
    // Keeps the free-function call shape used by the tests. The Host argument is ignored, and the
    // wait runs on the fixture's session.
    std::string WaitCdpResponse(Host&, const std::string& request, int id, int timeoutMs) {
        return session.WaitCdpResponse(request, id, timeoutMs);
    }
    test::FakeHost host;
    CdpSession session{host};
    test::FakeSocket* sock = nullptr;
};

TEST_F(PendingResponsesTest, ReturnsWholeResponseAndForgetsTheEntry) {
    const std::string reply = R"({"id":7,"result":{"x":"日本"}})";
    sock->onSend = [&](const std::string&) { host.postMessage(WM_CDPMSG, 0, reply); };
    EXPECT_EQ(WaitCdpResponse(host, R"({"id":7})", 7, 1000), reply);
    EXPECT_TRUE(session.pendingCount() == 0);
}

TEST_F(PendingResponsesTest, StringIdsAreFiledUnderTheirNumber) {
    // The string id "12" is filed under the number 12, and the reply comes back as its original
    // text.
    sock->onSend = [&](const std::string&) { host.postMessage(WM_CDPMSG, 0, R"({"id":"12","result":{}})"); };
    EXPECT_EQ(WaitCdpResponse(host, "{}", 12, 1000), R"({"id":"12","result":{}})");
}

TEST_F(PendingResponsesTest, TimesOutWithoutAnswerAndAtOnceForZero) {
    // With no reply, the wait times out once the fake clock has moved at least 3000 ms.
    EXPECT_EQ(WaitCdpResponse(host, "{}", 5, 3000), R"({"error":"timeout"})");
    EXPECT_GE(host.now, 3000u);
    const auto before = host.now;
    // A reply queued before a zero-timeout wait is not taken. The wait returns without moving the
    // clock.
    host.postMessage(WM_CDPMSG, 0, R"({"id":6})");
    EXPECT_EQ(WaitCdpResponse(host, "{}", 6, 0), R"({"error":"timeout"})");
    EXPECT_EQ(host.now, before);
    EXPECT_EQ(sock->sent.size(), 2u);  // the request still went out
    EXPECT_TRUE(session.pendingCount() == 0);
}

TEST_F(PendingResponsesTest, NestedWaitsGetTheirOwnAnswersInAnyOrder) {
    std::string inner;
    int sends = 0;
    sock->onSend = [&](const std::string&) {
        // The outer wait for 7 handles WM_APP_ADVANCE, which starts the inner wait for 8. Reply 7
        // arrives during the inner wait and must be kept for the outer wait.
        if (++sends == 2) {  // the inner request: answer the outer first, then the inner
            host.postMessage(WM_CDPMSG, 0, R"({"id":7,"result":"outer"})");
            host.postMessage(WM_CDPMSG, 0, R"({"id":8,"result":"inner"})");
        }
    };
    host.onMessage = [&](int message, int, std::string text) {
        if (message == WM_APP_ADVANCE) inner = WaitCdpResponse(host, "{}", 8, 1000);
        else session.ProcessCDPMessage(std::move(text));
    };
    host.postMessage(WM_APP_ADVANCE);
    EXPECT_EQ(WaitCdpResponse(host, "{}", 7, 1000), R"({"id":7,"result":"outer"})");
    EXPECT_EQ(inner, R"({"id":8,"result":"inner"})");
}

TEST_F(PendingResponsesTest, SendFailureRemovesTheEntryAndPassesThrough) {
    // The send error passes out of the wait, and the entry made for id 9 is removed.
    sock->failSend = true;
    EXPECT_THROW(WaitCdpResponse(host, "{}", 9, 1000), std::runtime_error);
    EXPECT_TRUE(session.pendingCount() == 0);
}

TEST_F(PendingResponsesTest, UnknownIdsAndBadMessagesLeaveAWaitForItsOwnReply) {
    sock->onSend = [&](const std::string&) {
        // None of these is a reply to 5: an unknown id, non-JSON, a non-object, a negative id, a
        // non-numeric string, a fraction, a mixed string, and an id inside an event's params. The
        // last, 4294967301, is 2^32 + 5 and must not wrap around to 5.
        for (const char* m : {R"({"id":99})", "not json", "[1]", R"({"id":-1})", R"({"id":"x"})", R"({"id":5.5})",
                              R"({"id":"5x"})", R"({"method":"E","params":{"id":5}})", R"({"id":4294967301})"})
            host.postMessage(WM_CDPMSG, 0, m);
        host.postMessage(WM_CDPMSG, 0, R"({"id":5,"result":"mine"})");
    };
    EXPECT_EQ(WaitCdpResponse(host, "{}", 5, 1000), R"({"id":5,"result":"mine"})");
    // The clock does not move, because the reply was already queued when the wait began.
    EXPECT_EQ(host.now, 0u);
    EXPECT_TRUE(session.pendingCount() == 0);
}

TEST_F(PendingResponsesTest, AnEndedConnectionEndsEveryWaitAtOnce) {
    sock->onSend = [&](const std::string&) { host.postMessage(WM_APP_ADVANCE); };
    // Ending the connection ends the 30000 ms wait with a timeout at once, and the clock stays at
    // 0.
    host.onMessage = [&](int, int, std::string) { session.markEnded(); };
    EXPECT_EQ(WaitCdpResponse(host, "{}", 5, 30000), R"({"error":"timeout"})");
    EXPECT_EQ(host.now, 0u);
}

TEST_F(PendingResponsesTest, AwaitAllSendsBackToBackAndTakesRepliesInAnyOrder) {
    sock->onSend = [&](const std::string& text) {
        if (text == "c") {
            host.postMessage(WM_CDPMSG, 0, R"({"id":3,"result":"c"})");
            host.postMessage(WM_CDPMSG, 0, R"({"id":1,"result":"a"})");
        }
    };
    // All three requests are sent before any wait. Replies 3 and 1 arrive in reverse order and 2
    // never comes, so its slot is empty. A clock of 500 rather than 1500 shows that the three
    // timeouts run together.
    const auto replies = session.AwaitAll({{"a", 1, 500}, {"b", 2, 500}, {"c", 3, 500}});
    EXPECT_EQ(sock->sent, (std::vector<std::string>{"a", "b", "c"}));
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0]->response, R"({"id":1,"result":"a"})");
    EXPECT_FALSE(replies[1]);
    EXPECT_EQ(replies[2]->response, R"({"id":3,"result":"c"})");
    EXPECT_EQ(host.now, 500u);
    EXPECT_TRUE(session.pendingCount() == 0);
}

}  // namespace
}  // namespace gs

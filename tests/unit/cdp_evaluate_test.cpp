// Script evaluation in the page: request texts, typed results, failures, and the page snapshot.

#include "tests/unit/form_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <utility>

namespace gs {
namespace {

using nlohmann::json;

// Each test starts with a socket and session "S", so every evaluation has somewhere to send.
class CdpEvaluateTest : public test::FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        sock = &UseSocket();
        form->session.StrGSession1 = "S";
    }
    // The browser answers every evaluation with {"id":<its id>, + answer(expression) without its "{".
    void AnswerWith(std::function<std::string(const std::string& expression)> answer) {
        // Each sent request is parsed, and its expression is passed to answer. An empty body means
        // no reply; otherwise the request's id is spliced in. For id 3001 and {"result":{}}, the
        // posted text is {"id":3001,"result":{}}.
        sock->onSend = [this, answer](const std::string& text) {
            const json request = json::parse(text);
            const std::string body = answer(request["params"]["expression"].get<std::string>());
            // substr(1) drops the body's opening brace, and dump() keeps the id a JSON number.
            if (!body.empty()) host.postMessage(WM_CDPMSG, 0, "{\"id\":" + request["id"].dump() + "," + body.substr(1));
        };
    }
    test::FakeSocket* sock = nullptr;
};

// The request text is checked byte for byte, spacing included. The expression is JSON-escaped, so
// a quote becomes \" and a line feed becomes \n. The second call, which does not wait, still takes
// the next id, 3002.
TEST_F(CdpEvaluateTest, SendsTheRequestTextExactly) {
    AnswerWith([](const std::string&) { return R"({"result":{"result":{"type":"undefined"}}})"; });
    form->session.EvaluateInPage("S", "a(\"x\")\n", true);
    form->session.EvaluateInPage("S", "b", false);
    ASSERT_EQ(sock->sent.size(), 2u);
    EXPECT_EQ(sock->sent[0], "{\"id\":3001, \"sessionId\":\"S\", \"method\":\"Runtime.evaluate\", \"params\":{   "
                             "\"expression\":\"a(\\\"x\\\")\\n\",   \"awaitPromise\":true,   \"returnByValue\":true,   "
                             "\"userGesture\":true }}");
    EXPECT_EQ(sock->sent[1].rfind("{\"id\":3002, ", 0), 0u);
}

// Each reply is tried in both forms. A string gives its value; a number gives its value, as 3.5 or
// 42; a boolean gives true; a null type gives "". Objects, undefined and the miscased "String"
// give "[object]". A mismatched or missing value, a missing result and an error reply all give "".
TEST_F(CdpEvaluateTest, ResultsAreTypedTexts) {
    struct Case {
        const char* reply;
        const char* text;
    } cases[] = {
        {R"({"result":{"result":{"type":"string","value":"日本 \"q\""}}})", "日本 \"q\""},
        {R"({"result":{"result":{"type":"number","value":3.5,"description":"3.5"}}})", "3.5"},
        {R"({"result":{"result":{"type":"number","value":42}}})", "42"},
        {R"({"result":{"result":{"type":"boolean","value":true}}})", "true"},
        {R"({"result":{"result":{"type":"null"}}})", ""},
        {R"({"result":{"result":{"type":"object","subtype":"null","value":null}}})", "[object]"},
        {R"({"result":{"result":{"type":"undefined"}}})", "[object]"},
        {R"({"result":{"result":{"type":"object","value":{"a":1}}}})", "[object]"},
        {R"({"result":{"result":{"type":"String","value":"x"}}})", "[object]"},
        {R"({"result":{"result":{"type":"string","value":5}}})", ""},
        {R"({"result":{"result":{"type":"number"}}})", ""},
        {R"({"result":{}})", ""},
        {R"({"error":{"code":-32000,"message":"Cannot find context"}})", ""},
    };
    for (const auto& c : cases) {
        AnswerWith([&](const std::string&) { return c.reply; });
        for (bool wait : {true, false}) EXPECT_EQ(form->session.EvaluateInPage("S", "x", wait), c.text) << c.reply << wait;
    }
}

// A reply carrying exceptionDetails throws runtime_error with "JS exception: " and the whole
// reply, its spliced id included.
TEST_F(CdpEvaluateTest, AScriptExceptionFailsWithTheWholeReply) {
    AnswerWith([](const std::string&) {
        return R"({"result":{"result":{"type":"object"},"exceptionDetails":{"text":"Uncaught"}}})";
    });
    // The id is incremented before each call, so the expected ids are 3001 and then 3002.
    int id = 3000;
    for (bool wait : {true, false}) {
        ++id;
        try {
            form->session.EvaluateInPage("S", "throw 1", wait);
            ADD_FAILURE() << "no failure, wait=" << wait;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      R"(JS exception: {"id":)" + std::to_string(id) +
                          R"(,"result":{"result":{"type":"object"},"exceptionDetails":{"text":"Uncaught"}}})");
        }
    }
    // Neither failed call may leave a pending entry behind.
    EXPECT_TRUE(form->session.pendingCount() == 0);
}

// With no reply, the non-waiting form returns "" after less than 1000 on the fake clock, while the
// waiting form throws.
TEST_F(CdpEvaluateTest, AMissingReplyEndsEachFormItsOwnWay) {
    AnswerWith([](const std::string&) { return std::string(); });
    EXPECT_EQ(form->session.EvaluateInPage("S", "new Promise(() => {})", false), "");  // a pending promise never holds it
    EXPECT_LT(host.now, 1000u);
    EXPECT_THROW(form->session.EvaluateInPage("S", "x", true), std::runtime_error);  // the waiting form gives up too
    // Once the session is marked ended, a waiting call must throw without advancing the clock.
    form->session.markEnded();
    const auto before = host.now;
    EXPECT_THROW(form->session.EvaluateInPage("S", "x", true), std::runtime_error);
    EXPECT_EQ(host.now, before) << "a wait on a closed connection ends at once";
    EXPECT_TRUE(form->session.pendingCount() == 0);
}

// The load event is posted during the evaluation and, through std::exchange, only once. It must
// stay queued until after the evaluation returns and run only at the next processMessages.
TEST_F(CdpEvaluateTest, RunnerEventsArrivingDuringAnEvaluationRunAfterIt) {
    bool loaded = false;
    AnswerWith([&](const std::string&) {
        if (!std::exchange(loaded, true)) host.postMessage(WM_CDPMSG, 0, R"({"method":"Page.loadEventFired","params":{}})");
        return R"({"result":{"result":{"type":"string","value":"v"}}})";
    });
    EXPECT_EQ(form->session.EvaluateInPage("S", "x", true), "v");
    EXPECT_FALSE(host.logged("OnLoadEventFired"));
    host.processMessages();
    EXPECT_TRUE(host.logged("OnLoadEventFired"));
}

// Without a session id, ExecJS returns before building, sending or logging anything.
TEST_F(CdpEvaluateTest, ExecJSWithoutSessionSendsAndLogsNothing) {
    form->session.StrGSession1.clear();
    form->session.ExecJS("x");
    EXPECT_TRUE(sock->sent.empty());
    EXPECT_TRUE(host.lines().empty());
}

// ExecJS takes its ids from the counter that starts at 101, and it does not await promises. With
// ExecContextId 0, the log shows contextId 7 and then 0, and the request has no contextId; with
// ExecContextId 9, the request ends with "contextId":9.
TEST_F(CdpEvaluateTest, ExecJSTargetsTheBridgeCallsContextOnlyWhenKnown) {
    form->session.mainContextId = 7;
    form->session.ExecJS("a\"b");
    const std::string request =
        R"({  "id":101,  "sessionId":"S",  "method":"Runtime.evaluate",  "params":{"expression":"a\"b","awaitPromise":false}})";
    EXPECT_EQ(sock->sent, std::vector<std::string>{request});
    EXPECT_EQ(host.lines(), (std::vector<std::string>{"ExecJS_g_ExecContextId: 0", "ExecJS_g_mainContextId: 7",
                                                     "ExecJS_contextId: 7", "ExecJS_StrGSession1: S",
                                                     "ExecJS_contextId: 0", "ExecJS: " + request}));
    form->session.ExecContextId = 9;
    form->session.ExecJS("y");
    EXPECT_EQ(sock->sent.back(),
              R"({  "id":102,  "sessionId":"S",  "method":"Runtime.evaluate",  "params":{"expression":"y","awaitPromise":false,"contextId":9}})");
}

// A failed send is logged as an ExecJS error rather than thrown.
TEST_F(CdpEvaluateTest, ExecJSLogsASendFailureInsteadOfThrowing) {
    sock->failSend = true;
    EXPECT_NO_THROW(form->session.ExecJS("x"));
    EXPECT_TRUE(host.logged("ExecJS error: WinHttpWebSocketSend failed"));
}

// The snapshot makes four evaluations, told apart here by their expression text. In the second
// pass, the outerHTML evaluation reports an exception: Url and Title still arrive, but Html and
// Text come back empty, and the error is logged.
TEST_F(CdpEvaluateTest, SnapshotReadsFourFieldsAndKeepsWhatItHadOnFailure) {
    const auto answer = [](const std::string& expression) -> std::string {
        const auto value = [](const char* v) { return std::string(R"({"result":{"result":{"type":"string","value":")") + v + "\"}}}"; };
        if (expression.find("location.href") != std::string::npos) return value("http://x/");
        if (expression.find("document.title") != std::string::npos) return value("T");
        if (expression.find("outerHTML") != std::string::npos) return value("<html></html>");
        // Any expression matching none of the three substrings is treated as the body-text read.
        return value("body");
    };
    AnswerWith(answer);
    TPageSnapshot snap = form->session.CaptureCurrentPageSnapshot();
    EXPECT_EQ(snap.Url, "http://x/");
    EXPECT_EQ(snap.Title, "T");
    EXPECT_EQ(snap.Html, "<html></html>");
    EXPECT_EQ(snap.Text, "body");

    AnswerWith([&](const std::string& expression) -> std::string {
        if (expression.find("outerHTML") != std::string::npos) return R"({"result":{},"exceptionDetails":{}})";
        return answer(expression);
    });
    snap = form->session.CaptureCurrentPageSnapshot();
    EXPECT_EQ(snap.Url, "http://x/");
    EXPECT_EQ(snap.Title, "T");
    EXPECT_EQ(snap.Html, "");
    EXPECT_EQ(snap.Text, "");
    EXPECT_TRUE(host.loggedPrefix("CaptureCurrentPageSnapshot Error: JS exception: "));
}

}  // namespace
}  // namespace gs

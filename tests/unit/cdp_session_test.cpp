// Session set-up against a scripted browser socket: the requests it sends, the targets it picks,
// and how each failure ends it.
#include "cdp/session_init.h"

#include "bridge/bridge_script.h"
#include "tests/unit/form_fixture.h"

#include <gtest/gtest.h>
#include <functional>
#include <nlohmann/json.hpp>

namespace gs {
namespace {

using nlohmann::json;

// Answers set-up requests as a browser would; every request must be valid JSON.
struct ScriptedBrowser {
    // By default, the browser target comes first, so the page T1 must be found after it.
    std::string targets = R"([{"targetId":"B0","type":"browser"},{"targetId":"T1","type":"page"}])";
    std::string targetsAfterCreate;  // what getTargets lists once createTarget was sent
    // Pasted as the attach reply's result, so a test can drop the sessionId.
    std::string attachResult = R"({"sessionId":"SESS"})";
    bool answerGetTargets = true;
    bool closeOnGetTargets = false;

    // From here on, every send on the socket is answered at once by pushing the reply into its
    // incoming queue.
    void attach(test::FakeSocket& sock) {
        socket = &sock;
        sock.onSend = [this](const std::string& text) { answer(text); };
    }
    // Parsing does not throw (allow_exceptions is false), so a bad request fails the assertion
    // instead. getVersion is always answered with id 1 and addBinding with id 202; the other
    // methods get their request's id back.
    void answer(const std::string& text) {
        const json request = json::parse(text, nullptr, false);
        ASSERT_TRUE(request.is_object()) << "not JSON: " << text.substr(0, 200);
        const std::string method = request.value("method", "");
        const std::string id = request["id"].dump();
        methods.push_back(method);
        if (method == "Browser.getVersion") socket->push(R"({"id":1,"result":{"product":"Chrome/1"}})");
        // Closing replaces the reply, so getTargets gets no answer when closeOnGetTargets is set.
        if (method == "Target.getTargets" && closeOnGetTargets) socket->closed = true;
        if (method == "Target.getTargets" && answerGetTargets && !closeOnGetTargets)
            socket->push(R"({"id":)" + id + R"(,"result":{"targetInfos":)" + targets + "}}");
        if (method == "Target.createTarget") {
            socket->push(R"({"id":)" + id + R"(,"result":{"targetId":"NEW"}})");
            // Later getTargets calls list the new page, as if creating it had taken effect.
            if (!targetsAfterCreate.empty()) targets = targetsAfterCreate;
        }
        if (method == "Target.attachToTarget") socket->push(R"({"id":)" + id + R"(,"result":)" + attachResult + "}");
        if (method == "Page.enable" || method == "Runtime.enable" || method == "Page.addScriptToEvaluateOnNewDocument")
            socket->push(R"({"id":)" + id + R"(,"result":{}})");
        if (method == "Runtime.addBinding") socket->push(R"({"id":202,"result":{}})");
    }

    test::FakeSocket* socket = nullptr;
    std::vector<std::string> methods;
};

// AdvancesQueued counts WM_APP_ADVANCE messages still waiting in the fake host's queue.
class CdpSessionTest : public test::FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        sock = platform.socket;
        browser.attach(*sock);
    }
    int AdvancesQueued() const {
        return static_cast<int>(std::count_if(host.queue.begin(), host.queue.end(),
                                              [](const auto& m) { return m.message == WM_APP_ADVANCE; }));
    }

    test::FakeSocket* sock = nullptr;
    ScriptedBrowser browser;
};

// The expected order is getVersion with id 1, then set-up ids 1001 to 1005 for getTargets, attach,
// the two enables and the bridge script, and finally addBinding with id 202, seven requests in
// all.
TEST_F(CdpSessionTest, AttachesToTheListedPageAndSendsTheSetUpRequestsVerbatim) {
    ASSERT_TRUE(form->EnsureSession());
    const std::vector<std::string> expected = {
        R"({"id":1,"method":"Browser.getVersion"})",
        R"({"id":1001,"method":"Target.getTargets"})",
        R"({"id":1002,"method":"Target.attachToTarget","params":{"targetId":"T1","flatten":true}})",
        R"({"id":1003,"sessionId":"SESS","method":"Page.enable"})",
        R"({"id":1004,"sessionId":"SESS","method":"Runtime.enable"})",
    };
    ASSERT_EQ(sock->sent.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(sock->sent.begin(), sock->sent.begin() + 5), expected);
    EXPECT_EQ(sock->sent[6], R"({"id":202,"sessionId":"SESS", "method":"Runtime.addBinding","params":{"name":"nativeHost"}})");

    // The bridge goes out as one valid JSON string with tabs escaped and line feeds as \n.
    const std::string& script = sock->sent[5];
    // The request must start with this prefix, contain no raw tab, CR or LF, and carry the tab
    // escaped; once parsed, the source must equal BridgeScript().
    EXPECT_EQ(script.rfind(R"({"id":1005,"sessionId":"SESS","method":"Page.addScriptToEvaluateOnNewDocument","params":{"source":")", 0), 0u);
    EXPECT_EQ(script.find_first_of("\t\r\n"), std::string::npos);
    EXPECT_NE(script.find("\\t"), std::string::npos);
    const json parsed = json::parse(script);
    EXPECT_EQ(parsed["params"]["source"], BridgeScript());

    EXPECT_TRUE(form->session.ready());
    EXPECT_EQ(form->session.pageTargetId, "T1");
    EXPECT_EQ(form->session.StrGSession1, "SESS");
    EXPECT_EQ(host.memo, (std::vector<std::string>{"CDP WS: " + platform.wsUrl, R"({"id":1,"result":{"product":"Chrome/1"}})"}));
    EXPECT_EQ(AdvancesQueued(), 1);
    EXPECT_TRUE(host.logged("CDP Ready & WM_APP_ADVANCE posted"));
    EXPECT_TRUE(host.loggedPrefix("TCDPReaderThread ctor: hwnd="));  // the reader took over the socket

    // A second call changes nothing.
    host.clearLines();
    // When the session is already ready, EnsureSession returns true without sending, posting or
    // logging anything.
    EXPECT_TRUE(form->EnsureSession());
    EXPECT_EQ(sock->sent.size(), 7u);
    EXPECT_EQ(AdvancesQueued(), 1);
    EXPECT_TRUE(host.lines().empty());
}

TEST_F(CdpSessionTest, TheWindowMessageRunsSetUpToo) {
    host.postMessage(WM_APP_INITCDP);
    // Initialisation runs from the window message too, and the advance it posts is handled in the
    // same pump.
    host.processMessages();  // also runs the posted advance, which finds no steps
    EXPECT_TRUE(form->session.ready());
}

// name becomes the test's suffix; arrange breaks the platform or browser before EnsureSession
// runs, and logged is the line that must then appear.
struct FailureCase {
    const char* name;
    std::function<void(test::FakePlatform&, ScriptedBrowser&)> arrange;
    std::string logged;
};

class CdpSessionFailureTest : public CdpSessionTest, public ::testing::WithParamInterface<FailureCase> {};

// Each failure must return false, log its line, leave the session not ready, post no advance and
// start no reader.
TEST_P(CdpSessionFailureTest, IsLoggedAndEndsSetUpWithFalse) {
    GetParam().arrange(platform, browser);
    EXPECT_FALSE(form->EnsureSession());
    EXPECT_TRUE(host.logged(GetParam().logged));
    EXPECT_FALSE(form->session.ready());
    EXPECT_EQ(AdvancesQueued(), 0);
    EXPECT_FALSE(host.loggedPrefix("TCDPReaderThread"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CdpSessionFailureTest,
    ::testing::Values(
        FailureCase{"launch", [](test::FakePlatform& p, ScriptedBrowser&) { p.launchOk = false; },
                    "Chrome起動に失敗: No such file or directory"},
        FailureCase{"endpoint", [](test::FakePlatform& p, ScriptedBrowser&) { p.endpointOk = false; },
                    "CDP待機タイムアウト（/json/versionに応答なし）"},
        FailureCase{"noSession", [](test::FakePlatform&, ScriptedBrowser& b) { b.attachResult = R"({"error":"x"})"; },
                    "InitCDPOnce Error: sessionId not found"},
        FailureCase{"noPage", [](test::FakePlatform&, ScriptedBrowser& b) { b.answerGetTargets = false; },
                    "InitCDPOnce Error: page target が取得できませんでした"},
        FailureCase{"closed", [](test::FakePlatform&, ScriptedBrowser& b) { b.closeOnGetTargets = true; },
                    "InitCDPOnce Error: CDP connection closed during set-up"},
        FailureCase{"notTargets", [](test::FakePlatform&, ScriptedBrowser& b) { b.targets = "{}"; },
                    "InitCDPOnce Error: getTargets: targetInfos missing"}),
    [](const auto& p) { return std::string(p.param.name); });

// Once the socket closes during getTargets, set-up stops: only two methods were ever sent.
TEST_F(CdpSessionTest, AClosedConnectionEndsSetUpWithoutReadingAgain) {
    browser.closeOnGetTargets = true;
    EXPECT_FALSE(form->EnsureSession());
    EXPECT_EQ(browser.methods, (std::vector<std::string>{"Browser.getVersion", "Target.getTargets"}));
}

// With no page listed, exactly one createTarget for about:blank is sent, and the page it made is
// returned once it shows up in the next listing.
TEST_F(CdpSessionTest, ABrowserWithoutAPageGetsOneCreated) {
    browser.targets = "[]";
    browser.targetsAfterCreate = R"([{"targetId":"NEW","type":"page"}])";
    EXPECT_EQ(FindOrCreatePageTarget(form->session, *sock, 250), "NEW");
    ASSERT_EQ(std::count(browser.methods.begin(), browser.methods.end(), "Target.createTarget"), 1);
    const auto create = std::find_if(sock->sent.begin(), sock->sent.end(),
                                     [](const std::string& s) { return s.find("createTarget") != std::string::npos; });
    EXPECT_NE(create->find(R"(,"method":"Target.createTarget","params":{"url":"about:blank"}})"), std::string::npos);
}

// The listing stays empty, so the page comes from the targetCreated events that follow
// setDiscoverTargets; the worker and the page without a targetId are skipped, and P2 is returned.
TEST_F(CdpSessionTest, DiscoveryTakesTheFirstCreatedPageWithATargetId) {
    browser.targets = "[]";
    sock->onSend = [&](const std::string& text) {
        browser.answer(text);
        if (text.find("setDiscoverTargets") == std::string::npos) return;
        sock->push(R"({"method":"Target.targetCreated","params":{"targetInfo":{"targetId":"W","type":"worker"}}})");
        sock->push(R"({"method":"Target.targetCreated","params":{"targetInfo":{"type":"page"}}})");
        sock->push(R"({"method":"Target.targetCreated","params":{"targetInfo":{"targetId":"P2","type":"page"}}})");
    };
    EXPECT_EQ(FindOrCreatePageTarget(form->session, *sock, 150), "P2");
    EXPECT_NE(sock->sent.back().find(R"(,"method":"Target.setDiscoverTargets","params":{"discover":true}})"),
              std::string::npos);
}

// Only an object entry whose type is exactly "page" and whose targetId is a string counts. The
// bare 1, the "Page" type, the missing or numeric id and the iframe are all skipped; with no
// match, the result is "".
TEST(GetTargets, PicksTheFirstUsablePageTarget) {
    struct Case {
        const char* response;
        const char* target;
    } cases[] = {
        {R"({"id":1,"result":{"targetInfos":[{"type":"page","targetId":"A"},{"type":"page","targetId":"B"}]}})", "A"},
        {R"({"result":{"targetInfos":[1,{"type":"Page","targetId":"X"},{"type":"page"},{"type":"page","targetId":5},)"
         R"({"type":"iframe","targetId":"F"},{"type":"page","targetId":"C"}]}})", "C"},
        {R"({"result":{"targetInfos":[{"type":"browser","targetId":"B"}]}})", ""},
        {R"({"result":{"targetInfos":[]}})", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(getTargets(c.response), c.target) << c.response;
}

// Text that does not parse, and an empty string, give the parse error. A non-object top level, a
// missing result, or a targetInfos that is no array give the missing error.
TEST(GetTargets, MalformedResponsesFailWithTheirTexts) {
    struct Case {
        const char* response;
        const char* error;
    } cases[] = {
        {"{broken", "getTargets: JSON parse error"},
        {"", "getTargets: JSON parse error"},
        {"[]", "getTargets: targetInfos missing"},
        {R"({"id":5,"result":{}})", "getTargets: targetInfos missing"},
        {R"({"result":{"targetInfos":{}}})", "getTargets: targetInfos missing"},
        {R"({"method":"Target.targetCreated","params":{}})", "getTargets: targetInfos missing"},
    };
    for (const auto& c : cases) {
        try {
            getTargets(c.response);
            ADD_FAILURE() << "no failure for " << c.response;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error) << c.response;
        }
    }
}

// The reply is matched by the request's id, 5. Events are skipped even when a nested object holds
// id 5, as is the reply with id 4, and the matching reply's text is returned unchanged.
TEST(SendCdpSync, TakesTheReplyWithItsOwnIdSkippingEventsAndOtherReplies) {
    test::FakeSocket sock;
    sock.onSend = [&](const std::string&) {
        sock.push(R"({"method":"Page.frameStartedLoading","params":{}})");
        sock.push(R"({"method":"Page.frameNavigated","params":{"frame":{"id":"F"},"x":{"id":5}}})");
        sock.push(R"({"id":4,"result":{}})");
        sock.push(R"({"id":5,"result":{"mine":true}})");
    };
    EXPECT_EQ(SendCdpSync(sock, R"({"id":5})", 1000), R"({"id":5,"result":{"mine":true}})");
    // Leftovers are removed so the second call can find only the closed socket.
    sock.incoming.clear();
    // Once the socket reports closed, SendCdpSync throws instead of waiting for a reply.
    sock.onSend = [&](const std::string&) { sock.closed = true; };
    try {
        SendCdpSync(sock, "{}", 1000);
        ADD_FAILURE() << "read on after the connection closed";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "CDP connection closed during set-up");
    }
}

TEST(EscapeScriptSource, GivesAValidJsonStringWithoutCarriageReturns) {
    const std::string script = "a\tb\r\nc\"d\\e\x01/日本\n";
    EXPECT_EQ(EscapeScriptSource(script), "a\\tb\\nc\\\"d\\\\e\\u0001/日本\\n");
    EXPECT_EQ(json::parse("\"" + EscapeScriptSource(script) + "\""), "a\tb\nc\"d\\e\x01/日本\n");
}

// After 101 and 102, 898 more calls reach 1000, so the 901st call returns 1001, the same id
// NextSetupId starts at. The set-up, close and eval counters start separately at 1001, 2001 and
// 3001.
TEST(NextCdpId, StartsAt101AndRunsIntoTheSetUpRangeUnchecked) {
    test::FakeHost host;
    CdpSession session(host);
    EXPECT_EQ(session.NextCdpId(), 101);
    EXPECT_EQ(session.NextCdpId(), 102);
    for (int i = 0; i < 898; ++i) session.NextCdpId();
    EXPECT_EQ(session.NextCdpId(), 1001);
    EXPECT_EQ(session.NextSetupId(), 1001);
    EXPECT_EQ(session.NextCloseId(), 2001);
    EXPECT_EQ(session.NextEvalId(), 3001);
}

}  // namespace
}  // namespace gs

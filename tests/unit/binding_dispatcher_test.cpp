// The program side of the page bridge: what each native method does and the exact reply the page gets.
#include "bridge/binding_dispatcher.h"

#include "bridge/bridge_install.h"
#include "bridge/bridge_script.h"
#include "base/json_text.h"
#include "tests/unit/form_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace gs {
namespace {

using nlohmann::json;

// Each test starts and ends with no global variables, and sock points at the fixture's fake
// socket, whose sent list records every outgoing text.
class BindingDispatcherTest : public test::FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        form->bridge.globalVars.clear();
        sock = &UseSocket();
    }
    void TearDown() override {
        form->bridge.globalVars.clear();
        FormFixture::TearDown();
    }
    // The reply script of the i-th sent request.
    std::string Script(std::size_t i) const {
        // Returns a marker instead of indexing out of range, so a failed comparison shows readable
        // text.
        if (i >= sock->sent.size()) return "<nothing sent>";
        // Each reply is a Runtime.evaluate request, and the script is its params.expression
        // string.
        return json::parse(sock->sent[i])["params"]["expression"].get<std::string>();
    }
    // Calls the dispatcher as the page's session and returns the reply script, its last request.
    std::string Call(const std::string& payload) {
        // The EXPECT_GT fails the test if the call sent nothing. Otherwise the last sent request
        // is taken as the reply.
        const std::size_t before = sock->sent.size();
        form->bridge.OnBindingCalled("S", payload);
        EXPECT_GT(sock->sent.size(), before) << payload;
        return Script(sock->sent.size() - 1);
    }
    static std::string Resolve(const std::string& id, bool ok, const std::string& payload) {
        // For example, Resolve("g", true, "\"x\"") yields window.__external_resolve("g",true,"x");
        // with the id JSON-quoted and the payload left as raw JSON.
        return "window.__external_resolve(" + JsonQuote(id) + "," + (ok ? "true" : "false") + "," + payload + ");";
    }
    // Answers every request for the given CDP method with body (a JSON object text without its id).
    void AnswerCdp(const std::string& method, const std::string& body) {
        // For each sent request whose method matches, this posts a WM_CDPMSG answer carrying that
        // request's id. body.substr(1) drops the body's opening brace, so id 101 and {"result":{}}
        // give {"id":101,"result":{}}.
        sock->onSend = [this, method, body](const std::string& text) {
            const json request = json::parse(text);
            if (request.value("method", "") != method) return;
            host.postMessage(WM_CDPMSG, 0, "{\"id\":" + request["id"].dump() + "," + body.substr(1));
        };
    }

    test::FakeSocket* sock = nullptr;
};

// With a fresh fixture the reply takes id 101 and is addressed to the calling session "S".
// SetGlobalVar resolves with true.
TEST_F(BindingDispatcherTest, ReplyIsOneRuntimeEvaluateInThePageSession) {
    form->bridge.OnBindingCalled("S", R"({"id":"id","method":"SetGlobalVar","params":{"key":"k","value":"v"}})");
    ASSERT_EQ(sock->sent.size(), 1u);
    EXPECT_EQ(sock->sent[0], R"({"id":101,"sessionId":"S","method":"Runtime.evaluate","params":{"expression":)"
                             R"("window.__external_resolve(\"id\",true,true);"}})");
    EXPECT_TRUE(host.logged(R"(OnBindingCalled payload = {"id":"id","method":"SetGlobalVar","params":{"key":"k","value":"v"}})"));
    EXPECT_TRUE(host.logged("OnBindingCalled method = [SetGlobalVar]"));
}

// Keys are case-sensitive and an unknown key reads as an empty string. The lookup table below is
// checked after two sets.
TEST_F(BindingDispatcherTest, GlobalVariablesAreStoredByExactKey) {
    Call(R"({"id":"a","method":"SetGlobalVar","params":{"key":"Name","value":"値 \"1\""}})");
    Call(R"({"id":"b","method":"SetGlobalVar","params":{"key":"num","value":0}})");
    struct Case {
        const char* key;
        std::string expected;
    } cases[] = {
        {"Name", JsonQuote("値 \"1\"")},
        {"name", "\"\""},  // another letter case is another variable
        {"NAME", "\"\""},
        {"num", "\"0\""},  // a number parameter is read as its decimal text
        {"never", "\"\""},
    };
    // Every GetGlobalVar succeeds and returns a JSON string, even for a key that was never set.
    for (const auto& c : cases)
        EXPECT_EQ(Call(std::string(R"({"id":"g","method":"GetGlobalVar","params":{"key":")") + c.key + "\"}}"),
                  Resolve("g", true, c.expected))
            << c.key;
    Call(R"({"id":"c","method":"SetGlobalVar","params":{"key":"Name","value":"second"}})");
    EXPECT_EQ(Call(R"({"id":"g","method":"GetGlobalVar","params":{"key":"Name"}})"), Resolve("g", true, "\"second\""));
    // The second set of "Name" replaced the value, so only "Name" and "num" exist.
    EXPECT_EQ(form->bridge.globalVars.size(), 2u);
}

TEST_F(BindingDispatcherTest, UnknownOrMissingMethodRejectsWithItsIdStillQuoted) {
    struct Case {
        const char* payload;
        const char* id;
    } cases[] = {
        {R"({"params":{}})", ""},
        {R"({"id":"x","method":"Nope","params":{}})", "x"},
        {R"({"id":"x","method":"setglobalvar","params":{"key":"k","value":"v"}})", "x"},  // exact case only
        {R"({"id":"x","method":"StepFail "})", "x"},
        {R"({"id":7,"method":""})", "7"},  // a number id comes back as its text
    };
    for (const auto& c : cases)
        EXPECT_EQ(Call(c.payload), Resolve(c.id, false, "\"unknown method\"")) << c.payload;
    // No case stored anything, including the lowercase "setglobalvar" that matches only by
    // letters.
    EXPECT_TRUE(form->bridge.globalVars.empty());
}

TEST_F(BindingDispatcherTest, PayloadThatIsNotAJsonObjectIsDroppedUnanswered) {
    for (const char* payload : {"", "not json", "[1,2]", "\"text\"", R"({"id":"x","method":"SetGlobalVar")"}) {
        host.clearLines();
        form->bridge.OnBindingCalled("S", payload);
        // Each malformed payload produces only the payload log line and nothing else.
        EXPECT_EQ(host.lines(), std::vector<std::string>{std::string("OnBindingCalled payload = ") + payload});
    }
    EXPECT_TRUE(sock->sent.empty());
    EXPECT_TRUE(form->bridge.globalVars.empty());
}

// The variable is still stored, but with no session id there is nowhere to send the reply.
TEST_F(BindingDispatcherTest, WithoutASessionTheCallRunsButIsNotAnswered) {
    form->bridge.OnBindingCalled("", R"({"id":"x","method":"SetGlobalVar","params":{"key":"k","value":"v"}})");
    EXPECT_EQ(form->bridge.globalVars["k"], "v");
    EXPECT_TRUE(host.logged("OnBindingCalled: empty sessionId, skip resolve"));
    EXPECT_TRUE(sock->sent.empty());
}

// The session id in the request is included only when cdpParams carries a non-empty sessionId. A
// missing cdpParams becomes {}.
TEST_F(BindingDispatcherTest, CdpForwardSendsTheRequestAndPassesTheWholeResponseBack) {
    struct Case {
        const char* params;
        std::string request, logPrefix;
    } cases[] = {
        {R"({"cdpMethod":"Browser.getVersion"})", R"({"id":101,"method":"Browser.getVersion","params":{}})",
         "CDP forward "},
        {R"({"cdpMethod":"Browser.getVersion","cdpParams":{"z":1,"a":{"y":[2,"x"],"b":null}},"sessionId":""})",
         R"({"id":101,"method":"Browser.getVersion","params":{"z":1,"a":{"y":[2,"x"],"b":null}}})", "CDP forward "},
        {R"({"cdpMethod":"Browser.getVersion","cdpParams":{"expression":"1"},"sessionId":"T"})",
         R"({"id":101,"sessionId":"T","method":"Browser.getVersion","params":{"expression":"1"}})",
         "CDP session forward "},
        {R"({"cdpMethod":"Browser.getVersion","cdpParams":"abc"})",  // a string goes on as a JSON string
         R"({"id":101,"method":"Browser.getVersion","params":"abc"})", "CDP forward "},
    };
    const std::string body = R"({"result":{"product":"Chrome/1"}})";
    for (const auto& c : cases) {
        // Restarting the fixture resets the request counter, so the forwarded request is 101 and
        // the reply to the page is 102.
        TearDown();  // a fresh session: every case's request takes the first id
        SetUp();
        host.clearLines();
        AnswerCdp("Browser.getVersion", body);
        form->bridge.OnBindingCalled("S", std::string(R"({"id":"f","method":"CDP","params":)") + c.params + "}");
        ASSERT_EQ(sock->sent.size(), 2u) << c.params;
        EXPECT_EQ(sock->sent[0], c.request);
        const std::string response = R"({"id":101,"result":{"product":"Chrome/1"}})";
        EXPECT_TRUE(host.logged(c.logPrefix + "req = " + c.request));
        EXPECT_TRUE(host.logged(c.logPrefix + "res = " + response));
        // The page receives the browser's whole response, id included, with ok set to true.
        EXPECT_EQ(Script(1), Resolve("f", true, response));
        EXPECT_NE(sock->sent[1].find("\"id\":102,"), std::string::npos);
    }
}

// A browser error is passed on with ok still true.
TEST_F(BindingDispatcherTest, CdpForwardPassesTheBrowsersErrorAndResolvesATimeout) {
    AnswerCdp("No.such", R"({"error":{"code":-32601,"message":"'No.such' wasn't found"}})");
    EXPECT_EQ(Call(R"({"id":"e","method":"CDP","params":{"cdpMethod":"No.such"}})"),
              Resolve("e", true, R"({"id":101,"error":{"code":-32601,"message":"'No.such' wasn't found"}})"));

    const std::uint32_t start = host.now;
    EXPECT_EQ(Call(R"({"id":"t","method":"CDP","params":{"cdpMethod":"Silent.method"}})"),
              Resolve("t", true, R"({"error":"timeout"})"));
    // With no answer, the call waits until the fake clock has moved exactly 10000, then resolves
    // with {"error":"timeout"}.
    EXPECT_EQ(host.now - start, 10000u);
}

TEST_F(BindingDispatcherTest, StepDonePostsItsMessageBeforeTheReplyLeaves) {
    std::vector<int> queuedAtReply;
    // Captures which messages are queued at the moment the reply is sent.
    sock->onSend = [&](const std::string&) {
        for (const auto& m : host.queue) queuedAtReply.push_back(m.message);
    };
    form->runner.stepBusy = true;
    EXPECT_EQ(Call(R"({"id":"d","method":"StepDone","params":{}})"), Resolve("d", true, "\"ok\""));
    // WM_APP_STEP_DONE is already queued when the reply goes out.
    EXPECT_EQ(queuedAtReply, std::vector<int>{WM_APP_STEP_DONE});
    EXPECT_TRUE(form->runner.stepBusy);  // the runner acts only once the current message is handled
    host.processMessages();
    EXPECT_FALSE(form->runner.stepBusy);
    EXPECT_TRUE(host.logged("WndProc:WM_APP_STEP_DONE"));
}

// Unlike StepDone, StepFail releases the runner at once: it clears stepBusy, disables WaitTimer
// and queues WM_APP_ADVANCE.
TEST_F(BindingDispatcherTest, StepFailLogsAndLetsTheRunnerGoOn) {
    form->runner.stepBusy = true;
    host.setTimer(TimerId::WaitTimer, 5000, true);
    EXPECT_EQ(Call(R"({"id":"f","method":"StepFail","params":{"error":"no button"}})"), Resolve("f", true, "\"ok\""));
    EXPECT_TRUE(host.logged("nativeHost: stepFail - no button"));
    EXPECT_FALSE(form->runner.stepBusy);
    EXPECT_FALSE(host.timerEnabled(TimerId::WaitTimer));
    ASSERT_EQ(host.queue.size(), 1u);
    EXPECT_EQ(host.queue.front().message, WM_APP_ADVANCE);
}

TEST_F(BindingDispatcherTest, NativeMethodsRunAndAnswerOkWhateverHappened) {
    // The fake platform has no desktop, downloads or programs: those only log.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"id":"n","method":"ExecuteNative","params":{"key":"SaveLog1=from page"}})", "from page"},
        {R"({"id":"n","method":"ExecuteNative","params":{"key":"CDP_MouseClick=1|x"}})", "ExecuteNative - CDP_MouseClick=1|x"},
        {R"({"id":"n","method":"DownloadFile","params":{"url":"http://127.0.0.1:1/","path":"a"}})",
         "DownloadFile: downloads are not available in this program"},
        {R"({"id":"n","method":"RunProgram","params":{"exe":"prog","args":"a b"}})",
         "RunProgram failed: prog: no process support"},
        {R"({"id":"n","method":"ShowDevTools","params":{}})", "ShowDevTools(F12)"},
        {R"({"id":"n","method":"SaveToPNG","params":{"path":"shot"}})", "OnBindingCalled method = [SaveToPNG]"},
    };
    // Every native method answers "ok", and the check is only for the log line each one leaves.
    for (const auto& [payload, line] : cases) {
        EXPECT_EQ(Call(payload), Resolve("n", true, "\"ok\"")) << payload;
        EXPECT_TRUE(host.logged(line)) << line;
    }
    EXPECT_EQ(host.memoText, "err\r\n\r\n");
    // SaveToPNG sent a Page.captureScreenshot request.
    EXPECT_NE(std::find_if(sock->sent.begin(), sock->sent.end(),
                           [](const std::string& s) { return s.find("Page.captureScreenshot") != std::string::npos; }),
              sock->sent.end());
}

TEST_F(BindingDispatcherTest, PdfMethodsAnswerTheirObjectAsItIs) {
    // An empty target list makes GetPDFText report "attach failed". The calls below check their
    // required paths and report which one is empty.
    AnswerCdp("Target.getTargets", R"({"result":{"targetInfos":[]}})");
    EXPECT_EQ(Call(R"({"id":"g","method":"GetPDFText"})"), Resolve("g", true, R"({"ok":false,"error":"attach failed"})"));
    EXPECT_EQ(Call(R"({"id":"s","method":"SavePDFText","params":{}})"),
              Resolve("s", true, R"({"ok":false,"error":"empty path"})"));
    EXPECT_EQ(Call(R"({"id":"o","method":"OpenPDF2","params":{"path1":"/a.pdf","path2":""}})"),
              Resolve("o", true, R"({"ok":false,"error":"empty path2"})"));
    EXPECT_EQ(Call(R"({"id":"t","method":"PDFtoText","params":{"path2":"/a.txt"}})"),
              Resolve("t", true, R"({"ok":false,"error":"empty path1"})"));

    AnswerCdp("Page.navigate", R"({"result":{"frameId":"F"}})");
    EXPECT_EQ(Call(R"({"id":"n","method":"OpenPDF","params":{"path":"/d/a b.pdf"}})"),
              Resolve("n", true, R"({"ok":true,"url":"file:///d/a%20b.pdf","sessionId":"S"})"));
    // The Page.navigate request is the one sent just before the reply.
    const json navigate = json::parse(sock->sent.at(sock->sent.size() - 2));
    EXPECT_EQ(navigate["method"], "Page.navigate");
    EXPECT_EQ(navigate["sessionId"], "S");
}

// Quit sends Target.closeTarget for the page target with id 2001, disconnects the session and
// queues WM_CLOSE instead of replying.
TEST_F(BindingDispatcherTest, QuitClosesTheBrowserAndSendsNoReply) {
    form->session.pageTargetId = "P";
    std::vector<std::string> sent;  // the socket itself is gone once the session is closed
    sock->onSend = [&](const std::string& text) { sent.push_back(text); };
    form->bridge.OnBindingCalled("S", R"({"id":"q","method":"Quit","params":{}})");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], R"({"id":2001,"method":"Target.closeTarget","params":{"targetId":"P"}})");
    EXPECT_FALSE(form->session.connected());
    ASSERT_EQ(host.queue.size(), 1u);
    EXPECT_EQ(host.queue.front().message, WM_CLOSE);
}

// Only the exact lowercase types "stepDone" and "stepFail" release the runner. A non-string
// message prints as empty, and a payload that is not JSON logs only its payload line.
TEST_F(BindingDispatcherTest, NativeHostSignalsReleaseTheRunnerOnlyForStepDoneAndStepFail) {
    struct Case {
        const char* payload;
        std::string log;  // empty: nothing beyond the payload line
        bool released;
    } cases[] = {
        {R"({"type":"stepDone"})", "nativeHost: stepDone", true},
        {R"({"type":"stepFail","message":"timeout on page"})", "nativeHost: stepFail - timeout on page", true},
        {R"({"type":"stepFail","message":5})", "nativeHost: stepFail - ", true},
        {R"({"type":"StepDone"})", "nativeHost: unknown type = StepDone", false},
        {R"({"message":"x"})", "nativeHost: unknown type = ", false},
        {"stepDone", "", false},
    };
    // Each case starts from a busy runner with WaitTimer running and an empty queue.
    for (const auto& c : cases) {
        host.clearLines();
        host.queue.clear();
        form->runner.stepBusy = true;
        host.setTimer(TimerId::WaitTimer, 5000, true);
        form->bridge.OnNativeHostSignal(c.payload);
        std::vector<std::string> expected{std::string("nativeHost payload: ") + c.payload};
        if (!c.log.empty()) expected.push_back(c.log);
        EXPECT_EQ(host.lines(), expected);
        EXPECT_EQ(form->runner.stepBusy, !c.released) << c.payload;
        EXPECT_EQ(host.timerEnabled(TimerId::WaitTimer), !c.released) << c.payload;
        EXPECT_EQ(host.queue.size(), c.released ? 1u : 0u) << c.payload;
        if (c.released && !host.queue.empty()) {
            EXPECT_EQ(host.queue.front().message, WM_APP_ADVANCE);
        }
    }
    // These signals never send anything over the socket.
    EXPECT_TRUE(sock->sent.empty());
}

// Context 0 logs only the call and sends nothing. A repeated context id sends the bridge script
// just once, using request id 1001.
TEST_F(BindingDispatcherTest, TheBridgeIsSentOncePerContextAndNeverIntoContextZero) {
    InstallBridgeForContext(form->session, "S", 0);
    EXPECT_EQ(host.lines(), std::vector<std::string>{"InstallBridgeForContext"});
    EXPECT_TRUE(sock->sent.empty());

    const std::string request = R"({"id":1001,"sessionId":"S","method":"Runtime.evaluate","params":{"expression":)" +
                                JsonQuote(BridgeScript()) + R"(,"contextId":7}})";
    InstallBridgeForContext(form->session, "S", 7);
    InstallBridgeForContext(form->session, "S", 7);
    ASSERT_EQ(sock->sent.size(), 1u);
    EXPECT_EQ(sock->sent[0], request);
    EXPECT_TRUE(host.logged("InstallBridgeForContext send: " + request));
    EXPECT_EQ(host.count("InstallBridgeForContext:installed"), 1);
}

// A send that throws leaves the context unmarked, so the next call for the same id sends the
// script again. The "installed" line is logged in neither attempt.
TEST_F(BindingDispatcherTest, AContextWhoseBridgeCouldNotBeSentIsTriedAgain) {
    sock->failSend = true;
    EXPECT_THROW(InstallBridgeForContext(form->session, "S", 9), std::runtime_error);
    sock->failSend = false;
    InstallBridgeForContext(form->session, "S", 9);
    ASSERT_EQ(sock->sent.size(), 1u);
    EXPECT_NE(sock->sent[0].find(",\"contextId\":9}}"), std::string::npos);
    EXPECT_FALSE(host.logged("InstallBridgeForContext:installed"));
}

}  // namespace
}  // namespace gs

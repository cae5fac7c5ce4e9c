// Sorting of the browser's messages on the main window: which path each one takes and what state it moves.

#include "base/text.h"
#include "tests/unit/form_fixture.h"

#include <gtest/gtest.h>

namespace gs {
namespace {

// Each helper reads what the handlers left in the fake host's log, so a check sees only the lines
// logged since the last clearLines.
class CdpDispatchTest : public test::FormFixture {
protected:
    // Posts the text with wparam 0, the value every ordinary browser message uses here, and then
    // runs the queue, so dispatch has finished before the caller checks anything.
    void Deliver(const std::string& text) {
        host.postMessage(WM_CDPMSG, 0, text);
        host.processMessages();
    }
    // Counts every OnLoadEventFired line still in the log, so loops must clear the log before each
    // case to get that case's count alone.
    int LoadRuns() const { return host.count("OnLoadEventFired"); }
    // The top-level binding dispatcher logs this prefix; the relayed path in
    // RelayedMessagesAreDispatchedByTheParserAlone logs the nativeHost prefix instead, so the two
    // helpers tell the paths apart.
    bool BindingRan() const { return host.loggedPrefix("OnBindingCalled payload = "); }
    bool SignalRan() const { return host.loggedPrefix("nativeHost payload: "); }
};

// A nonzero wparam with no text is the reader's failure report, not a browser message. It must
// leave exactly one memo line and exactly two log lines, send nothing, and leave the session
// disconnected.
TEST_F(CdpDispatchTest, ReaderFailureAddsTheDisconnectedMemoLineAndEndsTheSession) {
    test::FakeSocket& sock = UseSocket();
    // The sends are collected in this local vector rather than read from sock.sent afterwards,
    // because that socket no longer exists once the session has closed.
    std::vector<std::string> sent;  // the socket is freed when the session closes
    sock.onSend = [&](const std::string& text) { sent.push_back(text); };
    host.postMessage(WM_CDPMSG, 1);
    host.processMessages();
    EXPECT_EQ(host.memo, std::vector<std::string>{"[CDP] disconnected"});
    // The log must hold exactly these two lines, so any further logging on this path fails the
    // test.
    EXPECT_EQ(host.lines(), (std::vector<std::string>{"WndProc:WM_CDPMSG",
        "CDP connection ended: the browser is gone; the next /cmd, SIGUSR2 or Go starts it again"}));
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(form->session.connected());
    EXPECT_TRUE(form->session.disconnected());  // waits must stop waiting for answers that cannot come
}

// With failSend set, the nativeHost call's reply cannot be sent; the error must show up as a
// WndProc log line instead of escaping processMessages.
TEST_F(CdpDispatchTest, AFailureInAHandlerIsLoggedAndTheWindowGoesOn) {
    UseSocket().failSend = true;  // the bridge's reply cannot leave
    // The session id is set to the one the relayed call carries.
    form->session.StrGSession1 = "S";
    // The payload is itself a JSON string holding a SetGlobalVar request with id "1"; the reply to
    // that request is the send that fails.
    const std::string call = R"({"method":"Runtime.bindingCalled","sessionId":"S","params":{"name":"nativeHost",)"
                             R"("payload":"{\"id\":\"1\",\"method\":\"SetGlobalVar\",\"params\":{}}"}})";
    host.postMessage(WM_CDPMSG, 0, call);
    EXPECT_NO_THROW(host.processMessages());
    EXPECT_TRUE(host.logged("WndProc - Error WinHttpWebSocketSend failed"));
}

// kCdpConnectionEnded reports an orderly close: waits must end just as on failure, but the memo
// stays empty.
TEST_F(CdpDispatchTest, CleanCloseEndsWaitsWithoutTheDisconnectedLine) {
    host.postMessage(WM_CDPMSG, kCdpConnectionEnded);
    host.processMessages();
    EXPECT_TRUE(host.memo.empty());
    EXPECT_TRUE(form->session.disconnected());
}

// loads is how many OnLoadEventFired runs a message must cause. Only Page.loadEventFired and a
// lifecycle event named exactly "load" count; "Load", other names, a missing params and truncated
// text all give 0.
TEST_F(CdpDispatchTest, LoadRunsOnLoadEventFiredAndOnLifecycleLoadOnly) {
    struct Case {
        const char* message;
        int loads;
    } cases[] = {
        {R"({"method":"Page.loadEventFired","params":{"timestamp":1}})", 1},
        {R"({"method":"Page.lifecycleEvent","params":{"name":"load","frameId":"F"}})", 1},
        {R"({"method":"Page.lifecycleEvent","params":{"name":"DOMContentLoaded"}})", 0},
        {R"({"method":"Page.lifecycleEvent","params":{"name":"Load"}})", 0},
        {R"({"method":"Page.lifecycleEvent"})", 0},
        {R"({"method":"Page.loadEventFired",)", 0},  // broken text on the load path: dropped without a parse log
    };
    for (const auto& c : cases) {
        // Cleared per case so LoadRuns and the two negative log checks see only this message's
        // lines.
        host.clearLines();
        Deliver(c.message);
        EXPECT_EQ(LoadRuns(), c.loads) << c.message;
        // Unlike "{not json" in TextThatIsNotJsonIsLoggedAndDropped, a message on the load path
        // must log no parse failure and no generic ProcessCDPMessage line, even when its text is
        // broken.
        EXPECT_FALSE(host.loggedPrefix("CDP JSON parse failed: ")) << c.message;
        EXPECT_FALSE(host.loggedPrefix("ProcessCDPMessage:")) << c.message;
    }
}

// A binding name other than nativeHost reaches no handler: nothing is logged to the memo, and its
// executionContextId of 4 is not taken.
TEST_F(CdpDispatchTest, BindingCallsForOtherNamesAreDropped) {
    Deliver(R"({"method":"Runtime.bindingCalled","sessionId":"S","params":{"name":"other","payload":"{}","executionContextId":4}})");
    EXPECT_FALSE(BindingRan());
    EXPECT_TRUE(host.memo.empty());
    EXPECT_EQ(form->session.ExecContextId, 0);
}

// The executionContextId arrives here as the string "9" and must still become the number 9. The
// call then reaches the top-level dispatcher, not the relayed signal path.
TEST_F(CdpDispatchTest, NativeHostBindingCallSetsTheContextAndReachesTheDispatcher) {
    Deliver(R"({"method":"Runtime.bindingCalled","sessionId":"S","params":{"name":"nativeHost","payload":"x","executionContextId":"9"}})");
    EXPECT_EQ(form->session.ExecContextId, 9);
    EXPECT_TRUE(host.logged("WndProc:executionContextId:9"));
    EXPECT_EQ(host.memo, std::vector<std::string>{"[binding] x"});
    EXPECT_TRUE(host.logged("OnBindingCalled payload = x"));
    EXPECT_FALSE(SignalRan());
}

// Both console and log entries go into the memo as "[console/log] " followed by the raw message
// text, unchanged, non-ASCII characters included.
TEST_F(CdpDispatchTest, ConsoleAndLogEntriesGoToTheMemoWhole) {
    const std::string console = R"({"method":"Runtime.consoleAPICalled","params":{"type":"log","args":[{"value":"日本"}]}})";
    const std::string entry = R"({"method":"Log.entryAdded","params":{"entry":{}}})";
    Deliver(console);
    Deliver(entry);
    EXPECT_EQ(host.memo, (std::vector<std::string>{"[console/log] " + console, "[console/log] " + entry}));
}

// Text that fails to parse is logged together with its text; "[1,2]" parses but is no object, so
// it is dropped without the ProcessCDPMessage line.
TEST_F(CdpDispatchTest, TextThatIsNotJsonIsLoggedAndDropped) {
    Deliver("{not json");
    EXPECT_TRUE(host.logged("CDP JSON parse failed: {not json"));
    Deliver("[1,2]");  // JSON but no object: dropped quietly
    EXPECT_FALSE(host.loggedPrefix("ProcessCDPMessage:"));
}

// Two handlers are registered for id 1005 and two replies arrive. Only the second handler runs,
// and only for the first reply, so a later registration replaces an earlier one and its first use
// removes it.
TEST_F(CdpDispatchTest, AResponseWithAHandlerGoesToItOnceAndNotToAWaiter) {
    test::FakeSocket& sock = UseSocket();
    std::vector<std::string> handled;
    form->session.onResponse(1005, [&](const nlohmann::json& r) { handled.push_back(r.dump()); });
    form->session.onResponse(1005, [&](const nlohmann::json& r) { handled.push_back("second:" + r.dump()); });
    Deliver(R"({"id":1005,"result":{"data":"JVBERg=="}})");
    // By now no handler remains for 1005, so this reply must reach nobody; handled keeps a single
    // entry.
    Deliver(R"({"id":1005,"result":{"data":"again"}})");
    EXPECT_EQ(handled, std::vector<std::string>{R"(second:{"id":1005,"result":{"data":"JVBERg=="}})"});
    // Handling a reply must cause no send.
    EXPECT_TRUE(sock.sent.empty());
}

// A message is sorted by what it is, not by what its values happen to contain. ID stands for the
// id of the awaited evaluation, NEXT for another one.
TEST_F(CdpDispatchTest, RoutingFollowsTheMessagesKindNotItsContent) {
    // The reply for each case carries an id that EvaluateInPage has to recognise as its own.
    test::FakeSocket& sock = UseSocket();
    form->session.StrGSession1 = "S";
    struct Case {
        const char* name;
        std::vector<std::string> before;  // delivered while the evaluation waits, before its reply
        std::string reply;
        std::string value;
    } cases[] = {
        {"a result holding event text", {},
         R"({"id":ID,"result":{"result":{"type":"string","value":"x","v":{"method":"Page.loadEventFired","b":{"method":"Runtime.bindingCalled"}}}}})",
         "x"},
        {"an event holding an id in its params",
         {R"({"method":"Page.frameNavigated","params":{"frame":{"id":"F","url":"u"},"id":ID}})"},
         R"({"id":ID,"result":{"result":{"type":"string","value":"mine"}}})", "mine"},
        {"another reply first", {R"({"id":NEXT,"result":{"result":{"type":"string","value":"other"}}})"},
         R"({"id":ID,"result":{"result":{"type":"string","value":"mine"}}})", "mine"},
    };
    // EvaluateInPage takes its ids from 3001 upward, one per call, so id always holds the id the
    // current case's request will carry.
    int id = 3001;
    for (const auto& c : cases) {
        host.clearLines();
        // Swaps every ID for id and every NEXT for id + 100; in the third case, with id 3003, NEXT
        // becomes 3103.
        auto withIds = [&](std::string t) {
            for (auto [key, value] : {std::pair{"ID", id}, std::pair{"NEXT", id + 100}})
                for (auto at = t.find(key); at != std::string::npos; at = t.find(key))
                    t.replace(at, std::string(key).size(), std::to_string(value));
            return t;
        };
        // The messages are posted from the send hook, so they are queued while EvaluateInPage is
        // waiting, and its wait must pump them in order before it finds the reply.
        sock.onSend = [&](const std::string&) {
            for (const auto& m : c.before) host.postMessage(WM_CDPMSG, 0, withIds(m));
            host.postMessage(WM_CDPMSG, 0, withIds(c.reply));
        };
        // host.now is the fake clock; if it has not moved, the wait ended on the reply rather than
        // on a timeout.
        const std::uint32_t start = host.now;
        EXPECT_EQ(form->session.EvaluateInPage("S", "1", true), c.value) << c.name;
        EXPECT_EQ(host.now, start) << c.name << ": the reply must end the wait at once";
        // Event text nested inside a result, or an id inside an event's params, must never trigger
        // the load or binding handlers.
        EXPECT_EQ(LoadRuns(), 0) << c.name;
        EXPECT_FALSE(BindingRan()) << c.name;
        // Zero pending entries means the answered evaluation removed its own entry.
        EXPECT_EQ(form->session.pendingCount(), 0u) << c.name;
        ++id;
    }
}

// A frame with a parentId is only logged. A frame without one becomes the main frame and resets
// both context ids to 0, since contexts from the old document no longer apply.
TEST_F(CdpDispatchTest, OnlyMainFrameNavigationsMoveTheFrameAndForgetTheContexts) {
    form->session.mainFrameId = "MAIN";
    form->session.mainContextId = 5;
    form->session.ExecContextId = 6;
    Deliver(R"({"method":"Page.frameNavigated","params":{"frame":{"id":"CHILD","parentId":"MAIN","url":"http://x/f"}}})");
    EXPECT_TRUE(host.logged("Page.frameNavigated: frameId=CHILD parentId=MAIN url=http://x/f"));
    EXPECT_EQ(form->session.mainFrameId, "MAIN");
    EXPECT_EQ(form->session.mainContextId, 5);
    EXPECT_EQ(form->session.ExecContextId, 6);

    Deliver(R"({"method":"Page.frameNavigated","params":{"frame":{"id":"NEXT","url":"http://x/"}}})");
    EXPECT_TRUE(host.logged("MainFrame updated: NEXT"));
    EXPECT_EQ(form->session.mainFrameId, "NEXT");
    EXPECT_EQ(form->session.mainContextId, 0);
    EXPECT_EQ(form->session.ExecContextId, 0);
}

// isDefault is pasted into the JSON as it stands, so callers pass literals such as true, "TRUE" in
// quotes, or 1.
std::string ContextCreated(int id, const std::string& isDefault, const std::string& frameId) {
    return R"({"method":"Runtime.executionContextCreated","params":{"context":{"id":)" + std::to_string(id) +
           R"(,"auxData":{"isDefault":)" + isDefault + R"(,"frameId":")" + frameId + R"("}}}})";
}

// While mainFrameId is empty, no context matches, so even a default context is only logged (with
// an empty mainFrameId) and nothing is sent.
TEST_F(CdpDispatchTest, AContextBeforeAnyMainFrameIsNotAdopted) {
    test::FakeSocket& sock = UseSocket();
    Deliver(ContextCreated(3, "true", "F1"));
    EXPECT_TRUE(host.logged("Runtime.executionContextCreated: id=3 isDefault=true frameId=F1 mainFrameId="));
    EXPECT_EQ(form->session.mainContextId, 0);
    EXPECT_TRUE(sock.sent.empty());
}

// isDefault is accepted as true, 1, or the strings "TRUE" and "1", and rejected as false, 0 or
// "yes"; the frame id is matched regardless of case ("MAIN", "Main"), but "other" does not match.
TEST_F(CdpDispatchTest, TheDefaultContextOfTheMainFrameIsAdoptedAndGetsTheBridge) {
    struct Case {
        const char* isDefault;
        const char* frameId;
        bool adopted;
    } cases[] = {
        {"true", "main", true}, {R"("TRUE")", "MAIN", true}, {"1", "Main", true}, {R"("1")", "main", true},
        {"false", "main", false}, {R"("yes")", "main", false}, {"0", "main", false}, {"true", "other", false},
    };
    int id = 10;
    for (const auto& c : cases) {
        // The per-case size checks rely on the socket from UseSocket starting with nothing sent;
        // the main frame and context are reset for the same reason.
        test::FakeSocket& sock = UseSocket();
        form->session.mainFrameId = "main";
        form->session.mainContextId = 0;
        // The ids run from 11 to 18, one per case, so each adoption line names a distinct id.
        Deliver(ContextCreated(++id, c.isDefault, c.frameId));
        EXPECT_EQ(form->session.mainContextId, c.adopted ? id : 0) << c.isDefault << " " << c.frameId;
        EXPECT_EQ(host.logged("Main context adopted: " + std::to_string(id)), c.adopted);
        // ASSERT stops the case before sent[0] is read when nothing was sent.
        ASSERT_EQ(sock.sent.size(), c.adopted ? 1u : 0u);
        if (c.adopted) {
            // The one request sent ends with the adopted id as its contextId, for example
            // ,"contextId":11}.
            EXPECT_NE(sock.sent[0].find(",\"contextId\":" + std::to_string(id) + "}"), std::string::npos);
        }
    }
}

// Destroying id 7 clears only the main context; ExecContextId is cleared only when its own id, 8,
// is destroyed.
TEST_F(CdpDispatchTest, DestroyedContextsAreForgotten) {
    form->session.mainContextId = 7;
    form->session.ExecContextId = 8;
    Deliver(R"({"method":"Runtime.executionContextDestroyed","params":{"executionContextId":7}})");
    EXPECT_TRUE(host.logged("Main context destroyed"));
    EXPECT_EQ(form->session.mainContextId, 0);
    EXPECT_EQ(form->session.ExecContextId, 8);
    Deliver(R"({"method":"Runtime.executionContextDestroyed","params":{"executionContextId":8}})");
    EXPECT_EQ(form->session.ExecContextId, 0);
}

TEST_F(CdpDispatchTest, RelayedMessagesAreDispatchedByTheParserAlone) {
    // The inner texts are JSON strings, so their quotes are escaped and no substring test sees them.
    const std::string binding =
        R"({\"method\":\"Runtime.bindingCalled\",\"params\":{\"name\":\"NATIVEHOST\",\"payload\":\"{\\\"type\\\":\\\"none\\\"}\",\"executionContextId\":12}})";
    // The message field is a JSON string, so it is parsed a second time; the uppercase NATIVEHOST
    // still takes the nativeHost path.
    Deliver(R"({"method":"Target.receivedMessageFromTarget","params":{"sessionId":"X","message":")" + binding + "\"}}");
    // The payload is unescaped once more, so it is logged as plain JSON.
    EXPECT_TRUE(host.logged(R"(nativeHost payload: {"type":"none"})"));
    EXPECT_TRUE(host.logged("[bindingCalled] executionContextId=12"));
    EXPECT_EQ(form->session.ExecContextId, 12);
    // A relayed binding sets ExecContextId to 12, but it must not run the top-level dispatcher or
    // write to the memo.
    EXPECT_FALSE(BindingRan());
    EXPECT_TRUE(host.memo.empty());

    // A relayed loadEventFired is only logged by the parser; the load handler does not run.
    Deliver(R"({"method":"Target.receivedMessageFromTarget","params":{"message":"{\"method\":\"Page.loadEventFired\",\"params\":{}}"}})");
    EXPECT_TRUE(host.logged("ProcessCDPMessage: method=Page.loadEventFired"));
    EXPECT_EQ(LoadRuns(), 0);
}

}  // namespace
}  // namespace gs

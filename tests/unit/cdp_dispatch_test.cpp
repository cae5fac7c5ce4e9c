// Sorting of the browser's messages on the main window: which path each one takes and what state it moves.
#include "cdp/dispatch.h"

#include "base/text.h"
#include "tests/unit/form_fixture.h"

#include <gtest/gtest.h>

namespace gs {
namespace {

class CdpDispatchTest : public test::FormFixture {
protected:
    void Deliver(const std::string& text) {
        host.postMessage(WM_CDPMSG, 0, text);
        host.processMessages();
    }
    int LoadRuns() const { return host.count("OnLoadEventFired"); }
    bool BindingRan() const { return host.loggedPrefix("OnBindingCalled payload = "); }
    bool SignalRan() const { return host.loggedPrefix("nativeHost payload: "); }
};

TEST_F(CdpDispatchTest, ReaderFailureOnlyAddsTheDisconnectedMemoLine) {
    test::FakeSocket& sock = UseSocket();
    host.postMessage(WM_CDPMSG, 1);
    host.processMessages();
    EXPECT_EQ(host.memo, std::vector<std::string>{"[CDP] disconnected"});
    EXPECT_EQ(host.lines(), std::vector<std::string>{"WndProc:WM_CDPMSG"});
    EXPECT_TRUE(sock.sent.empty());
    EXPECT_TRUE(g_cdpDisconnected);  // waits must stop waiting for answers that cannot come
}

TEST_F(CdpDispatchTest, AFailureInAHandlerIsLoggedAndTheWindowGoesOn) {
    UseSocket().failSend = true;  // the bridge's reply cannot leave
    StrGSession1 = "S";
    const std::string call = R"({"method":"Runtime.bindingCalled","sessionId":"S","params":{"name":"nativeHost",)"
                             R"("payload":"{\"id\":\"1\",\"method\":\"SetGlobalVar\",\"params\":{}}"}})";
    host.postMessage(WM_CDPMSG, 0, call);
    EXPECT_NO_THROW(host.processMessages());
    EXPECT_TRUE(host.logged("WndProc - Error WinHttpWebSocketSend failed"));
}

TEST_F(CdpDispatchTest, CleanCloseEndsWaitsWithoutTheDisconnectedLine) {
    host.postMessage(WM_CDPMSG, kCdpConnectionEnded);
    host.processMessages();
    EXPECT_TRUE(host.memo.empty());
    EXPECT_TRUE(g_cdpDisconnected);
}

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
        host.clearLines();
        Deliver(c.message);
        EXPECT_EQ(LoadRuns(), c.loads) << c.message;
        EXPECT_FALSE(host.loggedPrefix("CDP JSON parse failed: ")) << c.message;
        EXPECT_FALSE(host.loggedPrefix("ProcessCDPMessage:")) << c.message;
    }
}

TEST_F(CdpDispatchTest, BindingCallsForOtherNamesAreDropped) {
    Deliver(R"({"method":"Runtime.bindingCalled","sessionId":"S","params":{"name":"other","payload":"{}","executionContextId":4}})");
    EXPECT_FALSE(BindingRan());
    EXPECT_TRUE(host.memo.empty());
    EXPECT_EQ(g_ExecContextId, 0);
}

TEST_F(CdpDispatchTest, NativeHostBindingCallSetsTheContextAndReachesTheDispatcher) {
    Deliver(R"({"method":"Runtime.bindingCalled","sessionId":"S","params":{"name":"nativeHost","payload":"x","executionContextId":"9"}})");
    EXPECT_EQ(g_ExecContextId, 9);
    EXPECT_TRUE(host.logged("WndProc:executionContextId:9"));
    EXPECT_EQ(host.memo, std::vector<std::string>{"[binding] x"});
    EXPECT_TRUE(host.logged("OnBindingCalled payload = x"));
    EXPECT_FALSE(SignalRan());
}

TEST_F(CdpDispatchTest, ConsoleAndLogEntriesGoToTheMemoWhole) {
    const std::string console = R"({"method":"Runtime.consoleAPICalled","params":{"type":"log","args":[{"value":"日本"}]}})";
    const std::string entry = R"({"method":"Log.entryAdded","params":{"entry":{}}})";
    Deliver(console);
    Deliver(entry);
    EXPECT_EQ(host.memo, (std::vector<std::string>{"[console/log] " + console, "[console/log] " + entry}));
}

TEST_F(CdpDispatchTest, TextThatIsNotJsonIsLoggedAndDropped) {
    Deliver("{not json");
    EXPECT_TRUE(host.logged("CDP JSON parse failed: {not json"));
    Deliver("[1,2]");  // JSON but no object: dropped quietly
    EXPECT_FALSE(host.loggedPrefix("ProcessCDPMessage:"));
}

TEST_F(CdpDispatchTest, ACaptureAnswerWritesTheDecodedBytesAndClearsThePendingRequest) {
    const std::string bytes("%PDF\0\xff\x01 end", 11);
    struct Case {
        int* requestId;
        std::string* path;
        const char* file;
        const char* saved;
    } cases[] = {{&g_pdfRequestId, &g_pdfPath, "a.pdf", "PDF saved: "}, {&g_pngRequestId, &g_pngPath, "a.png", "PNG saved: "}};
    for (const auto& c : cases) {
        *c.requestId = 1005;
        *c.path = dir + "/" + c.file;
        g_pendingResponses[1005] = {};
        Deliver(R"({"id":1005,"result":{"data":"JVBERgD/ASBlbmQ="}})");
        EXPECT_EQ(ReadFileBytes(dir + "/" + c.file).value_or(""), bytes) << c.file;
        EXPECT_TRUE(host.logged(c.saved + dir + "/" + c.file));
        EXPECT_EQ(*c.requestId, 0);
        EXPECT_TRUE(c.path->empty());
        EXPECT_FALSE(g_pendingResponses[1005].done) << "a consumed capture answer is not a response";
    }
}

TEST_F(CdpDispatchTest, ACaptureThatCannotBeSavedStaysPending) {
    struct Case {
        std::string data, path, failure;
    } cases[] = {
        {"JVBERg==", dir + "/missing/a.pdf", "printBackground save failed: "},
        {"not*base64", dir + "/a.pdf", "printBackground save failed: "},
    };
    for (const auto& c : cases) {
        g_pdfRequestId = 1006;
        g_pdfPath = c.path;
        Deliver(R"({"id":1006,"result":{"data":")" + c.data + "\"}}");
        EXPECT_TRUE(host.loggedPrefix(c.failure)) << c.data;
        EXPECT_EQ(g_pdfRequestId, 1006);
        EXPECT_EQ(g_pdfPath, c.path);
    }
    EXPECT_FALSE(ReadFileBytes(dir + "/a.pdf"));
}

TEST_F(CdpDispatchTest, AnErrorAnswerToThePendingPrintIsAnOrdinaryResponse) {
    g_pdfRequestId = 1007;
    g_pdfPath = dir + "/a.pdf";
    g_pendingResponses[1007] = {};
    const std::string reply = R"({"id":1007,"error":{"code":-32000,"message":"Printing failed"}})";
    Deliver(reply);
    EXPECT_TRUE(host.logged("ProcessCDPMessage: response id=1007"));
    EXPECT_TRUE(g_pendingResponses[1007].done);
    EXPECT_EQ(g_pendingResponses[1007].response, reply);
    EXPECT_EQ(g_pdfRequestId, 1007);
    EXPECT_FALSE(ReadFileBytes(g_pdfPath));
}

TEST_F(CdpDispatchTest, OnlyMainFrameNavigationsMoveTheFrameAndForgetTheContexts) {
    g_mainFrameId = "MAIN";
    g_mainContextId = 5;
    g_ExecContextId = 6;
    Deliver(R"({"method":"Page.frameNavigated","params":{"frame":{"id":"CHILD","parentId":"MAIN","url":"http://x/f"}}})");
    EXPECT_TRUE(host.logged("Page.frameNavigated: frameId=CHILD parentId=MAIN url=http://x/f"));
    EXPECT_EQ(g_mainFrameId, "MAIN");
    EXPECT_EQ(g_mainContextId, 5);
    EXPECT_EQ(g_ExecContextId, 6);

    Deliver(R"({"method":"Page.frameNavigated","params":{"frame":{"id":"NEXT","url":"http://x/"}}})");
    EXPECT_TRUE(host.logged("MainFrame updated: NEXT"));
    EXPECT_EQ(g_mainFrameId, "NEXT");
    EXPECT_EQ(g_mainContextId, 0);
    EXPECT_EQ(g_ExecContextId, 0);
}

std::string ContextCreated(int id, const std::string& isDefault, const std::string& frameId) {
    return R"({"method":"Runtime.executionContextCreated","params":{"context":{"id":)" + std::to_string(id) +
           R"(,"auxData":{"isDefault":)" + isDefault + R"(,"frameId":")" + frameId + R"("}}}})";
}

TEST_F(CdpDispatchTest, AContextBeforeAnyMainFrameIsNotAdopted) {
    test::FakeSocket& sock = UseSocket();
    Deliver(ContextCreated(3, "true", "F1"));
    EXPECT_TRUE(host.logged("Runtime.executionContextCreated: id=3 isDefault=true frameId=F1 mainFrameId="));
    EXPECT_EQ(g_mainContextId, 0);
    EXPECT_TRUE(sock.sent.empty());
}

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
        test::FakeSocket& sock = UseSocket();
        g_mainFrameId = "main";
        g_mainContextId = 0;
        Deliver(ContextCreated(++id, c.isDefault, c.frameId));
        EXPECT_EQ(g_mainContextId, c.adopted ? id : 0) << c.isDefault << " " << c.frameId;
        EXPECT_EQ(host.logged("Main context adopted: " + std::to_string(id)), c.adopted);
        ASSERT_EQ(sock.sent.size(), c.adopted ? 1u : 0u);
        if (c.adopted) {
            EXPECT_NE(sock.sent[0].find(",\"contextId\":" + std::to_string(id) + "}"), std::string::npos);
        }
    }
}

TEST_F(CdpDispatchTest, DestroyedContextsAreForgotten) {
    g_mainContextId = 7;
    g_ExecContextId = 8;
    Deliver(R"({"method":"Runtime.executionContextDestroyed","params":{"executionContextId":7}})");
    EXPECT_TRUE(host.logged("Main context destroyed"));
    EXPECT_EQ(g_mainContextId, 0);
    EXPECT_EQ(g_ExecContextId, 8);
    Deliver(R"({"method":"Runtime.executionContextDestroyed","params":{"executionContextId":8}})");
    EXPECT_EQ(g_ExecContextId, 0);
}

TEST_F(CdpDispatchTest, RelayedMessagesAreDispatchedByTheParserAlone) {
    // The inner texts are JSON strings, so their quotes are escaped and no substring test sees them.
    const std::string binding =
        R"({\"method\":\"Runtime.bindingCalled\",\"params\":{\"name\":\"NATIVEHOST\",\"payload\":\"{\\\"type\\\":\\\"none\\\"}\",\"executionContextId\":12}})";
    Deliver(R"({"method":"Target.receivedMessageFromTarget","params":{"sessionId":"X","message":")" + binding + "\"}}");
    EXPECT_TRUE(host.logged(R"(nativeHost payload: {"type":"none"})"));
    EXPECT_TRUE(host.logged("[bindingCalled] executionContextId=12"));
    EXPECT_EQ(g_ExecContextId, 12);
    EXPECT_FALSE(BindingRan());
    EXPECT_TRUE(host.memo.empty());

    Deliver(R"({"method":"Target.receivedMessageFromTarget","params":{"message":"{\"method\":\"Page.loadEventFired\",\"params\":{}}"}})");
    EXPECT_TRUE(host.logged("ProcessCDPMessage: method=Page.loadEventFired"));
    EXPECT_EQ(LoadRuns(), 0);
}

}  // namespace
}  // namespace gs

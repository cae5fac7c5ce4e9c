// The PDF commands against a scripted browser on the fake window: the requests they send, the
// viewer frame they pick, how they wait for it, and every answer they give.
#include "base/log.h"
#include "base/run_context.h"
#include "base/text.h"
#include "base/json_text.h"
#include "cdp/session.h"
#include "pdf/open_pdf.h"
#include "pdf/pdf_replies.h"
#include "pdf/pdf_text.h"
#include "pdf/pdf_text_script.h"
#include "pdf/pdf_viewer_target.h"
#include "tests/fakes/fake_host.h"
#include "tests/fakes/fake_platform.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <utility>
#include <nlohmann/json.hpp>

namespace gs {
namespace {

using nlohmann::json;

// Records every status line. logged is true only when some line equals the given text exactly.
class LinesHost : public test::FakeHost {
public:
    void setStatusText(const std::string& text) override { lines.push_back(text); }
    bool logged(const std::string& line) const { return std::count(lines.begin(), lines.end(), line) > 0; }
    std::vector<std::string> lines;
};

// Lists a page and the viewer frames of `viewers`; a navigation replaces them by `viewersAfterNavigate`.
struct ScriptedBrowser {
    std::vector<std::string> viewers, viewersAfterNavigate;
    std::set<std::string> silent;  // methods left unanswered
    std::string getTargetsReply;   // replaces the normal answer when set
    // This is the object the viewer script is made to return. Its text holds a line feed, so
    // saving can be checked to turn it into CRLF.
    json evalValue = {{"ok", true}, {"textLen", 3}, {"text", "a\nb"}, {"replyType", "r"}, {"messageId", "m"}};
    // Every parsed request is kept in order, including ones left unanswered, because it is pushed
    // before the silent check.
    std::vector<json> requests;

    // Returns the reply text for a request, or nullopt to leave it unanswered. head reuses the
    // request's own id, so the session files the reply under the matching wait.
    std::optional<std::string> answer(const json& request) {
        requests.push_back(request);
        const std::string method = request.value("method", "");
        const std::string head = R"({"id":)" + request["id"].dump() + ",";
        if (silent.count(method)) return std::nullopt;
        if (method == "Target.getTargets") {
            if (!getTargetsReply.empty()) return head + getTargetsReply;
            // The page target is listed first. Its type is page and its URL is a file, so it never
            // counts as a viewer.
            json infos = json::array({{{"type", "page"}, {"url", "file:///a.pdf"}, {"targetId", "PAGE"}}});
            for (const auto& v : viewers)
                infos.push_back({{"type", "iframe"}, {"url", std::string(kPdfViewerOrigin) + "index.html"}, {"targetId", v}});
            return head + R"("result":{"targetInfos":)" + infos.dump() + "}}";
        }
        if (method == "Target.attachToTarget")
            return head + R"("result":{"sessionId":"S-)" + request["params"]["targetId"].get<std::string>() + "\"}}";
        if (method == "Runtime.evaluate")
            return head + R"("result":{"result":{"type":"object","value":)" + evalValue.dump() + "}}}";
        if (method == "Page.navigate") {
            // Navigating swaps in the second list, the way a new document's viewer frame shows up
            // after a load.
            viewers = viewersAfterNavigate;
            return head + R"("result":{"frameId":"F"}})";
        }
        // Any other method gets a method-not-found error.
        return head + R"("error":{"code":-32601,"message":"unknown"}})";
    }
    int count(const std::string& method) const {
        return static_cast<int>(std::count_if(requests.begin(), requests.end(),
                                              [&](const json& r) { return r.value("method", "") == method; }));
    }
    // Returns the newest request of that method. It throws when there is none, so a missing
    // request fails the test instead of reading a stale one.
    const json& last(const std::string& method) const {
        for (auto it = requests.rbegin(); it != requests.rend(); ++it)
            if (it->value("method", "") == method) return *it;
        throw std::runtime_error("no " + method);
    }
};

class PdfCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetLogHost(&host);
        auto socket = std::make_unique<test::FakeSocket>();
        // Each sent text is recorded, and any reply is posted to the host queue at once. The
        // session handles it only when a command waits and drains that queue.
        socket->onSend = [this](const std::string& text) {
            sent.push_back(text);
            if (auto reply = browser.answer(json::parse(text))) host.postMessage(WM_CDPMSG, 0, *reply);
        };
        session.adopt(std::move(socket), "ws://127.0.0.1:1/devtools/browser/x");
        host.onMessage = [this](int m, int w, std::string t) {
            if (m == WM_CDPMSG) session.HandleCdpWindowMessage(w, std::move(t));
        };
    }
    void TearDown() override { SetLogHost(nullptr); }

    LinesHost host;
    CdpSession session{host};
    Settings settings;
    Folders folders;
    // ctx holds the host, session, settings and folders, all declared above it, so they exist
    // before it is built.
    RunContext ctx{host, session, nullptr, settings, folders};
    ScriptedBrowser browser;
    std::vector<std::string> sent;
    test::TempDir tmp;
    const std::string dir = tmp.path();
};

TEST_F(PdfCommandsTest, FindLogsTheExchangeAndTakesTheFirstListedViewer) {
    // With no viewer listed, the first request gets id 101 and both the request and the not-found
    // result are logged.
    EXPECT_EQ(FindPdfViewerTargetId(ctx), "");
    EXPECT_EQ(sent.at(0), R"({"id":101,"method":"Target.getTargets"})");
    EXPECT_TRUE(host.logged(R"(FindPdfViewerTargetId req = {"id":101,"method":"Target.getTargets"})"));
    EXPECT_TRUE(host.logged("FindPdfViewerTargetId: not found"));

    browser.viewers = {"V1", "V2"};
    EXPECT_EQ(FindPdfViewerTargetId(ctx), "V1");
    EXPECT_TRUE(host.logged("FindPdfViewerTargetId hit = V1 url=" + std::string(kPdfViewerOrigin) + "index.html"));
    // The second argument skips V1, so the next viewer in list order, V2, is returned.
    EXPECT_EQ(FindPdfViewerTargetId(ctx, "V1"), "V2");
}

TEST_F(PdfCommandsTest, AMalformedOrMissingTargetListIsNoViewerWithoutFurtherLines) {
    // An error reply, a result without targetInfos, and targetInfos that is not an array all give
    // an empty id. The raw reply is the last line logged, with no not-found line after it.
    for (const char* reply : {R"("error":{"code":1,"message":"x"}})", R"("result":{}})", R"("result":{"targetInfos":{}}})"}) {
        browser.getTargetsReply = reply;
        host.lines.clear();
        EXPECT_EQ(FindPdfViewerTargetId(ctx), "") << reply;
        EXPECT_EQ(host.lines.back().rfind("FindPdfViewerTargetId res = ", 0), 0u) << reply;
    }
    browser.silent = {"Target.getTargets"};
    host.lines.clear();
    EXPECT_EQ(FindPdfViewerTargetId(ctx), "");
    // An unanswered list request ends in the session's timeout object, which is logged as the
    // reply.
    EXPECT_EQ(host.lines.back(), R"(FindPdfViewerTargetId res = {"error":"timeout"})");
}

TEST_F(PdfCommandsTest, EveryAttachMakesANewFlatSession) {
    EXPECT_EQ(AttachPdfViewerTarget(ctx), "");
    EXPECT_TRUE(host.logged("AttachPdfViewerTarget: targetId not found"));
    // When no viewer is found, no attach request is sent.
    EXPECT_EQ(browser.count("Target.attachToTarget"), 0);

    browser.viewers = {"V1"};
    EXPECT_EQ(AttachPdfViewerTarget(ctx), "S-V1");
    EXPECT_EQ(AttachPdfViewerTarget(ctx), "S-V1");
    EXPECT_EQ(browser.count("Target.attachToTarget"), 2);
    // Every attach searches first, and here the first search found nothing. The ids run getTargets
    // 101, then getTargets 102 with attach 103, then getTargets 104 with attach 105.
    EXPECT_EQ(sent.back(), R"({"id":105,"method":"Target.attachToTarget","params":{"targetId":"V1","flatten":true}})");
    EXPECT_TRUE(host.logged("AttachPdfViewerTarget sid = S-V1"));

    browser.silent = {"Target.attachToTarget"};
    // An unanswered attach gives an empty session id.
    EXPECT_EQ(AttachPdfViewerTarget(ctx), "");
}

TEST_F(PdfCommandsTest, TheWaitSearchesEvery300MsAndHandlesEventsMeanwhile) {
    // A zero wait gives up before searching even once.
    EXPECT_FALSE(WaitForPdfViewerTarget(ctx, 0));
    EXPECT_EQ(browser.count("Target.getTargets"), 0);
    EXPECT_TRUE(host.logged("WaitForPdfViewerTarget timeout"));

    EXPECT_FALSE(WaitForPdfViewerTarget(ctx, 1000));
    EXPECT_EQ(browser.count("Target.getTargets"), 4);  // at 0, 300, 600 and 900 ms
    // The fake clock stands at 1200 ms, one 300 ms pause past the last search at 900 ms.
    EXPECT_EQ(host.now, 1200u);

    bool handled = false, justPosted = false;
    int pauses = 0;
    host.onMessage = [this, &handled](int m, int w, std::string t) {
        if (m == 12345) handled = true;
        if (m == WM_CDPMSG) session.HandleCdpWindowMessage(w, std::move(t));
    };
    // Each pause first finds a message of the window's to handle, then lets the clock move.
    host.beforeIdle = [&] {
        if (std::exchange(justPosted, false)) return;
        justPosted = true;
        if (++pauses == 2) browser.viewers = {"V9"};
        host.postMessage(12345);
    };
    // The request log is cleared so that the count covers only this wait.
    browser.requests.clear();
    EXPECT_TRUE(WaitForPdfViewerTarget(ctx, 15000));
    EXPECT_TRUE(handled) << "the pause did not handle a posted message";
    EXPECT_EQ(browser.count("Target.getTargets"), 3);
    EXPECT_TRUE(host.logged("WaitForPdfViewerTarget hit = V9"));
}

TEST_F(PdfCommandsTest, GetPdfTextEvaluatesTheScriptInTheViewersSession) {
    // With no viewer to attach to, the command answers with a failure and never evaluates.
    EXPECT_EQ(GetPDFText(ctx), R"({"ok":false,"error":"attach failed"})");

    browser.viewers = {"V1"};
    EXPECT_EQ(GetPDFText(ctx), browser.evalValue.dump());
    const json& eval = browser.last("Runtime.evaluate");
    EXPECT_EQ(eval["sessionId"], "S-V1");
    // The script is evaluated in the viewer's own session, S-V1, returning by value and awaiting
    // its promise.
    EXPECT_EQ(eval["params"], json({{"expression", PdfTextScript()}, {"returnByValue", true}, {"awaitPromise", true}}));
    EXPECT_TRUE(host.logged("GetPdfTextViaViewerController js = " + PdfTextScript()));

    // An empty session id is refused before anything is sent.
    EXPECT_EQ(CDP_Eval(ctx, "", "1", 100), R"({"ok":false,"error":"empty sessionId"})");
    EXPECT_EQ(GetPdfTextViaViewerController(ctx, "", 100), R"({"ok":false,"error":"empty sessionId"})");
}

TEST_F(PdfCommandsTest, OpenPdfNavigatesAndAnswersOkWhateverTheBrowserSaid) {
    // The path is checked before the session id, and neither refusal sends anything.
    EXPECT_EQ(OpenPDF(ctx, "", "P"), R"({"ok":false,"error":"empty path"})");
    EXPECT_EQ(OpenPDF(ctx, "/x.pdf", ""), R"({"ok":false,"error":"empty sessionId"})");
    EXPECT_TRUE(sent.empty());

    browser.silent = {"Page.navigate"};
    // The navigate gets no answer, yet the command still answers ok. In the file URL a space
    // becomes %20 and # becomes %23, and the id is 101 because nothing was sent before it.
    EXPECT_EQ(OpenPDF(ctx, "/d/a b#1.pdf", "P"), R"({"ok":true,"url":"file:///d/a%20b%231.pdf","sessionId":"P"})");
    EXPECT_EQ(sent.back(),
              R"({"id":101,"sessionId":"P","method":"Page.navigate","params":{"url":"file:///d/a%20b%231.pdf"}})");
    EXPECT_TRUE(host.logged(R"(OpenPDF res = {"error":"timeout"})"));
}

TEST_F(PdfCommandsTest, OpenPdf2ChecksItsArgumentsInOrderBeforeSendingAnything) {
    // Each case fills one more argument, so the error names the first one still empty.
    const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
        {"", "", "", "empty path1"},
        {"/a.pdf", "", "", "empty path2"},
        {"/a.pdf", "/a.txt", "", "empty sessionId"},
    };
    for (const auto& [path1, path2, sid, error] : cases) {
        EXPECT_EQ(OpenPDF2(ctx, path1, path2, sid), std::string(R"({"ok":false,"error":")") + error + "\"}");
        EXPECT_EQ(PDFtoText(ctx, path1, path2, sid), std::string(R"({"ok":false,"error":")") + error + "\"}");
    }
    EXPECT_TRUE(sent.empty());
}

TEST_F(PdfCommandsTest, OpenPdf2ReadsTheNewViewerNotTheOneOfThePreviousDocument) {
    browser.viewers = {"OLD"};
    browser.viewersAfterNavigate = {"OLD", "NEW"};  // the old frame is still listed for a moment
    const std::string path2 = dir + "/out.txt";
    // The navigate carries id 102, so one request goes out before it. The attach then picks NEW
    // even though OLD comes first in the list.
    const std::string reply = OpenPDF2(ctx, "/in.pdf", path2, "P");
    EXPECT_EQ(reply, R"({"ok":true,"path":)" + JsonQuote(path2) + R"(,"textLen":3})");
    EXPECT_EQ(browser.last("Target.attachToTarget")["params"]["targetId"], "NEW");
    // The script's text is saved with each line ending in CRLF.
    EXPECT_EQ(ReadFileBytes(path2), "a\r\nb\r\n");
    EXPECT_TRUE(host.logged("OpenPDF2 saveRes = " + reply));
    EXPECT_TRUE(host.logged(R"(OpenPDF2 navigate res = {"id":102,"result":{"frameId":"F"}})"));
}

TEST_F(PdfCommandsTest, PdfToTextDiffersFromOpenPdf2OnlyInItsLogLines) {
    browser.viewersAfterNavigate = {"V"};
    const std::string path2 = dir + "/out.txt";
    const std::string reply = PDFtoText(ctx, "/in.pdf", path2, "P");
    EXPECT_EQ(reply, R"({"ok":true,"path":)" + JsonQuote(path2) + R"(,"textLen":3})");
    EXPECT_TRUE(host.logged("PDFtoText saveRes = " + reply));
    // The request line is logged under the PDFtoText name instead of OpenPDF2, while the answer
    // has the same shape.
    EXPECT_TRUE(host.logged(R"(PDFtoText req = {"id":102,"sessionId":"P","method":"Page.navigate","params":{"url":"file:///in.pdf"}})"));
}

TEST_F(PdfCommandsTest, OpenPdf2WithoutAViewerEndsWithTheFileUrl) {
    // A 1000 ms wait finds no viewer, so the error carries the encoded file URL. Nothing is
    // evaluated and no file is written.
    EXPECT_EQ(OpenPDF2(ctx, "/d/not a pdf.txt", dir + "/out.txt", "P", 1000),
              R"({"ok":false,"error":"pdf viewer target timeout","url":"file:///d/not%20a%20pdf.txt"})");
    EXPECT_FALSE(std::filesystem::exists(dir + "/out.txt"));
    EXPECT_EQ(browser.count("Runtime.evaluate"), 0);
}

TEST_F(PdfCommandsTest, AViewerWithoutTextSavesNothing) {
    browser.viewersAfterNavigate = {"V"};
    // The script reports ok false, so the answer names the output path and nothing is saved.
    browser.evalValue = {{"ok", false}, {"textLen", 0}, {"text", ""}, {"replyType", ""}, {"messageId", ""}};
    const std::string path2 = dir + "/out.txt";
    EXPECT_EQ(OpenPDF2(ctx, "/in.pdf", path2, "P"),
              R"({"ok":false,"error":"GetPDFText failed","path":)" + JsonQuote(path2) + "}");
    EXPECT_FALSE(std::filesystem::exists(path2));
}

}  // namespace
}  // namespace gs

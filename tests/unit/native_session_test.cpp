// Page input and page captures on a CdpSession over a scripted socket: request texts and ids,
// the awaited mouse press, and which capture reply is written where.
#include "base/folders.h"
#include "base/log.h"
#include "base/text.h"
#include "cdp/session.h"
#include "native/cdp_page_input.h"
#include "native/page_capture.h"
#include "tests/fakes/fake_host.h"
#include "tests/fakes/fake_platform.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace gs {
namespace {

using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

class LogHost : public test::FakeHost {
public:
    Strings lines;
    void setStatusText(const std::string& text) override { lines.push_back(text); }
};

class NativeSessionTest : public ::testing::Test {
protected:
    // The app folder is pointed into the temporary directory. Session id S and markReady let
    // requests be sent at once without a real connection.
    void SetUp() override {
        folders_.AppDir = root_ + "/";
        auto socket = std::make_unique<test::FakeSocket>();
        // The raw pointer stays usable because the session takes ownership of the socket through
        // adopt and lives as long as the fixture.
        sock_ = socket.get();
        session_.adopt(std::move(socket), "ws://127.0.0.1:1/devtools/browser/x");
        session_.StrGSession1 = "S";
        session_.markReady();
        // Posted messages reach the session the way a window procedure would pass them on. Only
        // WM_CDPMSG is forwarded, so other messages are dropped.
        host_.onMessage = [this](int message, int wparam, std::string text) {
            if (message == WM_CDPMSG) session_.HandleCdpWindowMessage(wparam, std::move(text));
        };
        SetLogHost(&host_);
    }
    void TearDown() override { SetLogHost(nullptr); }
    // What the browser would answer, as the reader thread would post it.
    void reply(const std::string& message) { host_.postMessage(WM_CDPMSG, 0, message); }

    test::TempDir dir_;
    // dir_ is declared before root_, so the temporary directory exists before its path is read.
    const std::string root_ = dir_.path();
    Folders folders_;
    LogHost host_;
    // host_ is declared above session_, so the host the session keeps a reference to is built
    // first.
    CdpSession session_{host_};
    test::FakeSocket* sock_ = nullptr;
};

TEST_F(NativeSessionTest, InputRequestsTakeConsecutiveEvaluationIds) {
    // Only the press gets a reply, under its own id 3002. The other three requests get no answer,
    // yet they still go out in order with ids 3001 to 3004.
    sock_->onSend = [this](const std::string& text) {
        if (text.find("mousePressed") != std::string::npos) reply(R"({"id":3002,"result":{}})");
    };
    CdpPageInput input(session_);
    // The <br> becomes a line feed, and the trailing CRLF is kept in the text sent.
    input.SendInsertText("a<br>b\r\n");
    input.SendMouseClick(10, 20);
    input.SendKeyEvent("keyDown", "a", "KeyA", 65, 0);
    const Strings expected = {
        R"({"id":3001,"sessionId":"S","method":"Input.insertText","params":{"text":"a\nb\r\n"}})",
        R"({"id":3002,"sessionId":"S","method":"Input.dispatchMouseEvent","params":{"type":"mousePressed","x":10,"y":20,"button":"left","clickCount":1}})",
        R"({"id":3003,"sessionId":"S","method":"Input.dispatchMouseEvent","params":{"type":"mouseReleased","x":10,"y":20,"button":"left","clickCount":1}})",
        R"({"id":3004,"sessionId":"S","method":"Input.dispatchKeyEvent","params":{"type":"keyDown","key":"a","code":"KeyA","windowsVirtualKeyCode":65,"nativeVirtualKeyCode":65}})",
    };
    EXPECT_EQ(sock_->sent, expected);
}

TEST_F(NativeSessionTest, ARefusedOrUnansweredPressFailsWithoutARelease) {
    CdpPageInput input(session_);
    struct Case {
        std::string answer;  // empty: no answer at all
        std::string message;
    };
    // A refused press puts the whole error reply into the exception text. With no reply, the
    // session's timeout object is quoted instead.
    const Case cases[] = {
        {R"({"id":3001,"error":{"code":-32602,"message":"bad"}})",
         R"(Input.dispatchMouseEvent (down) error: {"id":3001,"error":{"code":-32602,"message":"bad"}})"},
        {"", R"(Input.dispatchMouseEvent (down) error: {"error":"timeout"})"},
    };
    for (const Case& c : cases) {
        sock_->sent.clear();
        // The reply is posted from inside the send, so it is already queued when the press starts
        // waiting for it.
        sock_->onSend = [&](const std::string&) {
            if (!c.answer.empty()) reply(c.answer);
        };
        try {
            input.SendMouseClick(1, 2);
            ADD_FAILURE() << "no failure for " << c.answer;
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        EXPECT_EQ(sock_->sent.size(), 1u) << "a release followed a failed press";
    }
}

TEST_F(NativeSessionTest, OnlyTheLatestCaptureIsWrittenAndItsFolderIsCreated) {
    PageCaptures captures(session_, folders_);
    // Both PNG saves go out before any reply. The second replaces the pending id with 1002, and
    // its .txt is replaced by .png.
    captures.SaveToPNG("first");
    captures.SaveToPNG("second.txt");
    ASSERT_EQ(sock_->sent.size(), 2u);
    EXPECT_EQ(sock_->sent[0],
              R"({"id":1001,"sessionId":"S","method":"Page.captureScreenshot","params":{"format":"png","fromSurface":true}})");
    EXPECT_EQ(captures.pendingPngId(), 1002);
    // Reply 1001 no longer matches the pending id, so first.png is never written.
    reply(R"({"id":1001,"result":{"data":"QUFB"}})");
    reply(R"({"id":1002,"result":{"data":"QkJC"}})");
    // Replies are only handled when the host drains its queue.
    host_.processMessages();
    EXPECT_FALSE(fs::exists(folders_.OutDir() + "first.png"));
    EXPECT_EQ(ReadFileBytes(folders_.OutDir() + "second.png").value_or(""), "BBB");
    EXPECT_EQ(captures.pendingPngId(), 0);

    // The folders new and sub do not exist yet. SaveToPDF creates them while sending, before any
    // reply arrives, as the directory check shows.
    const std::string deep = root_ + "/new/sub/x.txt";
    captures.SaveToPDF(deep);
    EXPECT_EQ(sock_->sent.back(),
              R"({"id":1003,"sessionId":"S","method":"Page.printToPDF","params":{"printBackground":true}})");
    EXPECT_TRUE(fs::is_directory(root_ + "/new/sub"));
    // The error reply for 1003 is logged with the browser's message and writes no file.
    reply(R"({"id":1003,"error":{"code":-32000,"message":"Printing failed"}})");
    reply(R"({"id":1003,"result":{"data":"Q0ND"}})");  // a late duplicate finds nobody waiting
    host_.processMessages();
    EXPECT_FALSE(fs::exists(root_ + "/new/sub/x.pdf"));
    EXPECT_TRUE(std::any_of(host_.lines.begin(), host_.lines.end(), [](const std::string& line) {
        return line.rfind("printBackground save failed: ", 0) == 0 && line.find("Printing failed") != std::string::npos;
    }));
}

}  // namespace
}  // namespace gs

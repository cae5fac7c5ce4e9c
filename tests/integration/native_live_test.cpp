// Native commands against Debian's real headless Chromium, reached as a page script reaches them:
// typed text and clicks arrive in the page, key events too, PDF and PNG captures hold the page.
#include "app/form.h"
#include "base/log.h"
#include "base/json_text.h"
#include "base/text.h"
#include "cdp/session.h"
#include "tests/support/live_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace gs {
namespace {

namespace fs = std::filesystem;

// The button's box spans x 100 to 180 and y 100 to 140, so a click at 140|120 hits its centre; the
// keydown listener records each key as key/code/keyCode.
const char* const kInputPage = R"html(<!doctype html><title>input</title>
<textarea id="t"></textarea><input id="i">
<button id="b" style="position:absolute;left:100px;top:100px;width:80px;height:40px"
        onclick="window.__clicks = (window.__clicks || 0) + 1">go</button>
<script>
  window.__keys = [];
  document.getElementById('i').addEventListener('keydown', e => window.__keys.push(e.key + '/' + e.code + '/' + e.keyCode));
</script>)html";

// Fixture over the shared live browser session: it evaluates script in the page, serves and loads
// pages, calls bridge methods until their promises settle, and captures shell command output.
class NativeLive : public test::LiveSessionSuite<NativeLive> {
protected:
    std::string Eval(const std::string& expression) {
        return form().session.EvaluateInPage(form().session.StrGSession1, expression, true);
    }
    void Load(const std::string& path, const std::string& body) {
        session->pages.set(path, {"text/html; charset=utf-8", body});
        // ASSERT_TRUE inside a helper returns only from the helper; the test records the failure
        // but keeps running.
        ASSERT_TRUE(session->load(path, 30000)) << "no load of " << path;
    }
    // Calls a bridge method from the page and pumps until its promise settled: "resolved:" or
    // "rejected:" and the value.
    std::string Call(const std::string& call) {
        // __settled is cleared first so a value left by an earlier call cannot pass for this one;
        // the wrapper returns 0, so the evaluation does not wait on the promise.
        Eval("(() => { window.__settled = undefined; window.external." + call +
             ".then(v => { window.__settled = 'resolved:' + v; }, e => { window.__settled = 'rejected:' + e; });"
             " return 0; })()");
        // Up to 300 rounds of 50 ms, about 15 s in all; the host loop is pumped between polls so
        // the native side's replies get delivered.
        for (int i = 0; i < 300; ++i) {
            host().runUntil([] { return false; }, 50);
            const std::string settled = Eval("window.__settled === undefined ? '' : window.__settled");
            // An empty string means not settled yet; a settled value is never empty, because it
            // always begins with resolved: or rejected:.
            if (!settled.empty()) return settled;
        }
        return "<never settled>";
    }
    std::string Memo() { return host().memoText(); }
    std::string Output(const std::string& command) {
        std::string out;
        // pclose is the deleter, so the pipe is closed on return; if popen fails, the null pointer
        // ends the loop at once and the output stays empty.
        std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
        char buffer[4096];
        while (pipe && fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
        return out;
    }
};

TEST_F(NativeLive, TypedTextClicksAndKeyEventsReachThePage) {
    Load("/input.html", kInputPage);
    Eval("document.getElementById('t').focus(), 0");
    // Per the expected value below, the three asterisks arrive in the focused textarea as '#'.
    EXPECT_EQ(Call("ExecuteNative('CDP_InsertText=日本 a***b')"), "resolved:ok");
    // ExpandTokens appends CR LF; the text area keeps it as a line break.
    EXPECT_EQ(Eval("JSON.stringify(document.getElementById('t').value)"), R"("日本 a#b\n")");

    // 140|120 is the centre of the button, so its onclick runs exactly once.
    EXPECT_EQ(Call("ExecuteNative('CDP_MouseClick=140|120')"), "resolved:ok");
    EXPECT_EQ(Eval("String(window.__clicks)"), "1");

    Eval("document.getElementById('i').focus(), 0");
    EXPECT_EQ(Call("ExecuteNative('CDP_KeyEvent=rawKeyDown|q|KeyQ|81|0')"), "resolved:ok");
    EXPECT_EQ(Eval("window.__keys.join()"), "q/KeyQ/81");
    EXPECT_EQ(Call("ExecuteNative('CDP_KeyEvent=rawKeyDown|q|KeyQ|81')"), "resolved:ok");  // four fields
    // The four-field form still resolves ok, but the memo shows err and, as checked next, no
    // second key reaches the input.
    EXPECT_EQ(Memo(), "err\r\n\r\n");
    EXPECT_EQ(Eval("window.__keys.join()"), "q/KeyQ/81");
}

TEST_F(NativeLive, GateAndDispatchOrderSeenFromThePage) {
    Load("/gate.html", "<p>gate</p>");
    // One command per case, paired with what the log and Memo1 must show after it.
    struct Case {
        const char* command;
        const char* logged;  // a line the program must have logged, or "" for none beyond the start lines
        bool display;        // Memo1 shows the timestamp and the text
    };
    const Case cases[] = {
        {"savelog1=lower gate", "", false},
        {"cmd=1&savelog1=by dispatch", "by dispatch", false},
        {"SaveLog1=later&LoadFromFile1=earlier", "ExecuteNative - LoadFromFile1=earlier", false},
        {"SaveLog1=&cmd=empty value", "", true},
        {"SetToken=2&tok_a=1", "", true},
    };
    for (const Case& c : cases) {
        // Memo1 is reset every round so the memo check can tell whether this command wrote to it.
        host().setMemoText("Memo1");
        // Only status lines added after this count belong to the command under test.
        const std::size_t before = host().statusLines().size();
        EXPECT_EQ(Call("ExecuteNative(" + JsonQuote(c.command) + ")"), "resolved:ok");
        const auto lines = host().statusLines();
        const std::vector<std::string> fresh(lines.begin() + static_cast<long>(before), lines.end());
        const auto start = std::find(fresh.begin(), fresh.end(), "ExecuteNative - START");
        ASSERT_NE(start, fresh.end()) << c.command;
        ASSERT_NE(start + 1, fresh.end());
        EXPECT_EQ(*(start + 1), c.command);
        // This counts lines beginning with "ExecuteNative - " from START onward; START is one of
        // them, so a count of 1 means no sub-command logged such a line.
        const auto commandLines = std::count_if(start, fresh.end(), [](const std::string& line) {
            return line.rfind("ExecuteNative - ", 0) == 0;
        });
        if (*c.logged) {
            EXPECT_NE(std::find(start, fresh.end(), c.logged), fresh.end()) << c.command;
        } else {
            EXPECT_EQ(commandLines, 1) << c.command << ": a command ran";
        }
        const std::string memo = Memo();
        // A displayed memo is 25 leading characters, the timestamp, followed by exactly the
        // command; a memo that is not displayed must still read Memo1.
        EXPECT_EQ(memo.size() > 25 && memo.substr(25) == c.command, c.display) << c.command << " memo " << memo;
        if (!c.display) {
            EXPECT_EQ(memo, "Memo1") << c.command;
        }
    }
}

TEST_F(NativeLive, PdfHoldsThePagesTextAndPngThePagesSize) {
    Load("/doc.html", "<h1>Gridscope capture 7351</h1><p>second line</p>");
    // The path passed in ends in .txt, but the file is awaited as page.pdf beside it, so the
    // capture is expected under the .pdf extension.
    const std::string pdf = session->home.file("caps/page.txt");
    EXPECT_EQ(Call("SaveToPDF(" + std::string("'") + pdf + "')"), "resolved:ok");
    const std::string pdfPath = session->home.file("caps/page.pdf");
    ASSERT_TRUE(host().runUntil([&] { return fs::exists(pdfPath); }, 30000)) << "no PDF written";
    // pdftotext writes the PDF's text to standard output; finding the heading there shows the page
    // content was captured.
    EXPECT_NE(Output("pdftotext '" + pdfPath + "' -").find("Gridscope capture 7351"), std::string::npos);

    // An empty path sends the capture to output.png in the out folder.
    EXPECT_EQ(Call("SaveToPNG('')"), "resolved:ok");
    const std::string png = form().folders.OutDir() + "output.png";
    ASSERT_TRUE(host().runUntil([&] { return fs::exists(png); }, 30000)) << "no PNG written";
    const std::string bytes = ReadFileBytes(png).value_or("");
    ASSERT_GT(bytes.size(), 24u);
    // Bytes 1 to 3 of the PNG signature spell PNG; byte 0 is not checked.
    ASSERT_EQ(bytes.substr(1, 3), "PNG");
    // Reads a big-endian 32-bit number; in a PNG, the IHDR chunk holds the width at offset 16 and
    // the height at offset 20.
    auto be32 = [&](std::size_t at) {
        return (static_cast<unsigned char>(bytes[at]) << 24) | (static_cast<unsigned char>(bytes[at + 1]) << 16) |
               (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
    };
    // The capture is measured in device pixels, so the CSS viewport is scaled by devicePixelRatio
    // and rounded; for example, width 1280 at ratio 1.5 gives 1920.
    const std::string size = Eval("Math.round(innerWidth * devicePixelRatio) + 'x' + Math.round(innerHeight * devicePixelRatio)");
    EXPECT_EQ(std::to_string(be32(16)) + "x" + std::to_string(be32(20)), size);
}

TEST_F(NativeLive, TwoPngRequestsBeforeTheFirstAnswerWriteOnlyTheSecond) {
    Load("/two.html", "<p>two captures</p>");
    const std::string first = session->home.file("first.png"), second = session->home.file("second.png");
    // Both requests go out before the host loop is pumped, so no answer can arrive between them.
    form().native.SaveToPNG(first);
    form().native.SaveToPNG(second);
    ASSERT_TRUE(host().runUntil([&] { return fs::exists(second); }, 30000)) << "no PNG written";
    // The browser answers in order: by now the first answer came and was ignored.
    EXPECT_FALSE(fs::exists(first));
}

}  // namespace
}  // namespace gs

// The CDP session against Debian's real headless Chromium, started by the program's own set-up:
// snapshots of served pages, frame and context tracking, large messages both ways, a clean close.
// One browser serves the whole binary; the close test runs last.
#include "app/form.h"
#include "base/log.h"
#include "app/system_platform.h"
#include "base/text.h"
#include "browser/reader_thread.h"
#include "cdp/session.h"
#include "cdp/session_init.h"
#include "tests/support/free_port.h"
#include "tests/support/live_session.h"
#include "tests/support/loop_host.h"
#include "tests/support/page_server.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>

namespace gs {
namespace {

// A 5 MB page takes the browser tens of seconds to lay out on a busy machine.
constexpr int kLoadLimitMs = 120000;

// The live session, host() and form() used below come from test::LiveSessionSuite, which is given
// this class as its parameter.
class CdpSessionIntegration : public test::LiveSessionSuite<CdpSessionIntegration> {};

TEST_F(CdpSessionIntegration, SetUpReportsReadyAndHandsTheSocketToTheReader) {
    EXPECT_TRUE(host().statusContains("CDP Ready & WM_APP_ADVANCE posted"));
    // The reader thread reports its start on its own, so the host is pumped for up to 5 s until
    // that line appears.
    EXPECT_TRUE(host().runUntil([&] { return host().statusContains("TCDPReaderThread Execute: start"); }, 5000));
    const auto memo = host().memo();
    ASSERT_GE(memo.size(), 2u);
    // The first memo line is the WebSocket address the set-up connected to, and the second is the
    // answer to Browser.getVersion.
    EXPECT_TRUE(StartsWithNoCase(memo[0], "CDP WS: ws://127.0.0.1:"));
    EXPECT_NE(memo[1].find("\"product\":"), std::string::npos);  // Browser.getVersion's answer
    EXPECT_FALSE(form().session.StrGSession1.empty());
    EXPECT_FALSE(form().session.pageTargetId.empty());
}

TEST_F(CdpSessionIntegration, SnapshotReturnsAddressTitleWholeHtmlAndVisibleText) {
    session->pages.set("/a.html", {"text/html; charset=utf-8",
                                   "<!DOCTYPE html><html><head><title>Hello Page</title></head>"
                                   "<body><p>First line</p><p>Second</p><script>var hidden = 1;</script></body></html>"});
    ASSERT_TRUE(session->load("/a.html", kLoadLimitMs));
    const TPageSnapshot snap = form().session.CaptureCurrentPageSnapshot();
    EXPECT_EQ(snap.Url, session->pages.url("/a.html"));
    EXPECT_EQ(snap.Title, "Hello Page");
    // The served DOCTYPE is not part of the expected Html, so the snapshot holds the markup from
    // the html element onwards.
    EXPECT_EQ(snap.Html, "<html><head><title>Hello Page</title></head><body><p>First line</p><p>Second</p>"
                         "<script>var hidden = 1;</script></body></html>");
    // The script's text is not in Text, and the two paragraphs are separated by one blank line.
    EXPECT_EQ(snap.Text, "First line\n\nSecond");
    EXPECT_EQ(form().runner.lastPageHtml, snap.Html);  // the load handler took the same snapshot
}

TEST_F(CdpSessionIntegration, JapaneseTextAndAFiveMegabyteBodyComeBackIntact) {
    std::string big;
    big.reserve(5u << 20);
    // Lines of the form "行0 データ abc" are appended until the body reaches 5 MiB, 5242880 bytes, so
    // the last line can go slightly beyond that.
    for (int i = 0; big.size() < (5u << 20); ++i) big += "行" + std::to_string(i) + " データ abc\n";
    session->pages.set("/big.html", {"text/html; charset=utf-8",
                                     "<html><head><title>日本語の題</title></head><body><p>こんにちは、世界</p><pre>" +
                                         big + "</pre></body></html>"});
    ASSERT_TRUE(session->load("/big.html", kLoadLimitMs));
    const TPageSnapshot snap = form().session.CaptureCurrentPageSnapshot();
    EXPECT_EQ(snap.Title, "日本語の題");
    // The whole multi-megabyte body must appear unchanged inside the snapshot's Html, which
    // includes each multi-byte character.
    EXPECT_NE(snap.Html.find("<p>こんにちは、世界</p><pre>" + big + "</pre>"), std::string::npos);
    EXPECT_EQ(snap.Text.rfind("こんにちは、世界\n", 0), 0u);
    // The body is searched for without its last newline, so the match does not depend on how the
    // text ends after the pre element.
    EXPECT_NE(snap.Text.find(big.substr(0, big.size() - 1)), std::string::npos);
}

TEST_F(CdpSessionIntegration, TheMainFrameAndItsContextAreFollowedAcrossNavigations) {
    session->pages.set("/one.html", {"text/html", "<title>one</title><p>1</p>"});
    session->pages.set("/two.html", {"text/html", "<title>two</title><p>2</p>"});
    // A 0 here means no page has loaded yet; each navigation must then produce a context id that
    // is neither 0 nor the id of the page before.
    int previous = 0;
    for (const char* path : {"/one.html", "/two.html"}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(session->load(path, kLoadLimitMs));
        // Adopting the new context happens after the load, so the host is pumped for up to 10 s
        // until it is seen.
        ASSERT_TRUE(host().runUntil([&] { return form().session.mainContextId != 0 && form().session.mainContextId != previous; }, 10000));
        EXPECT_FALSE(form().session.mainFrameId.empty());
        EXPECT_EQ(form().session.mainFrameUrl, session->pages.url(path));
        EXPECT_TRUE(host().statusContains("Main context adopted: " + std::to_string(form().session.mainContextId)));
        EXPECT_TRUE(host().statusContains(",\"contextId\":" + std::to_string(form().session.mainContextId) + "}}"));
        // The page bridge must already be present in the newly adopted context.
        EXPECT_EQ(form().session.EvaluateInPage(form().session.StrGSession1, "typeof window.external.SetGlobalVar", true), "function");
        previous = form().session.mainContextId;
    }
}

TEST_F(CdpSessionIntegration, AMultiMegabyteExpressionIsEvaluated) {
    // 3 << 20 is 3145728 characters, so the evaluated length comes back as the text "3145728".
    const std::string expression = "'" + std::string(3u << 20, 'x') + "'.length";
    EXPECT_EQ(form().session.EvaluateInPage(form().session.StrGSession1, expression, true), std::to_string(3u << 20));
    // An object result comes back as "[object]", not as its JSON.
    EXPECT_EQ(form().session.EvaluateInPage(form().session.StrGSession1, "({a: 1})", true), "[object]");
    // An exception thrown in the page is raised in the program as std::runtime_error.
    EXPECT_THROW(form().session.EvaluateInPage(form().session.StrGSession1, "(() => { throw new Error('boom'); })()", true),
                 std::runtime_error);
}

// Runs last: the browser is gone afterwards.
TEST_F(CdpSessionIntegration, ClosingTheBrowserEndsTheReaderQuietly) {
    // Sent raw, without waiting for an answer: closing the browser also ends the socket that the
    // reader thread is reading from.
    form().session.SendCdp(R"({"id":999001,"method":"Browser.close"})");
    EXPECT_TRUE(host().runUntil([&] { return host().statusContains("TCDPReaderThread Execute: end"); }, 15000));
    host().runUntil([] { return false; }, 200);  // anything the reader posted last is handled
    const auto memo = host().memo();
    // A close that the program asked for must not be logged as a disconnect or as a reader
    // exception.
    EXPECT_EQ(std::count(memo.begin(), memo.end(), "[CDP] disconnected"), 0);
    EXPECT_FALSE(host().statusContains("TCDPReaderThread: exception"));
    // No answer can come any more: the waiting form must fail, not wait out its limit.
    EXPECT_THROW(form().session.EvaluateInPage(form().session.StrGSession1, "1", true), std::runtime_error);
}

}  // namespace
}  // namespace gs

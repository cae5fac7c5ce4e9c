// PDF text on Debian's real headless Chromium, through the program's own session: the viewer
// frame, the text script, the text file, and the bridge methods as a page script calls them.
// The PDFs are printed by the same browser from pages served on loopback. One browser serves the
// whole binary.
#include "base/json_text.h"
#include "base/text.h"
#include "cdp/base64.h"
#include "cdp/session.h"
#include "pdf/file_url.h"
#include "pdf/open_pdf.h"
#include "pdf/pdf_text.h"
#include "tests/support/live_session.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>

namespace gs {
namespace {

using nlohmann::json;
using Pages = std::vector<std::vector<std::string>>;

// Each paragraph becomes one line of the PDF's text.
std::string HtmlOf(const Pages& pages) {
    // Declaring UTF-8 makes the browser read the non-ASCII lines as such.
    std::string html = "<html><head><meta charset=\"utf-8\"></head><body>";
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // Every page after the first starts with a forced page break, so each inner vector becomes
        // one PDF page.
        html += i ? "<div style=\"break-before:page\">" : "<div>";
        for (const auto& line : pages[i]) html += "<p>" + line + "</p>";
        html += "</div>";
    }
    return html + "</body></html>";
}

// The viewer's text: the lines joined by LF, without a final one.
std::string TextOf(const Pages& pages) {
    std::string text;
    for (const auto& page : pages)
        for (const auto& line : page) text += (text.empty() ? "" : "\n") + line;
    return text;
}

// The expected text file ends every line in CR LF, the last one included: {{a},{b}} gives a CR LF
// b CR LF.
std::string CrLfFileOf(const Pages& pages) {
    std::string bytes;
    for (const auto& page : pages)
        for (const auto& line : page) bytes += line + "\r\n";
    return bytes;
}

// Fixture over the shared live session: it prints PDFs with the browser, evaluates script in the
// page, and waits for status lines or settled promises.
class PdfTextLive : public test::LiveSessionSuite<PdfTextLive> {
protected:
    RunContext& ctx() { return form().context; }
    CdpSession& cdp() { return form().session; }
    std::string Eval(const std::string& expression) { return cdp().EvaluateInPage(cdp().StrGSession1, expression, true); }

    void Load(const std::string& path, const std::string& body) {
        session->pages.set(path, {"text/html; charset=utf-8", body});
        ASSERT_TRUE(session->load(path, 30000)) << "no load of " << path;
    }

    // Prints the pages to a PDF file with the browser's own printer.
    void MakePdf(const std::string& file, const Pages& pages) {
        // The counter gives every print its own path, so each PDF comes from a freshly served
        // page.
        Load("/print" + std::to_string(++prints_) + ".html", HtmlOf(pages));
        // The id comes from the session's own counter, so the reply can be matched to this
        // request.
        const int id = cdp().NextCdpId();
        const std::string request = "{\"id\":" + std::to_string(id) + ",\"sessionId\":" + JsonQuote(cdp().StrGSession1) +
                                    R"(,"method":"Page.printToPDF","params":{}})";
        const auto reply = cdp().AwaitCdpResponse(request, id, 60000);
        ASSERT_TRUE(reply) << "no answer to Page.printToPDF";
        // printToPDF returns the PDF base64-encoded in result.data; it is decoded and written
        // atomically to the target file.
        WriteFileAtomic(file, DecodeBase64(reply->parsed["result"]["data"].get<std::string>()));
    }

    // Pumps until a status line starting with prefix is shown after the first `from` lines; its rest.
    std::string AwaitLine(const std::string& prefix, std::size_t from, int timeoutMs) {
        std::string found;
        host().runUntil([&] {
            const auto lines = host().statusLines();
            // Scanning starts at from, so lines logged before the action are skipped; the first
            // line with the prefix wins and ends the loop.
            for (std::size_t i = from; i < lines.size() && found.empty(); ++i)
                if (lines[i].rfind(prefix, 0) == 0) found = lines[i].substr(prefix.size());
            return !found.empty();
        }, timeoutMs);
        // Stays empty when the timeout passes without a match.
        return found;
    }

    // Starts the promise that the expression gives in the page and pumps until it settles:
    // "resolved:" or "rejected:" followed by the value as JSON.
    std::string Settle(const std::string& promise) {
        // Promise.resolve().then defers the expression, so even a synchronous throw becomes a
        // rejection instead of failing the evaluation.
        Eval("(() => { window.__settled = undefined; Promise.resolve().then(() => " + promise +
             ").then(v => { window.__settled = 'resolved:' + JSON.stringify(v); },"
             " e => { window.__settled = 'rejected:' + JSON.stringify(e); }); return 0; })()");
        // Up to 600 rounds of 50 ms, about 30 s in all.
        for (int i = 0; i < 600; ++i) {
            host().runUntil([] { return false; }, 50);
            const std::string settled = Eval("window.__settled === undefined ? '' : window.__settled");
            if (!settled.empty()) return settled;
        }
        return "<never settled>";
    }

    // Static inline members are shared by every test in the binary: one temporary folder, and one
    // print counter so page paths never repeat.
    static inline test::TempDir dir;
    static inline int prints_ = 0;
    // Three pages, the first with two lines; they include non-ASCII text and the characters % # ?
    // that take special handling in URLs.
    const Pages kPages = {
        {"First page, first line", "zweite Zeile 日本語のテキスト"},
        {"Second page alone"},
        {"Third page: 100% done? #1"},
    };
};

TEST_F(PdfTextLive, APageScriptTurnsAPdfIntoATextFileThatGetPdfTextThenReadsAgain) {
    const std::string pdf = dir.file("three.pdf"), txt = dir.file("three.txt");
    MakePdf(pdf, kPages);
    Load("/caller.html", "<p>calls OpenPDF2</p>");
    // Only status lines after this mark can be the reply to the call below.
    const std::size_t mark = host().statusLines().size();
    // The call is started without awaiting it; its result is read from the log line instead.
    Eval("window.external.OpenPDF2(" + JsonQuote(pdf) + ", " + JsonQuote(txt) + "); 0");

    const std::string reply = AwaitLine("OpenPDF2 saveRes = ", mark, 60000);
    // textLen counts UTF-16 units of the LF-joined text, the same measure as a page string's
    // length.
    EXPECT_EQ(reply, R"({"ok":true,"path":)" + JsonQuote(txt) + R"(,"textLen":)" +
                         std::to_string(Utf16Length(TextOf(kPages))) + "}");
    EXPECT_EQ(ReadFileBytes(txt), CrLfFileOf(kPages));

    // The page now shows the PDF, and a script there reads it through the bridge.
    const json again = json::parse(Settle("window.external.GetPDFText()").substr(std::string("resolved:").size()));
    EXPECT_EQ(again["ok"], true);
    EXPECT_EQ(again["text"], TextOf(kPages));
    EXPECT_EQ(again["replyType"], "getSelectedTextReply");
}

TEST_F(PdfTextLive, WithoutAPdfShownThereIsNoViewerToAttachTo) {
    Load("/plain.html", "<p>no PDF here</p>");
    // A direct call and the bridge report the same failure.
    EXPECT_EQ(GetPDFText(ctx()), R"({"ok":false,"error":"attach failed"})");
    EXPECT_EQ(Settle("window.external.GetPDFText()"), R"(resolved:{"ok":false,"error":"attach failed"})");
    EXPECT_EQ(Settle("window.external.SavePDFText(" + JsonQuote(dir.file("none.txt")) + ")"),
              R"(resolved:{"ok":false,"error":"GetPDFText failed","path":)" + JsonQuote(dir.file("none.txt")) + "}");
    // A failed read writes no file.
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.txt")));
}

TEST_F(PdfTextLive, AnEmptySecondPathIsAnsweredWithoutNavigating) {
    Load("/stay.html", "<p>stays</p>");
    EXPECT_EQ(Settle("window.external.OpenPDF2(" + JsonQuote(dir.file("three.pdf")) + ", '')"),
              R"(resolved:{"ok":false,"error":"empty path2"})");
    // The page is still the one loaded above, so no navigation started.
    EXPECT_EQ(Eval("location.pathname"), "/stay.html");
}

TEST_F(PdfTextLive, AFileThatIsNoPdfEndsWithTheViewerTimeoutAndItsUrl) {
    const std::string notPdf = dir.file("plain text.txt"), txt = dir.file("never.txt");
    WriteFileAtomic(notPdf, "just text\n");
    // With 3000 as the last argument, a plain text file ends in the viewer timeout; the reply
    // carries the file URL built by PathToFileUrl.
    EXPECT_EQ(OpenPDF2(ctx(), notPdf, txt, cdp().StrGSession1, 3000),
              R"({"ok":false,"error":"pdf viewer target timeout","url":)" + JsonQuote(PathToFileUrl(notPdf)) + "}");
    EXPECT_FALSE(std::filesystem::exists(txt));
}

TEST_F(PdfTextLive, APathWithABlankAHashAndJapaneseCharactersWorks) {
    // A blank, a hash and Japanese in the folder name, plus ? and % in the file names, must all
    // survive the conversion from path to file URL.
    const std::string folder = dir.file("a b#c 日本語");
    std::filesystem::create_directory(folder);
    const std::string pdf = folder + "/報告 #2?.pdf", txt = folder + "/出力 #2%.txt";
    MakePdf(pdf, kPages);
    const json reply = json::parse(PDFtoText(ctx(), pdf, txt, cdp().StrGSession1));
    EXPECT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(reply["path"], txt);
    EXPECT_EQ(ReadFileBytes(txt), CrLfFileOf(kPages));
}

TEST_F(PdfTextLive, EachPdfOpenedInTurnGivesItsOwnText) {
    const Pages first = {{"the first document"}}, second = {{"the second document"}, {"its second page"}};
    MakePdf(dir.file("first.pdf"), first);
    MakePdf(dir.file("second.pdf"), second);
    // First, second, then first again: the third turn shows that a PDF opened earlier is read
    // afresh, not served from the second turn's state.
    for (const auto* pages : {&first, &second, &first}) {
        // Every turn writes the same turn.txt, so each check sees only that turn's output.
        const std::string pdf = dir.file(pages == &first ? "first.pdf" : "second.pdf"), txt = dir.file("turn.txt");
        const json reply = json::parse(OpenPDF2(ctx(), pdf, txt, cdp().StrGSession1));
        EXPECT_EQ(reply["ok"], true) << reply.dump();
        EXPECT_EQ(ReadFileBytes(txt), CrLfFileOf(*pages)) << pdf;
    }
}

TEST_F(PdfTextLive, TheWholeTextOfFiftyPagesArrives) {
    // 50 pages of 30 lines each, 1500 lines in all.
    Pages pages(50);
    for (int p = 0; p < 50; ++p)
        for (int l = 0; l < 30; ++l)
            pages[p].push_back("Page " + std::to_string(p + 1) + " line " + std::to_string(l + 1) +
                               ": the quick brown fox jumps over the lazy dog 日本語");
    const std::string pdf = dir.file("fifty.pdf"), txt = dir.file("fifty.txt");
    MakePdf(pdf, pages);

    const auto start = std::chrono::steady_clock::now();
    const json reply = json::parse(OpenPDF2(ctx(), pdf, txt, cdp().StrGSession1));
    // Measures the whole OpenPDF2 call, from navigation to the written file.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(reply["textLen"], Utf16Length(TextOf(pages)));
    EXPECT_EQ(ReadFileBytes(txt), CrLfFileOf(pages));
    std::cout << "50 pages: " << reply.value("textLen", 0) << " UTF-16 characters in " << seconds
              << " s from navigation to written file\n";
    // RecordProperty adds the figures to the test report, such as the XML output.
    RecordProperty("characters", reply.value("textLen", 0));
    RecordProperty("seconds", std::to_string(seconds));
}

}  // namespace
}  // namespace gs

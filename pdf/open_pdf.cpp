/*
 * Three PDF commands built on one Page.navigate request to a file URL. OpenPDF only navigates and
 * answers ok; OpenPDF2 and PDFtoText share OpenAndSave, which checks its arguments, notes the
 * viewer target listed before navigating, waits for the viewer and has SavePDFText write its text,
 * the two differing only in their LogNames prefixes.
 */
#include "pdf/open_pdf.h"

#include "base/json_text.h"
#include "base/log.h"
#include "base/run_context.h"
#include "cdp/session.h"
#include "pdf/cdp_exchange.h"
#include "pdf/file_url.h"
#include "pdf/pdf_replies.h"
#include "pdf/pdf_text.h"
#include "pdf/pdf_viewer_target.h"

namespace gs {
namespace {

// Log-line prefixes, so each command's entries can be told apart.
struct LogNames {
    const char* request;
    const char* response;
    const char* save;
};

void Navigate(RunContext& ctx, const std::string& sessionId, const std::string& url, const char* requestLog,
              const char* responseLog) {
    // A fresh id from the session lets ExchangeCdp match the reply to this request.
    const int id = ctx.session.NextCdpId();
    const std::string request = "{\"id\":" + std::to_string(id) + R"(,"sessionId":)" + JsonQuote(sessionId) +
                                R"(,"method":"Page.navigate","params":{"url":)" + JsonQuote(url) + "}}";
    LogLine(requestLog + request);
    // The response is only logged; a timeout or a browser error does not stop the caller.
    LogLine(responseLog + ExchangeCdp(ctx.session, request, id, kPdfRequestTimeoutMs).text);
}

std::string OpenAndSave(RunContext& ctx, const std::string& path1, const std::string& path2,
                        const std::string& sessionId, int viewerWaitMs, const LogNames& names) {
    // Checked in order, so with several empty the first named is reported.
    if (path1.empty()) return PdfErrorReply("empty path1");
    if (path2.empty()) return PdfErrorReply("empty path2");
    if (sessionId.empty()) return PdfErrorReply("empty sessionId");
    const std::string url = PathToFileUrl(path1);
    // The viewer of the document being replaced stays listed for a moment after the navigation;
    // reading it would give the previous PDF's text.
    const std::string previousViewer = FindPdfViewerTargetId(ctx);
    Navigate(ctx, sessionId, url, names.request, names.response);
    if (!WaitForPdfViewerTarget(ctx, viewerWaitMs, previousViewer))
        return R"({"ok":false,"error":"pdf viewer target timeout","url":)" + JsonQuote(url) + "}";
    const std::string reply = SavePDFText(ctx, path2, previousViewer);
    LogLine(names.save + reply);
    return reply;
}

}  // namespace

std::string OpenPDF(RunContext& ctx, const std::string& path, const std::string& sessionId) {
    if (path.empty()) return PdfErrorReply("empty path");
    if (sessionId.empty()) return PdfErrorReply("empty sessionId");
    const std::string url = PathToFileUrl(path);
    Navigate(ctx, sessionId, url, "OpenPDF req = ", "OpenPDF res = ");
    // The reply says only that the request was sent, since Navigate reports no outcome.
    return R"({"ok":true,"url":)" + JsonQuote(url) + R"(,"sessionId":)" + JsonQuote(sessionId) + "}";
}

std::string OpenPDF2(RunContext& ctx, const std::string& path1, const std::string& path2,
                     const std::string& sessionId, int viewerWaitMs) {
    return OpenAndSave(ctx, path1, path2, sessionId, viewerWaitMs,
                       {"OpenPDF2 req = ", "OpenPDF2 navigate res = ", "OpenPDF2 saveRes = "});
}

std::string PDFtoText(RunContext& ctx, const std::string& path1, const std::string& path2,
                      const std::string& sessionId, int viewerWaitMs) {
    return OpenAndSave(ctx, path1, path2, sessionId, viewerWaitMs,
                       {"PDFtoText req = ", "PDFtoText navigate res = ", "PDFtoText saveRes = "});
}

}  // namespace gs

/*
 * Reads the PDF viewer's text in three steps. GetPDFText attaches to the viewer frame, evaluates
 * the text script there through CDP_Eval, and passes the raw response to PdfTextReply. SavePDFText
 * hands that result and the path to SavePdfTextReply. Each function checks its own input first and
 * answers an error object, without sending anything, when that input is empty.
 */
#include "pdf/pdf_text.h"

#include "base/json_text.h"
#include "base/log.h"
#include "base/run_context.h"
#include "cdp/session.h"
#include "pdf/cdp_exchange.h"
#include "pdf/pdf_replies.h"
#include "pdf/pdf_text_script.h"
#include "pdf/pdf_viewer_target.h"

namespace gs {

std::string CDP_Eval(RunContext& ctx, const std::string& sessionId, const std::string& expression, int timeoutMs) {
    if (sessionId.empty()) return PdfErrorReply("empty sessionId");
    const int id = ctx.session.NextCdpId();
    // returnByValue brings the script's result object back as JSON inside the response, and
    // awaitPromise makes the browser wait for the async script's promise before replying.
    const std::string request = "{\"id\":" + std::to_string(id) + R"(,"sessionId":)" + JsonQuote(sessionId) +
                                R"(,"method":"Runtime.evaluate","params":{"expression":)" + JsonQuote(expression) +
                                R"(,"returnByValue":true,"awaitPromise":true}})";
    LogLine("CDP_Eval req = " + request);
    // Only the raw response text is returned; parsing it is left to the caller, as PdfTextReply
    // does in GetPDFText.
    const std::string response = ExchangeCdp(ctx.session, request, id, timeoutMs).text;
    LogLine("CDP_Eval res = " + response);
    return response;
}

std::string GetPdfTextViaViewerController(RunContext& ctx, const std::string& sessionId, int timeoutMs) {
    if (sessionId.empty()) return PdfErrorReply("empty sessionId");
    LogLine("GetPdfTextViaViewerController js = " + PdfTextScript());
    const std::string response = CDP_Eval(ctx, sessionId, PdfTextScript(), timeoutMs);
    LogLine("GetPdfTextViaViewerController res = " + response);
    return response;
}

std::string GetPDFText(RunContext& ctx, const std::string& skipTargetId) {
    const std::string sessionId = AttachPdfViewerTarget(ctx, skipTargetId);
    if (sessionId.empty()) return PdfErrorReply("attach failed");
    return PdfTextReply(GetPdfTextViaViewerController(ctx, sessionId, kPdfTextEvalTimeoutMs));
}

std::string SavePDFText(RunContext& ctx, const std::string& path, const std::string& skipTargetId) {
    if (path.empty()) return PdfErrorReply("empty path");
    return SavePdfTextReply(GetPDFText(ctx, skipTargetId), path);
}

}  // namespace gs

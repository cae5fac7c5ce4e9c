#pragma once
// Reading the text of the PDF that the browser's viewer shows, and writing it to a file.
// Every command answers one JSON object text; failures are {"ok":false,"error":...}. Only a
// failure to send (no connection) is thrown, as every CDP wait does.

#include <string>

namespace gs {

struct RunContext;

inline constexpr int kPdfTextEvalTimeoutMs = 15000;

// Runtime.evaluate of expression in sessionId, awaiting its promise; the whole response text.
std::string CDP_Eval(RunContext& ctx, const std::string& sessionId, const std::string& expression, int timeoutMs);
// CDP_Eval of PdfTextScript in the viewer's session.
std::string GetPdfTextViaViewerController(RunContext& ctx, const std::string& sessionId, int timeoutMs);
// The script's result object, or an error object. skipTargetId: a viewer frame not to use.
std::string GetPDFText(RunContext& ctx, const std::string& skipTargetId = {});
// Writes the viewer's text to path; a status object.
std::string SavePDFText(RunContext& ctx, const std::string& path, const std::string& skipTargetId = {});

}  // namespace gs

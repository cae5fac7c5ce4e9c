#pragma once
// Opening a PDF file in the attached page, and turning one into a text file. Each answers one
// JSON object text; failures are {"ok":false,"error":...}.

#include <string>

namespace gs {

struct RunContext;

inline constexpr int kPdfViewerWaitMs = 15000;

// Navigates the page of sessionId to the file; answers ok whatever the browser said.
std::string OpenPDF(RunContext& ctx, const std::string& path, const std::string& sessionId);
// Navigates to path1, waits up to viewerWaitMs for the viewer and writes its text to path2.
// The two differ only in their log lines.
std::string OpenPDF2(RunContext& ctx, const std::string& path1, const std::string& path2,
                     const std::string& sessionId, int viewerWaitMs = kPdfViewerWaitMs);
std::string PDFtoText(RunContext& ctx, const std::string& path1, const std::string& path2,
                      const std::string& sessionId, int viewerWaitMs = kPdfViewerWaitMs);

}  // namespace gs

#pragma once
// The browser's built-in PDF viewer runs in a frame of its own: a target of type "iframe" whose
// URL lies under the viewer extension's origin. Script in the page session cannot reach into it,
// so the PDF text commands find that frame and attach to it with a session of their own.
//
// Every call asks the browser anew; nothing is kept. Each wait pumps the window's messages.

#include <string>

namespace gs {

struct RunContext;

inline constexpr int kPdfRequestTimeoutMs = 10000;
inline constexpr int kPdfViewerPollMs = 300;

// Target id of the first viewer frame the browser lists, or the empty text. skipTargetId: a
// viewer frame known to be on its way out (that of the document a navigation replaces).
std::string FindPdfViewerTargetId(RunContext& ctx, const std::string& skipTargetId = {});
// Session id of a new flat session on that frame, or the empty text. The session stays attached.
std::string AttachPdfViewerTarget(RunContext& ctx, const std::string& skipTargetId = {});
// True as soon as a viewer frame is listed; false once limitMs have passed. The limit is tested
// before each search only, so a slow search can carry the total past it.
bool WaitForPdfViewerTarget(RunContext& ctx, int limitMs, const std::string& skipTargetId = {});

}  // namespace gs

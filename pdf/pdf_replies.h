#pragma once
// What the PDF commands make of the browser's answers, apart from talking to the browser.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace gs {

// Origin of Chromium's built-in PDF viewer extension (its id is fixed by the browser).
inline constexpr std::string_view kPdfViewerOrigin = "chrome-extension://mhjfbmdgcfjbbpaeojofohoefgiehjai/";

struct PdfViewerTarget {
    std::string targetId, url;
};

// The first viewer frame (type "iframe", URL under the viewer origin) of a Target.getTargets
// targetInfos array, passing over skipTargetId. nullopt when none is listed.
std::optional<PdfViewerTarget> FirstPdfViewerTarget(const nlohmann::json& targetInfos,
                                                    std::string_view skipTargetId = {});

// {"ok":false,"error":error}, and the same with "path" after it.
std::string PdfErrorReply(std::string_view error);
std::string PdfErrorReply(std::string_view error, const std::string& path);

// What GetPDFText answers for the text of a Runtime.evaluate response: the script's result
// object with its members in their order, or an error object.
std::string PdfTextReply(const std::string& evalResponse);
// What SavePDFText answers for GetPDFText's answer, writing the text to path when it holds some.
std::string SavePdfTextReply(const std::string& getPdfText, const std::string& path);
// The text file's bytes: UTF-8, every line ended by CR LF (lines split at CR LF, LF or a lone CR).
std::string PdfTextFileBytes(std::string_view text);

}  // namespace gs

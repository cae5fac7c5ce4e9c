/*
 * Builds the JSON reply texts of the PDF commands from browser answers. FirstPdfViewerTarget picks
 * a viewer frame from a target list; PdfTextReply takes the evaluated script's value out of a
 * Runtime.evaluate response; SavePdfTextReply checks that value's ok member, writes its text with
 * CR LF lines and reports path and length. Parsing runs without exceptions, so malformed input
 * gives an error reply; any exception thrown all the same becomes one too.
 */
#include "pdf/pdf_replies.h"

#include "base/json_text.h"
#include "base/text.h"

#include <exception>

namespace gs {
namespace {

// The script's members keep their order in the answer.
using OrderedJson = nlohmann::ordered_json;

// Serves both json flavours; a string comes back unquoted, any other non-null value as its JSON
// text, e.g. true as "true" and 5 as "5".
template <typename Json>
std::string TextMember(const Json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return {};
    return it->is_string() ? it->template get<std::string>() : it->dump();
}

// A number or a plain decimal text as it was written; anything else as 0, so the answer stays JSON.
std::string TextLenOf(const OrderedJson& reply) {
    auto it = reply.find("textLen");
    if (it == reply.end()) return "0";
    if (it->is_number_integer() || it->is_number_unsigned()) return it->dump();
    if (it->is_string() && ParseDecimal(it->get<std::string>())) return it->get<std::string>();
    return "0";
}

}  // namespace

std::optional<PdfViewerTarget> FirstPdfViewerTarget(const nlohmann::json& targetInfos, std::string_view skipTargetId) {
    if (!targetInfos.is_array()) return std::nullopt;
    for (const nlohmann::json& info : targetInfos) {
        if (!info.is_object()) continue;
        PdfViewerTarget target{TextMember(info, "targetId"), TextMember(info, "url")};
        if (TextMember(info, "type") != "iframe" || !target.url.starts_with(kPdfViewerOrigin)) continue;
        // An empty skipTargetId skips nothing.
        if (!skipTargetId.empty() && target.targetId == skipTargetId) continue;
        return target;
    }
    return std::nullopt;
}

std::string PdfErrorReply(std::string_view error) { return R"({"ok":false,"error":)" + JsonQuote(error) + "}"; }

std::string PdfErrorReply(std::string_view error, const std::string& path) {
    return R"({"ok":false,"error":)" + JsonQuote(error) + R"(,"path":)" + JsonQuote(path) + "}";
}

std::string PdfTextReply(const std::string& evalResponse) {
    try {
        // With exceptions off, bad input parses to a discarded value, which is_object rejects.
        const OrderedJson root = OrderedJson::parse(evalResponse, nullptr, false);
        if (!root.is_object()) return PdfErrorReply("invalid cdp json");
        auto result = root.find("result");
        if (result == root.end() || !result->is_object()) return PdfErrorReply("cdp result missing");
        auto inner = result->find("result");
        if (inner == result->end() || !inner->is_object()) return PdfErrorReply("eval result missing");
        auto value = inner->find("value");
        // Only an object result with a value member passes; e.g. a string result is an error.
        if (TextMember(*inner, "type") != "object" || value == inner->end()) return PdfErrorReply("eval value missing");
        return value->dump();
    } catch (const std::exception& e) {
        return PdfErrorReply(e.what());
    }
}

std::string PdfTextFileBytes(std::string_view text) { return WithCrLfLines(text); }

std::string SavePdfTextReply(const std::string& getPdfText, const std::string& path) {
    try {
        const OrderedJson reply = OrderedJson::parse(getPdfText, nullptr, false);
        if (!reply.is_object()) return PdfErrorReply("invalid GetPDFText json");
        // ok may be true or any-case "true", as TextMember turns true into "true"; 1 fails.
        if (ToLowerAscii(TextMember(reply, "ok")) != "true") return PdfErrorReply("GetPDFText failed", path);
        WriteFileAtomic(path, PdfTextFileBytes(TextMember(reply, "text")));
        // textLen is taken from the reply as written, not measured from the text saved.
        return R"({"ok":true,"path":)" + JsonQuote(path) + R"(,"textLen":)" + TextLenOf(reply) + "}";
    } catch (const std::exception& e) {
        return PdfErrorReply(e.what(), path);
    }
}

}  // namespace gs

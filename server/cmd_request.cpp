/*
 * Turns a request's raw parameter text into the value of its "-cmd" parameter and answers the two
 * served paths. DecodeParamText percent-decodes the whole text, including "%u" UTF-16 escapes, and
 * repairs the UTF-8. SplitParamLines and ParamValue then look up the named parameter in the
 * decoded text, and ParamText picks the query or the body by method. IdHTTPServer1CommandGet
 * routes /status and /cmd. CommandReply resolves the name inside the program folder and calls
 * startCommandFile only when ResolveInside reports neither Outside nor NotFound; any exception
 * while answering becomes a 500 reply.
 */
#include "server/cmd_request.h"

#include "base/confined_path.h"
#include "base/log.h"
#include "base/status_board.h"
#include "base/text.h"
#include "base/text_decode.h"
#include "base/json_text.h"

#include <algorithm>

namespace gs {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Returns -1 for anything outside 0-9, a-f and A-F, which makes HexAt reject the whole escape.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The value of count hex digits at text[pos], or -1 when they are not all there.
long HexAt(std::string_view text, std::size_t pos, std::size_t count) {
    // Keeps reads inside text: for "%4" at the end, pos 1 and count 2 reach 3 > 2, so the result
    // is -1 and the '%' stays literal.
    if (pos + count > text.size()) return -1;
    long value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        const int d = HexDigit(text[i]);
        if (d < 0) return -1;
        // Callers ask for 2 or 4 digits, so the value stays below 0x10000; for example "4A" gives
        // 4*16+10 = 74.
        value = value * 16 + d;
    }
    return value;
}


bool IsHighSurrogate(long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Decodes the "%u" escape at text[pos] (with the low half of a surrogate pair right after it)
// into out; returns how many characters it used, 0 when there is no "%u" escape at pos.
std::size_t DecodeUnitEscape(std::string_view text, std::size_t pos, std::string& out) {
    if (pos + 1 >= text.size() || text[pos + 1] != 'u') return 0;
    // When "%u" is not followed by four hex digits, the result is 0. The caller's "%XX" attempt
    // then fails on 'u', so '%' and "u..." are copied literally.
    const long unit = HexAt(text, pos + 2, 4);
    if (unit < 0) return 0;
    // HexAt succeeding guarantees pos+6 <= size, so this substr stays in range. Near the end it
    // may be shorter than 2 characters and simply not match.
    if (IsHighSurrogate(unit) && text.substr(pos + 6, 2) == "%u") {
        const long low = HexAt(text, pos + 8, 4);
        if (IsLowSurrogate(low)) {
            // For "%uD83D%uDE00": 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, using all 12
            // characters.
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            return 12;
        }
    }
    // A high unit without a valid low escape after it, or a lone low unit, uses only its own 6
    // characters. Any following escape is decoded on its own.
    if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
        out += kReplacement;  // half a pair has no UTF-8 form
    } else {
        AppendUtf8(out, static_cast<char32_t>(unit));
    }
    return 6;
}

}  // namespace

// Copies each run up to the next '%' unchanged, then tries "%u", then "%XX", and otherwise keeps
// '%' itself. So "a%41%zz" becomes "aA%zz".
std::string DecodeParamText(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t pct = text.find('%', i);
        // When no '%' is left, min turns npos into the size, so the rest of the text is copied.
        bytes.append(text, i, std::min(pct, text.size()) - i);
        if (pct == std::string_view::npos) break;
        if (const std::size_t used = DecodeUnitEscape(text, pct, bytes)) {
            i = pct + used;
        } else if (const long byte = HexAt(text, pct + 1, 2); byte >= 0) {
            // Bytes above 0x7F go in raw and may form invalid sequences; only RepairUtf8 at the
            // end turns them into valid text.
            bytes += static_cast<char>(byte);
            i = pct + 3;
        } else {
            bytes += '%';
            i = pct + 1;
        }
    }
    return RepairUtf8(std::move(bytes));
}

// The views point into decoded, which must outlive the result. Adjacent separators keep an empty
// piece between them ("a&&b" gives "a", "", "b"), while a trailing separator adds no empty last
// piece.
std::vector<std::string_view> SplitParamLines(std::string_view decoded) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const char c = decoded[i];
        if (c != '&' && c != '\r' && c != '\n') continue;
        lines.push_back(decoded.substr(start, i - start));
        // Consumes the LF of CR LF, so "a\r\nb" splits into two lines rather than three.
        if (c == '\r' && i + 1 < decoded.size() && decoded[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < decoded.size()) lines.push_back(decoded.substr(start));
    return lines;
}

// Splitting happens after decoding, so a "%26" inside a value becomes '&' and cuts the value. A
// value may hold further '=' signs, and lines without '=' are skipped. An absent parameter and an
// empty one both give "".
std::string ParamValue(std::string_view decoded, std::string_view name) {
    for (std::string_view line : SplitParamLines(decoded)) {
        const std::size_t eq = line.find('=');
        if (eq != std::string_view::npos && EqualsNoCase(line.substr(0, eq), name)) {
            return std::string(line.substr(eq + 1));
        }
    }
    return {};
}

// The view points into request. HEAD, PUT and other methods give no parameters.
std::string_view ParamText(const HttpRequest& request) {
    if (EqualsNoCase(request.method, "get")) return request.query;
    if (EqualsNoCase(request.method, "post")) return request.body;
    return {};
}

namespace {

const std::pair<std::string, std::string> kAnyOrigin{"Access-Control-Allow-Origin", "*"};
constexpr char kJson[] = "application/json; charset=utf-8";

HttpReply CommandReply(const HttpRequest& request, CommandTarget& target) {
    LogLine("HTTPServer:CommandGet");
    const std::string cmd = ParamValue(DecodeParamText(ParamText(request)), "-cmd");
    // A missing or empty -cmd starts nothing and answers a bare CR LF.
    if (cmd.empty()) return {200, "text/plain; charset=utf-8", "\r\n", {kAnyOrigin}};
    LogLine("HTTPServer:-cmd=" + cmd);
    // The running job stays as it is unless the new file can really be loaded.
    const ConfinedFile file = ResolveInside(target.appDir(), cmd);
    // Nothing is started on either refusal; both refusals echo cmd as a JSON string.
    if (file.where == Confinement::Outside) {
        LogLine("HTTPServer:-cmd refused: " + cmd);
        return {403, kJson, "{\"status\":\"refused\",\"cmd\":" + JsonQuote(cmd) + "}", {kAnyOrigin}};
    }
    if (file.where == Confinement::NotFound) {
        LogLine("HTTPServer:-cmd not found: " + cmd + " (" + file.reason + ")");
        return {404, kJson, "{\"status\":\"not found\",\"cmd\":" + JsonQuote(cmd) + "}", {kAnyOrigin}};
    }
    target.startCommandFile(file.path);
    return {200, kJson, "{\"status\":\"started\",\"cmd\":" + JsonQuote(cmd) + "}", {kAnyOrigin}};
}

}  // namespace

HttpReply ServerErrorReply() { return {500, "text/plain", "Server Error", {kAnyOrigin}}; }

HttpReply StatusReply(const StatusBoard& board) { return {200, kJson, board.json(), {kAnyOrigin}}; }

// Paths must match exactly, so "/cmd/" is 404, and that 404 carries no origin header. The try
// covers both routes, so an exception from the target is logged and becomes 500.
HttpReply IdHTTPServer1CommandGet(const HttpRequest& request, CommandTarget& target) {
    const bool status = request.path == "/status";
    if (!status && request.path != "/cmd") {
        LogLine("HTTPServer:404 Not Found");
        return {404, "text/plain", "Not Found", {}};
    }
    try {
        if (status) {
            if (const StatusBoard* board = target.statusBoard()) return StatusReply(*board);
            return {200, kJson, target.statusJson(), {kAnyOrigin}};
        }
        return CommandReply(request, target);
    } catch (...) {
        LogLine("Server Error");
        return ServerErrorReply();
    }
}

}  // namespace gs

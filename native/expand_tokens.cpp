/*
 * Replaces "<#name ...>" tags with token values in one left-to-right pass. The loop jumps from
 * each "<" to the next, copies the text between them, and either parses a tag at that "<" or
 * copies the "<" alone and skips the blanks after it. An optional tagValue callback sees each
 * token's value together with the output written since the previous tag, and decides the
 * replacement.
 */
#include "native/expand_tokens.h"

#include "native/token_store.h"

#include <optional>

namespace gs {

namespace {

// Bytes 1 to 32, space included, count as blanks; NUL does not, and neither do bytes above 127
// where char is signed.
bool IsBlank(char c) { return c >= 1 && c <= 32; }
bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

std::size_t SkipBlanks(std::string_view s, std::size_t i) {
    while (i < s.size() && IsBlank(s[i])) ++i;
    return i;
}

// End of the parameter text starting at i: just past the first ">" outside quotes, or the end.
std::size_t SkipParameters(std::string_view s, std::size_t i) {
    // The quote state keeps ">" inside "a>b" or 'a>b' from ending the tag. An unclosed quote runs
    // to the end of the text.
    char quote = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return i;
}

struct Tag {
    std::string_view name;
    std::size_t end;  // just past the tag
};

// The tag whose "<" stands at lt, if that "<" starts one; otherwise *afterBlanks is where
// the copying goes on, past the blanks that follow the "<".
std::optional<Tag> ParseTag(std::string_view s, std::size_t lt, std::size_t* afterBlanks) {
    // For "< x", afterBlanks ends up at x, so the output gets "<x" with the blanks dropped.
    std::size_t i = SkipBlanks(s, lt + 1);
    *afterBlanks = i;
    if (i >= s.size() || s[i] != '#') return std::nullopt;
    i = SkipBlanks(s, i + 1);
    if (i >= s.size() || !IsNameStart(s[i])) return std::nullopt;
    const std::size_t nameStart = i;
    while (i < s.size() && IsNameChar(s[i])) ++i;
    return Tag{s.substr(nameStart, i - nameStart), SkipParameters(s, i)};
}

std::string_view TokenValue(const TokenList* store, std::string_view name) {
    if (!store) return {};
    return store->find(name).value_or(std::string_view{});
}

}  // namespace

std::string ExpandTokens(const TokenList* store, std::string_view text, const TagValueFn& tagValue) {
    std::string doc;
    doc.reserve(text.size() + 2);
    // The views below point into doc, the copy with CR LF added, so doc must outlive s.
    doc.append(text).append("\r\n");
    const std::string_view s = doc;

    std::string out;
    out.reserve(s.size());
    std::size_t copyFrom = 0, segmentStart = 0;
    // Each search resumes at copyFrom, which only moves forward; this keeps the pass linear.
    for (std::size_t lt = s.find('<'); lt != std::string_view::npos; lt = s.find('<', copyFrom)) {
        out.append(s.substr(copyFrom, lt - copyFrom));
        std::size_t afterBlanks = 0;
        const std::optional<Tag> tag = ParseTag(s, lt, &afterBlanks);
        if (!tag) {
            out += '<';
            copyFrom = afterBlanks;
            continue;
        }
        const std::string_view value = TokenValue(store, tag->name);
        // This view is taken before the replacement is appended, so it holds exactly the text
        // written between the previous tag's end and this tag.
        const std::string_view since = std::string_view(out).substr(segmentStart);
        if (tagValue) out.append(tagValue(tag->name, value, since));
        else out.append(value);
        segmentStart = out.size();
        copyFrom = tag->end;
    }
    out.append(s.substr(copyFrom));
    return out;
}

std::string ExpandTokens(const TokenList* store, std::string_view text) {
    return ExpandTokens(store, text, nullptr);
}

}  // namespace gs

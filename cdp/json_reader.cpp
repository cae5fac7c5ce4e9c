/*
 * Parses JSON text into nlohmann::json or ordered_json with a hand-written recursive reader.
 * Document skips whitespace, reads one Value and requires nothing to follow it. Value dispatches
 * on the first character to objects, arrays, strings, literals and numbers. Strings are checked as
 * UTF-8 and their escapes decoded. Nesting past kMaxDepth fails, while containers past the
 * caller's keepDepth are validated by Skip without recursion and stored as null. Both public
 * functions return a discarded value on failure instead of throwing.
 */
#include "cdp/json_reader.h"

#include "base/text_decode.h"

#include <charconv>
#include <cstring>
#include <cstdint>
#include <string>

namespace gs {

namespace {

// Deeper documents are refused rather than risking the stack; the browser's own replies stay far
// below this.
constexpr int kMaxDepth = 2000;
constexpr std::uint32_t kReplacement = 0xFFFD;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Bytes from p to the quote that ends the string, or to the end: an upper bound of its decoded size.
std::size_t RawStringLength(const char* p, const char* end) {
    for (const char* q = p;;) {
        q = static_cast<const char*>(std::memchr(q, '"', static_cast<std::size_t>(end - q)));
        if (!q) return static_cast<std::size_t>(end - p);
        // A quote preceded by an even run of backslashes (zero, two and so on) closes the string.
        // An odd run means the quote is escaped, and the search resumes after it.
        const char* b = q;
        while (b > p && b[-1] == '\\') --b;
        if ((q - b) % 2 == 0) return static_cast<std::size_t>(q - p);
        ++q;
    }
}

// Json is nlohmann::json or nlohmann::ordered_json. Beyond keepDepth, values are checked and
// skipped without recursion (they read as null and set tooDeep), so that a caller can still answer
// a request whose payload nests without bound.
template <typename Json>
class Reader {
public:
    using json = Json;
    Reader(std::string_view text, int keepDepth)
        : p_(text.data()), end_(text.data() + text.size()), keepDepth_(keepDepth) {}
    // Set whenever a container is skipped for depth and never cleared, so it tells whether
    // anything was dropped.
    bool tooDeep = false;

    bool Document(json& out) {
        SkipWs();
        if (!Value(out, 0)) return false;
        SkipWs();
        // Any trailing non-whitespace makes the whole document fail.
        return p_ == end_;
    }

private:
    bool Peek(char c) const { return p_ < end_ && *p_ == c; }
    void SkipWs() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }

    bool Value(json& out, int depth) {
        // The top value has depth 0, so kMaxDepth bounds recursion whatever keepDepth is.
        if (p_ == end_ || depth > kMaxDepth) return false;
        // Only containers are skipped, while scalars past keepDepth are read normally. With
        // keepDepth 1, in {"a":{"b":[1]}} the object at depth 1 is kept and the array at depth 2
        // becomes null.
        if (depth > keepDepth_ && (*p_ == '{' || *p_ == '[')) {
            tooDeep = true;
            out = nullptr;
            return Skip();
        }
        switch (*p_) {
        case '{': return Object(out, depth);
        case '[': return Array(out, depth);
        case '"': {
            ++p_;
            std::string s;
            if (!String(s)) return false;
            out = std::move(s);
            return true;
        }
        case 't': return Literal("true", out, true);
        case 'f': return Literal("false", out, false);
        case 'n': return Literal("null", out, nullptr);
        default: return Number(out);
        }
    }

    template <typename V>
    bool Literal(std::string_view word, json& out, V value) {
        // The whole word must match, so "tru" fails here. "truex" fails later on the unexpected
        // letter.
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
        p_ += word.size();
        out = value;
        return true;
    }

    bool Object(json& out, int depth) {
        ++p_;
        out = json::object();
        SkipWs();
        if (Peek('}')) return ++p_, true;
        for (;;) {
            std::string key;
            if (!Peek('"')) return false;
            ++p_;
            if (!String(key)) return false;
            SkipWs();
            if (!Peek(':')) return false;
            ++p_;
            SkipWs();
            // operator[] creates or reuses the member, so for a duplicate key the later value
            // wins.
            if (!Value(out[std::move(key)], depth + 1)) return false;
            SkipWs();
            if (Peek('}')) return ++p_, true;
            if (!Peek(',')) return false;
            ++p_;
            SkipWs();
        }
    }

    bool Array(json& out, int depth) {
        ++p_;
        out = json::array();
        SkipWs();
        if (Peek(']')) return ++p_, true;
        for (;;) {
            // The element is appended first and filled in place, so a failure leaves a partial
            // array for the caller to discard.
            out.push_back(json());
            if (!Value(out.back(), depth + 1)) return false;
            SkipWs();
            if (Peek(']')) return ++p_, true;
            if (!Peek(',')) return false;
            ++p_;
            SkipWs();
        }
    }

    // After the opening quote. Copies the plain stretches between escapes in one piece each; a
    // string with escapes gets its room at once instead of growing by copies.
    bool String(std::string& out) {
        const auto* end = reinterpret_cast<const unsigned char*>(end_);
        // Each pass copies a run of plain characters and then handles what stopped it. A quote
        // ends the string and a backslash decodes one escape and loops. A raw control byte below
        // 0x20 or the end of input fails.
        for (bool reserved = false;; reserved = true) {
            const char* run = p_;
            const std::string_view rest(p_, static_cast<std::size_t>(end_ - p_));
            const auto* q = reinterpret_cast<const unsigned char*>(p_);
            while (q < end && *q != '"' && *q != '\\' && *q >= 0x20) {
                if (*q < 0x80) {
                    ++q;
                    continue;
                }
                const std::size_t n = Utf8SequenceLength(rest, static_cast<std::size_t>(reinterpret_cast<const char*>(q) - p_));
                // A zero length from Utf8SequenceLength fails the string.
                if (n == 0) return false;
                q += n;
            }
            p_ = reinterpret_cast<const char*>(q);
            out.append(run, p_);
            if (p_ == end_) return false;
            const char c = *p_++;
            if (c == '"') return true;
            if (c != '\\') return false;
            if (!reserved) out.reserve(out.size() + RawStringLength(p_ - 1, end_));
            if (!Escape(out)) return false;
        }
    }

    bool Escape(std::string& out) {
        if (p_ == end_) return false;
        switch (*p_++) {
        case '"': out += '"'; return true;
        case '\\': out += '\\'; return true;
        case '/': out += '/'; return true;
        case 'b': out += '\b'; return true;
        case 'f': out += '\f'; return true;
        case 'n': out += '\n'; return true;
        case 'r': out += '\r'; return true;
        case 't': out += '\t'; return true;
        case 'u': return Unicode(out);
        // Any other escape letter fails the string.
        default: return false;
        }
    }

    bool Hex4(std::uint32_t& value) {
        // Needs four hex digits in either case; fewer remaining bytes or any other character
        // fails.
        if (end_ - p_ < 4) return false;
        value = 0;
        for (int i = 0; i < 4; ++i, ++p_) {
            const char c = *p_;
            const int digit = IsDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                                   : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
            if (digit < 0) return false;
            value = value * 16 + static_cast<std::uint32_t>(digit);
        }
        return true;
    }

    // A \u escape. A surrogate without its partner (pages produce them: a string cut in the
    // middle of an emoji) reads as U+FFFD instead of making the whole message unreadable.
    bool Unicode(std::string& out) {
        std::uint32_t cp = 0, low = 0;
        if (!Hex4(cp)) return false;
        // A low surrogate with no high one before it becomes U+FFFD.
        if (cp >= 0xDC00 && cp <= 0xDFFF) cp = kReplacement;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            const char* save = p_;
            if (end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u' && (p_ += 2, Hex4(low)) && low >= 0xDC00 &&
                low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else {
                p_ = save;  // whatever follows is read on its own
                cp = kReplacement;
            }
        }
        AppendUtf8(out, cp);
        return true;
    }

    // Passes over one array or object, however deep, checking its strings and brackets.
    bool Skip() {
        // Starts on the opening bracket. closers holds the expected closing bracket of each open
        // level, so a mismatch such as [} fails, and the skip ends when the outermost level
        // closes.
        std::string closers;
        std::string scratch;
        while (p_ < end_) {
            const char c = *p_++;
            if (c == '{') closers += '}';
            else if (c == '[') closers += ']';
            else if (c == '}' || c == ']') {
                if (closers.empty() || closers.back() != c) return false;
                closers.pop_back();
                if (closers.empty()) return true;
            } else if (c == '"') {
                scratch.clear();
                // Strings are decoded into scratch so that brackets and escaped quotes inside them
                // are not taken as structure. Other characters are passed over.
                if (!String(scratch)) return false;
            }
        }
        return false;
    }

    bool Digits() {
        const char* start = p_;
        while (p_ < end_ && IsDigit(*p_)) ++p_;
        return p_ != start;
    }

    bool Number(json& out) {
        // Follows the JSON number grammar. A single 0 cannot be followed by more digits, so in
        // "012" reading stops after the 0 and the 1 then fails as unexpected.
        const char* start = p_;
        if (Peek('-')) ++p_;
        if (Peek('0')) ++p_;
        else if (!Digits()) return false;
        bool integral = true, negativeExponent = false;
        if (Peek('.')) {
            integral = false;
            ++p_;
            if (!Digits()) return false;
        }
        if (Peek('e') || Peek('E')) {
            integral = false;
            ++p_;
            negativeExponent = Peek('-');
            if (Peek('+') || Peek('-')) ++p_;
            if (!Digits()) return false;
        }
        // Integers are read as int64 when negative and uint64 otherwise, so 18446744073709551615
        // stays exact. Only on overflow do they fall back to double.
        if (integral && *start == '-') {
            std::int64_t v = 0;
            if (std::from_chars(start, p_, v).ec == std::errc()) return out = v, true;
        } else if (integral) {
            std::uint64_t v = 0;
            if (std::from_chars(start, p_, v).ec == std::errc()) return out = v, true;
        }
        double d = 0;
        const auto ec = std::from_chars(start, p_, d).ec;
        // A value too small for a double, such as 1e-400, becomes a zero of its sign; one too
        // large, such as 1e400, fails.
        if (ec == std::errc::result_out_of_range && negativeExponent) d = *start == '-' ? -0.0 : 0.0;
        else if (ec != std::errc()) return false;
        out = d;
        return true;
    }

    const char* p_;
    const char* end_;
    int keepDepth_;
};

}  // namespace

nlohmann::json ParseCdpJson(std::string_view text) {
    nlohmann::json out;
    // keepDepth equals kMaxDepth here, so nothing is skipped and only the hard limit applies.
    if (!Reader<nlohmann::json>(text, kMaxDepth).Document(out)) return nlohmann::json(nlohmann::json::value_t::discarded);
    return out;
}

nlohmann::ordered_json ParseOrderedJson(std::string_view text, int maxDepth, bool& tooDeep) {
    nlohmann::ordered_json out;
    Reader<nlohmann::ordered_json> reader(text, maxDepth);
    const bool ok = reader.Document(out);
    // tooDeep is reported even on failure and tells whether any container was skipped before the
    // error.
    tooDeep = reader.tooDeep;
    if (!ok) return nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
    return out;
}

}  // namespace gs

/*
 * Checks bytes and converts them to UTF-8. RuleFor gives, for each lead byte, the sequence length
 * and the allowed range of its second byte, and SequenceAt measures how far the bytes at a
 * position fit that rule. RepairUtf8 copies valid runs as they are and puts one U+FFFD in place of
 * each broken piece. DecodeTextWithBom chooses UTF-8 or UTF-16 in either byte order from a
 * byte-order mark and falls back to repairing UTF-8.
 */
#include "base/text_decode.h"

#include <cstdint>

namespace gs {

namespace {

// U+FFFD, the replacement character, as UTF-8 bytes.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct SequenceRule {
    std::size_t length;           // bytes of the whole sequence; 0 for a byte that starts none
    int secondLo, secondHi;            // the second byte's range excludes overlong forms,
};                                     // UTF-16 surrogates and code points above U+10FFFF

SequenceRule RuleFor(unsigned char c) {
    if (c < 0x80) return {1, 0, 0};
    // C0 and C1 are left out because they could only start overlong forms below U+0080; bytes
    // F5-FF and bare continuation bytes get length 0.
    if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
    // For E0 the second byte must be at least A0, which rules out overlong forms; for ED it may be
    // at most 9F, which rules out the surrogates D800-DFFF.
    if (c >= 0xE0 && c <= 0xEF) return {3, c == 0xE0 ? 0xA0 : 0x80, c == 0xED ? 0x9F : 0xBF};
    if (c >= 0xF0 && c <= 0xF4) return {4, c == 0xF0 ? 0x90 : 0x80, c == 0xF4 ? 0x8F : 0xBF};
    return {0, 0, 0};
}

// How many bytes at s[i] fit the start of a well-formed sequence (at least 1), and whether they
// make a whole one. A broken piece becomes one U+FFFD and never swallows the valid text after it.
std::pair<std::size_t, bool> SequenceAt(std::string_view s, std::size_t i) {
    const SequenceRule rule = RuleFor(static_cast<unsigned char>(s[i]));
    // An ASCII byte gives {1, true}; an invalid lead byte gives {1, false}, so each such byte
    // becomes its own U+FFFD.
    if (rule.length <= 1) return {1, rule.length == 1};
    std::size_t k = 1;
    for (; k < rule.length && i + k < s.size(); ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        // For example, E2 82 followed by 'A' stops at k = 2: the two bytes become one U+FFFD and
        // 'A' is read next.
        if (k == 1 ? (b < rule.secondLo || b > rule.secondHi) : (b & 0xC0) != 0x80) break;
    }
    return {k, k == rule.length};
}

std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    const auto unit = [&](std::size_t i) -> std::uint32_t {
        const auto b0 = static_cast<unsigned char>(bytes[i]), b1 = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0);
    };
    // Clearing the low bit rounds down to whole units: 5 bytes give 4 processed.
    const std::size_t end = bytes.size() & ~std::size_t{1};  // a dangling last byte is no character
    for (std::size_t i = 0; i < end; i += 2) {
        std::uint32_t u = unit(i);
        // i + 2 < end makes sure a following unit exists before it is read as the low half.
        if (u >= 0xD800 && u <= 0xDBFF && i + 2 < end) {
            const std::uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        // A surrogate without its partner becomes U+FFFD.
        if (u >= 0xD800 && u <= 0xDFFF) out += kReplacement;
        else AppendUtf8(out, u);
    }
    return out;
}

}  // namespace

std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
    const auto [length, valid] = SequenceAt(s, i);
    // 0 marks a broken or cut-off sequence; otherwise the full sequence length is returned.
    return valid ? length : 0;
}

// For example, U+00E9 gives 0xC0|3 = C3 and 0x80|0x29 = A9.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string RepairUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0, copied = 0;
    while (i < bytes.size()) {
        const auto [length, valid] = SequenceAt(bytes, i);
        if (!valid) {
            out.append(bytes.substr(copied, i - copied));
            out += kReplacement;
            // copied skips past the broken piece, so valid bytes are appended in runs rather than
            // one at a time.
            copied = i + length;
        }
        i += length;
    }
    out.append(bytes.substr(copied));
    return out;
}

std::string DecodeTextWithBom(std::string_view bytes) {
    // The UTF-8 mark is dropped, and the rest is still repaired.
    if (bytes.starts_with("\xEF\xBB\xBF")) return RepairUtf8(bytes.substr(3));
    if (bytes.starts_with("\xFF\xFE")) return DecodeUtf16(bytes.substr(2), false);
    if (bytes.starts_with("\xFE\xFF")) return DecodeUtf16(bytes.substr(2), true);
    return RepairUtf8(bytes);
}

}  // namespace gs

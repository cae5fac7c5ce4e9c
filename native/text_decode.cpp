/*
 * Turns raw file bytes into UTF-8 text. DecodeTextWithBom picks the decoder by byte-order mark: a
 * UTF-8 mark is dropped and the rest repaired, UTF-16 in either byte order is converted unit by
 * unit through AppendUtf8, and text without a mark is treated as UTF-8. RepairUtf8 copies
 * well-formed stretches in bulk and puts kReplacement in place of each broken run, with
 * ValidSequenceLength and InvalidRunLength measuring both.
 */
#include "native/text_decode.h"

#include <cstdint>

namespace gs {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Encodes one code point in 1 to 4 bytes; e.g. 0xE9 falls in the two-byte branch, giving 0xC0|0x03
// = 0xC3 and 0x80|0x29 = 0xA9.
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

// Length of the well-formed sequence at s[i], or 0. The ranges of the second byte exclude
// overlong forms, UTF-16 surrogates and code points above U+10FFFF.
std::size_t ValidSequenceLength(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char c = b(0);
    if (c < 0x80) return 1;
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    else return 0;
    // The size check comes before b(1) is read, so a lead byte at the very end gives 0 instead of
    // reading past the input; e.g. E0 9F fails lo = 0xA0 as an overlong form.
    if (i + n > s.size() || b(1) < lo || b(1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if ((b(k) & 0xC0) != 0x80) return 0;
    return n;
}

// One U+FFFD for the lead byte and the continuation bytes that still fit it, so that a broken
// sequence never swallows the valid text after it.
std::size_t InvalidRunLength(std::string_view s, std::size_t i) {
    std::size_t k = 1;
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // A byte that cannot lead a sequence (0x80..0xC1) counts alone; e.g. F0 41 replaces only F0
    // and keeps 41.
    const std::size_t expected = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 1;
    while (k < expected && i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80) ++k;
    return k;
}

std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    const auto unit = [&](std::size_t i) -> std::uint32_t {
        const auto b0 = static_cast<unsigned char>(bytes[i]), b1 = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0);
    };
    const std::size_t end = bytes.size() & ~std::size_t{1};  // a dangling last byte is no character
    for (std::size_t i = 0; i < end; i += 2) {
        std::uint32_t u = unit(i);
        // A high surrogate joins the next unit only if that is a low one; e.g. D83D DE00 gives
        // 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 2 < end) {
            const std::uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        // A lone surrogate of either kind becomes one replacement, as encoding it would give
        // ill-formed UTF-8.
        if (u >= 0xD800 && u <= 0xDFFF) out += kReplacement;
        else AppendUtf8(out, u);
    }
    return out;
}

}  // namespace

std::string RepairUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0, copied = 0;
    while (i < bytes.size()) {
        if (const std::size_t n = ValidSequenceLength(bytes, i)) {
            i += n;
            continue;
        }
        // copied marks the first byte not yet appended, so each valid stretch is appended once,
        // when a broken run or the end is reached.
        out.append(bytes.substr(copied, i - copied));
        out += kReplacement;
        i += InvalidRunLength(bytes, i);
        copied = i;
    }
    out.append(bytes.substr(copied));
    return out;
}

std::string DecodeTextWithBom(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return RepairUtf8(bytes.substr(3));
    if (bytes.starts_with("\xFF\xFE")) return DecodeUtf16(bytes.substr(2), false);
    if (bytes.starts_with("\xFE\xFF")) return DecodeUtf16(bytes.substr(2), true);
    return RepairUtf8(bytes);
}

}  // namespace gs

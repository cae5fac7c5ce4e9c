/*
 * Decodes standard Base64 by mapping each character through a compile-time 256-entry table to its
 * 6-bit value, then draining whole bytes from a bit accumulator.
 */
#include "cdp/base64.h"

#include <array>
#include <stdexcept>

namespace gs {

namespace {
constexpr std::array<signed char, 256> MakeTable() {
    std::array<signed char, 256> t{};
    // -1 marks every byte outside the alphabet, and the decoder rejects any such byte.
    for (auto& v : t) v = -1;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    return t;
}
constexpr auto kTable = MakeTable();
}  // namespace

std::string DecodeBase64(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    unsigned int acc = 0;
    int bits = 0;
    for (char c : text) {
        // Decoding stops at the first '=', so anything after the padding is ignored.
        if (c == '=') break;
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
        const int v = kTable[static_cast<unsigned char>(c)];
        if (v < 0) throw std::runtime_error("invalid Base64 data");
        // acc keeps shifting left and its top bits wrap away, but only the lowest pending bits are
        // ever read.
        acc = (acc << 6) | static_cast<unsigned int>(v);
        bits += 6;
        // Each character adds 6 bits and a byte is emitted once 8 are held, so 4 characters give
        // 24 bits and 3 bytes. Fewer than 8 bits left at the end are dropped.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

}  // namespace gs

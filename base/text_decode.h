#pragma once
// Turns the bytes of a text file into the program's UTF-8 text. Whatever a file holds, the
// result is valid UTF-8, because these texts later go into JSON requests whose writer refuses
// broken sequences.

#include <cstdint>
#include <string>
#include <string_view>

namespace gs {

// Appends one code point as UTF-8.
void AppendUtf8(std::string& out, std::uint32_t codePoint);
// Length of the well-formed UTF-8 sequence at s[i] (no overlong forms, surrogates or code points
// past U+10FFFF), or 0 when none starts there.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i);
// Each ill-formed UTF-8 sequence becomes U+FFFD; valid text comes back unchanged.
std::string RepairUtf8(std::string_view bytes);
// A UTF-8, UTF-16 LE or UTF-16 BE byte-order mark selects the encoding; without one the bytes
// are read as UTF-8. The mark itself is not part of the result.
std::string DecodeTextWithBom(std::string_view bytes);

}  // namespace gs

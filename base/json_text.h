#pragma once
// The JSON string escaping that every hand-built CDP request and reply shares.
// Requests are concatenated texts, so a value must never be able to close its string early.

#include <string>
#include <string_view>

namespace gs {

// Escapes a UTF-8 text for use inside a JSON string literal, without the surrounding quotes:
// ", \ and the control characters below U+0020 are escaped; everything else passes unchanged.
std::string JsonEscape(std::string_view text);
// A complete JSON string literal: a double quote, JsonEscape(text), a double quote.
std::string JsonQuote(std::string_view text);

}  // namespace gs

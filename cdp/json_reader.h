#pragma once
// A JSON reader for the browser's messages. The snapshot's replies carry whole pages, megabytes
// in one string; the general-purpose parser reads those a character at a time, this one copies
// string contents in runs, so a page reply costs about one pass over its bytes.

#include <nlohmann/json.hpp>

#include <string_view>

namespace gs {

// The value of a complete JSON text (RFC 8259, UTF-8 checked), or a value whose is_discarded()
// is true when the text is not one. Later members of an object replace earlier ones of the same
// name; integers that fit stay integers (unsigned when not negative), others become doubles.
nlohmann::json ParseCdpJson(std::string_view text);

}  // namespace gs

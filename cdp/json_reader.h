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
// An unpaired UTF-16 surrogate escape reads as U+FFFD.
nlohmann::json ParseCdpJson(std::string_view text);
// The same reader keeping members in their order. Arrays and objects nested deeper than maxDepth
// read as null and set tooDeep; the document is still read whole (and checked) without recursion.
nlohmann::ordered_json ParseOrderedJson(std::string_view text, int maxDepth, bool& tooDeep);

}  // namespace gs

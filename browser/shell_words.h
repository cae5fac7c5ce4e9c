#pragma once
// Splits a text into words as a POSIX shell does, without running one: blanks separate words,
// '...' keeps everything literally, "..." keeps blanks and honours \ before $ ` " \ and newline,
// a \ outside quotes keeps the next character. No variables, globs or other expansions.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gs {

// nullopt when a quote is left open or the text ends in a lone backslash.
std::optional<std::vector<std::string>> SplitShellWords(std::string_view text);

}  // namespace gs

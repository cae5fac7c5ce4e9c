#pragma once
#include <string>
#include <string_view>

namespace gs {
// Standard Base64 (padding optional, whitespace skipped). Throws std::runtime_error on a bad character.
std::string DecodeBase64(std::string_view text);
}  // namespace gs

#pragma once
// The parsing half of the ExecuteNative command language: "name=value" pairs joined by "&",
// and "|"-separated fields inside a value. Pure text functions.

#include <string>
#include <string_view>
#include <vector>

namespace gs {

// Splits at CR LF, a lone LF and a lone CR. A break at the very end ends the last line and
// opens no further one, so "a\n" is one line and "" is none.
std::vector<std::string> SplitLines(std::string_view text);

// The command text as lines "name=value": every "&" starts a new line, as does every line break.
std::vector<std::string> BuildPairList(std::string_view commandText);
// The text before the line's first "=", empty when there is none.
std::string_view PairName(std::string_view line);
// The value of the first line whose name equals name without regard to ASCII letter case;
// everything after that line's first "=". Empty when no line has the name.
std::string PairValue(const std::vector<std::string>& pairs, std::string_view name);

// Field number index (from 0) of text split at separator; the piece after the last separator
// counts even when empty. Line breaks inside the text are kept inside their field.
// The empty text when there is no such field.
std::string SplitField(std::string_view text, std::string_view separator, std::size_t index);

}  // namespace gs

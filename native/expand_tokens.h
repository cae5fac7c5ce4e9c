#pragma once
// Tag expansion: "<#name>" tags in a text become token values before the text is used as a
// step argument, a script, typed text or a SQL statement.

#include <functional>
#include <string>
#include <string_view>

namespace gs {

class TokenList;

// Decides what one tag becomes. Gets the tag's name, the token's value (empty when there is no
// such token) and the result text written since the previous tag (or since the start), so that
// a caller can follow context such as SQL quoting in one pass over the text. May throw; the
// exception leaves ExpandTokens.
using TagValueFn = std::function<std::string(std::string_view name, std::string_view value,
                                             std::string_view textSincePreviousTag)>;

// The text followed by CR LF with every tag replaced by its token's value (names compared
// without regard to letter case; a missing token or a null store gives the empty text).
// A tag is "<", optional blanks, "#", optional blanks, a name [A-Za-z_][A-Za-z0-9_]*, then
// parameter text up to the first ">" outside double or single quotes; without such a ">" the
// tag runs to the end, appended CR LF included. Blanks right after a "<" that starts no tag
// are dropped. Linear in the length of the text, whatever the length of its lines.
std::string ExpandTokens(const TokenList* store, std::string_view text);
std::string ExpandTokens(const TokenList* store, std::string_view text, const TagValueFn& tagValue);

}  // namespace gs

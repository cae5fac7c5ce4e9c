#pragma once
// Text-level tools over raw HTML: no document tree is built. Positions are 0-based byte offsets
// into UTF-8 text; the ASCII-only case folding keeps lowered and original texts the same length.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace gs {

// First position at or after start where pattern occurs exactly; npos when the pattern is empty,
// start is past the end or nothing matches.
std::size_t FindFrom(std::string_view pattern, std::string_view text, std::size_t start);

// At most count characters of text from start; empty when start is past the end.
// The result is a view into text.
std::string_view SafeCopy(std::string_view text, std::size_t start, std::size_t count);

// CR, LF and tab become spaces, runs of spaces become one, characters of code 32 or less are
// trimmed from both ends.
std::string CollapseWhitespace(std::string_view text);

// One line of plain text from an HTML piece: markup stripped, six entities decoded
// (&nbsp; &amp; &lt; &gt; &quot; &#39;, applied one after another, so "&amp;lt;" ends as "<"),
// whitespace collapsed.
std::string HtmlFragmentToText(std::string_view html);

// Calls sink with every non-empty visible text run, collapsed but not entity-decoded, in document
// order. Comments, declarations, processing instructions and the contents of script, style and
// noscript elements are skipped. An unclosed tag, comment or skipped element ends the scan.
// The view passed to sink is valid only during the call.
void ScanTextRuns(std::string_view html, const std::function<void(std::string_view)>& sink);

}  // namespace gs

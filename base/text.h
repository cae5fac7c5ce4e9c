#pragma once
// Small text helpers shared by the parsers. Texts are UTF-8 std::string throughout.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace gs {

// Every occurrence of from replaced by to, left to right; letter case significant. An empty from
// leaves the text as it is.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);
// Drops leading and trailing characters of code 32 or less.
std::string_view TrimControl(std::string_view s);
std::string ToLowerAscii(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view s, std::string_view prefix);
// Position of needle in haystack ignoring ASCII case, npos when absent.
std::size_t FindNoCase(std::string_view haystack, std::string_view needle, std::size_t from = 0);
// Number of UTF-16 code units of a UTF-8 text (what log lines that count "characters" report).
std::size_t Utf16Length(std::string_view utf8);
// Decimal integer, or hexadecimal after 0x (and after $ when allowDollar); nullopt otherwise.
std::optional<long long> ParseInteger(std::string_view s, bool allowDollar = false);

// Plain decimal integer (optional sign); nullopt for anything else, hexadecimal included.
std::optional<long long> ParseDecimal(std::string_view s);

// Whole file as bytes; nullopt when it cannot be read.
std::optional<std::string> ReadFileBytes(const std::string& path);
// Writes through a temporary file in the same folder and a rename, so readers never see half a file.
// Throws std::runtime_error with the system's message on failure.
void WriteFileAtomic(const std::string& path, std::string_view bytes);
// Calls onLine for each line of text, split at CR LF, a lone LF and a lone CR. A break at the
// very end ends the last line and opens no further one, so "a\n" is one line and "" is none.
template <typename F>
void ForEachTextLine(std::string_view text, F&& onLine) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n') continue;
        onLine(text.substr(start, i - start));
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) onLine(text.substr(start));
}

// The same for file content: a UTF-8 byte-order mark is dropped first.
template <typename F>
void ForEachLine(std::string_view content, F&& onLine) {
    if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
    ForEachTextLine(content, std::forward<F>(onLine));
}

// text with every line ended by CR LF (the last one too), however its lines were ended.
std::string WithCrLfLines(std::string_view text);

}  // namespace gs

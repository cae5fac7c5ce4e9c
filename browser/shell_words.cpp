/*
 * Splits text into shell-style words. SplitShellWords skips blanks and hands each word to
 * ScanWord. ScanWord consumes characters up to an unquoted blank, joining adjacent quoted and
 * unquoted parts, so --x='a b' yields one word, --x=a b. An unfinished quote or escape fails the
 * whole split.
 */
#include "browser/shell_words.h"

namespace gs {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Scans one word starting at i (not a blank); false when it is left unfinished.
bool ScanWord(std::string_view text, std::size_t& i, std::string& word) {
    while (i < text.size() && !IsBlank(text[i])) {
        const char c = text[i++];
        if (c == '\\') {
            if (i >= text.size()) return false;
            // For example, a, backslash, newline, b gives the single word ab.
            if (text[i] != '\n') word += text[i];  // backslash-newline joins lines
            ++i;
        } else if (c == '\'') {
            // Inside single quotes nothing is special; the next single quote ends the part.
            const std::size_t end = text.find('\'', i);
            if (end == std::string_view::npos) return false;
            word.append(text.substr(i, end - i));
            i = end + 1;
        } else if (c == '"') {
            for (;;) {
                if (i >= text.size()) return false;
                const char d = text[i++];
                if (d == '"') break;
                // Before any other character the backslash stays, so "a\b" gives a\b.
                if (d == '\\' && i < text.size() && std::string_view("$`\"\\\n").find(text[i]) != std::string_view::npos) {
                    if (text[i] != '\n') word += text[i];
                    ++i;
                } else {
                    word += d;
                }
            }
        } else {
            word += c;
        }
    }
    return true;
}

}  // namespace

std::optional<std::vector<std::string>> SplitShellWords(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    for (;;) {
        while (i < text.size() && IsBlank(text[i])) ++i;
        if (i >= text.size()) return words;
        std::string word;
        if (!ScanWord(text, i, word)) return std::nullopt;
        words.push_back(std::move(word));
    }
}

}  // namespace gs

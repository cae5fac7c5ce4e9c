#pragma once
// The token store: named text values that page scripts, SQL results and chat answers write and
// that tag expansion reads back, kept between runs in token.txt. Main thread only; no lock.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace gs {

// The name of a line "name=value": the text before the first "=", empty when there is none.
std::string_view TokenName(std::string_view line);

// Ordered lines "name=value". Lines loaded from a file are kept as they stand, whatever their
// names; lookup compares names without regard to ASCII letter case and takes the first match.
class TokenList {
public:
    const std::vector<std::string>& lines() const { return lines_; }
    // Value of the first line with that name; nullopt when no line has it. The view lasts until
    // the next change.
    std::optional<std::string_view> find(std::string_view name) const;
    // Stores without the "tok_" rule: replaces the first line with that name in its place (the
    // name as now given), removes it when the value is empty, appends "name=value" when absent.
    void set(std::string_view name, std::string_view value);

    // Called after every change made through set(), so that the owner can schedule a save.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    // Replaces the list with the lines of a file's bytes (byte-order mark detection; lines end
    // at CR LF, LF or CR). Not a change in the sense of setOnChange.
    void loadBytes(std::string_view bytes);
    // UTF-8 with a byte-order mark, every line ended by CR LF.
    std::string saveBytes() const;
    // A missing file gives an empty list; an unreadable one throws std::runtime_error.
    void load(const std::string& path);
    // Atomic replacement of the file, only when set() changed the list since it was loaded or
    // last saved: a file nobody changed keeps its bytes, whatever encoding they are in (reading
    // a legacy 8-bit file replaces what is not UTF-8, and writing that back would lose it).
    // Throws std::runtime_error on failure and stays changed then.
    void save(const std::string& path);
    bool changedSinceSaved() const { return changed_; }

private:
    // Line number of the first line with that name, or npos.
    std::size_t indexOf(std::string_view name) const;
    void markChanged();

    std::vector<std::string> lines_;
    bool changed_ = false;
    std::function<void()> onChange_;
    // Lower-cased name -> number of its first line. Rebuilt on the first lookup after a change,
    // so that expanding a text with many tags costs one pass over the list, not one per tag.
    mutable std::unordered_map<std::string, std::size_t> index_;
    mutable bool indexValid_ = false;
};

// Stores the token when the name contains "tok_" (letter case significant); otherwise, or
// without a store, does nothing. Always answers the empty text.
std::string SetTokenValue(TokenList* store, const std::string& name, const std::string& value);
// The value of the first line with that name; the empty text when there is none or no store.
std::string GetTokenValue(const TokenList* store, const std::string& name);

}  // namespace gs

#pragma once
// config.ini with the rules of the platform's profile files: section and key names ignore case,
// blanks around keys and values are dropped, one pair of enclosing quotes is removed, texts are
// cut at 2047 characters, integers are decimal or 0x hexadecimal and anything else is the default.
// Writes rewrite the whole file atomically as it stands at that moment, keeping every other line.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gs {

class IniFile {
public:
    // Reads the file once for the reads; a missing file is an empty one. Writes read it again.
    explicit IniFile(std::string path);

    const std::string& path() const { return path_; }
    std::string readString(std::string_view section, std::string_view key, std::string_view def) const;
    long long readInteger(std::string_view section, std::string_view key, long long def) const;
    bool valueExists(std::string_view section, std::string_view key) const;
    // Creates the file, section and key as needed. Throws std::runtime_error with the system's message.
    void writeString(std::string_view section, std::string_view key, std::string_view value);

private:
    struct Line {
        std::string text;
        std::string section;  // the section this line belongs to (as written)
        std::string key;      // empty unless this is a key line
        std::string value;    // raw value after '=', blanks trimmed
    };
    std::optional<std::size_t> find(std::string_view section, std::string_view key) const;
    void reload();
    void parse(std::string_view content);

    std::string path_;
    std::vector<Line> lines_;
};

// The profile-file cleaning of one raw value: trimmed, one pair of enclosing quotes removed, cut.
std::string CleanIniValue(std::string_view raw);

}  // namespace gs

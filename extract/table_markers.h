#pragma once
// The markers that describe where a page's table lies in its HTML, from the HTML section of
// config.ini. An empty marker means "not set".

#include <optional>
#include <string>

namespace gs {

struct TableMarkers {
    std::string rangeStart;  // text before the table's range
    std::string rangeEnd;    // text after it
    std::string rowStart;
    std::string rowEnd;
    std::string colStart;
    std::string colEnd;
};

// Reads the section HTML (any letter case, every occurrence, the last value of a key wins) of the
// UTF-8 file at configPath; a byte-order mark is skipped. nullopt when the file cannot be read.
// Kept apart from the settings reader so that markers may hold any characters, Japanese included.
std::optional<TableMarkers> LoadTableMarkers(const std::string& configPath);

}  // namespace gs

/*
 * Reads the table markers from the HTML section of an INI-style file. LoadTableMarkers tracks
 * which section each line belongs to and passes key lines inside HTML to applyKeyLine, which finds
 * the matching marker field through a name-to-member table.
 */
#include "extract/table_markers.h"

#include <array>
#include <string_view>

#include "base/text.h"

namespace gs {

namespace {

struct MarkerKey {
    std::string_view name;
    std::string TableMarkers::*field;
};
// Each entry pairs a key name with a member pointer, so one loop can set any of the six markers.
constexpr std::array<MarkerKey, 6> kMarkerKeys{{
    {"RangeStart", &TableMarkers::rangeStart},
    {"RangeEnd", &TableMarkers::rangeEnd},
    {"RowStart", &TableMarkers::rowStart},
    {"RowEnd", &TableMarkers::rowEnd},
    {"ColStart", &TableMarkers::colStart},
    {"ColEnd", &TableMarkers::colEnd},
}};

void applyKeyLine(std::string_view line, TableMarkers& markers) {
    const std::size_t eq = line.find('=');
    // A line without "=" inside the section is ignored.
    if (eq == std::string_view::npos) return;
    const std::string_view key = TrimControl(line.substr(0, eq));
    for (const MarkerKey& k : kMarkerKeys) {
        // Names compare without regard to case, so "rowstart" sets rowStart; a later line
        // overwrites the earlier value.
        if (EqualsNoCase(key, k.name)) markers.*k.field = std::string(TrimControl(line.substr(eq + 1)));
    }
}

}  // namespace

std::optional<TableMarkers> LoadTableMarkers(const std::string& configPath) {
    const std::optional<std::string> content = ReadFileBytes(configPath);
    if (!content) return std::nullopt;
    TableMarkers markers;
    bool inHtml = false;
    ForEachLine(*content, [&](std::string_view raw) {
        const std::string_view line = TrimControl(raw);
        // Blank lines and lines starting with ";" are skipped.
        if (line.empty() || line.front() == ';') return;
        if (line.front() == '[' && line.back() == ']') {
            // Any other section header turns inHtml off; "[ html ]" turns it on.
            inHtml = EqualsNoCase(TrimControl(line.substr(1, line.size() - 2)), "HTML");
            return;
        }
        if (inHtml) applyKeyLine(line, markers);
    });
    // A readable file without an HTML section still gives markers, all of them empty.
    return markers;
}

}  // namespace gs

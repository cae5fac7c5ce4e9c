#pragma once
// Cutting pieces out of HTML between configured start and end markers. Markers match without
// regard to ASCII case; pieces include both markers and are views into the searched text.

#include <optional>
#include <string_view>
#include <vector>

namespace gs {

// The piece from the first start marker through the first end marker behind it; nullopt when
// the text or a marker is empty or a marker is missing.
std::optional<std::string_view> ExtractBetween(std::string_view text, std::string_view startMarker,
                                               std::string_view endMarker);

// Every such piece, left to right; pieces never overlap, so a start marker inside a piece is not
// looked at again. Empty when the text or a marker is empty.
std::vector<std::string_view> ExtractAllBetween(std::string_view text, std::string_view startMarker,
                                                std::string_view endMarker);

struct TableRange {
    std::string_view text;               // the range, both range markers included
    std::vector<std::string_view> rows;  // the row pieces inside it
};

// The range between rangeStart and rangeEnd and the rows inside it; empty when the range is
// not found.
TableRange ExtractTableRange(std::string_view html, std::string_view rangeStart, std::string_view rangeEnd,
                             std::string_view rowStart, std::string_view rowEnd);

}  // namespace gs

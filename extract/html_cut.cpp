/*
 * Finds marker-delimited pieces of HTML without regard to ASCII case, searching the page in place
 * instead of through a lowered copy. The public functions lower the markers once; findFolded then
 * looks for the first marker character and matchesFolded checks the rest. findPiece pairs a start
 * match with the first end match behind it. ExtractBetween keeps the first such span,
 * ExtractAllBetween walks the spans left to right, and ExtractTableRange applies the first to the
 * range markers and the second to the rows inside.
 */
#include "extract/html_cut.h"

#include "base/text.h"
#include "extract/html_text.h"

namespace gs {

namespace {

constexpr std::size_t npos = std::string_view::npos;

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Compared in place: this runs at every candidate position of a page-sized search.
bool matchesFolded(const char* text, std::string_view lowerNeedle) {
    for (std::size_t k = 0; k < lowerNeedle.size(); ++k)
        if (lowerAscii(text[k]) != lowerNeedle[k]) return false;
    return true;
}

// Position of needle (already lower case) in text ignoring ASCII case. Pages are searched in
// place rather than through a lowered copy; a needle that starts with a non-letter, as markup
// markers do, is located with memchr.
std::size_t findFolded(std::string_view text, std::string_view needle, std::size_t from) {
    // The needle must not be empty, since its first character is read here; every public caller
    // rejects empty markers before lowering them.
    const char first = needle[0];
    // A non-letter has no case to fold, so an exact find locates it; a letter needs the folded
    // scan below.
    const bool letter = first >= 'a' && first <= 'z';
    for (std::size_t i = from; i < text.size(); ++i) {
        if (letter) {
            while (i < text.size() && lowerAscii(text[i]) != first) ++i;
        } else {
            i = text.find(first, i);
        }
        // The length check keeps matchesFolded inside the text: with a size of 10, i at 8 and a
        // 3-character needle, only 2 bytes remain, so the result is npos. It also ends the search
        // when the letter scan ran off the end.
        if (i == npos || text.size() - i < needle.size()) return npos;
        // The first character already matched, so the compare starts one byte further on both
        // sides; a miss lets the loop's ++i try the next position.
        if (matchesFolded(text.data() + i + 1, needle.substr(1))) return i;
    }
    return npos;
}

struct Span {
    std::size_t begin;
    std::size_t end;  // behind the end marker
};

std::optional<Span> findPiece(std::string_view text, const std::string& start, const std::string& end,
                              std::size_t from) {
    const std::size_t s = findFolded(text, start, from);
    if (s == npos) return std::nullopt;
    // The end marker is searched only behind the whole start marker, so the two can never share
    // bytes.
    const std::size_t e = findFolded(text, end, s + start.size());
    if (e == npos) return std::nullopt;
    // The end lies behind the end marker, so the piece holds both markers.
    return Span{s, e + end.size()};
}

}  // namespace

std::optional<std::string_view> ExtractBetween(std::string_view text, std::string_view startMarker,
                                               std::string_view endMarker) {
    if (text.empty() || startMarker.empty() || endMarker.empty()) return std::nullopt;
    const auto span = findPiece(text, ToLowerAscii(startMarker), ToLowerAscii(endMarker), 0);
    if (!span) return std::nullopt;
    return SafeCopy(text, span->begin, span->end - span->begin);
}

std::vector<std::string_view> ExtractAllBetween(std::string_view text, std::string_view startMarker,
                                                std::string_view endMarker) {
    std::vector<std::string_view> pieces;
    if (text.empty() || startMarker.empty() || endMarker.empty()) return pieces;
    const std::string start = ToLowerAscii(startMarker);
    const std::string end = ToLowerAscii(endMarker);
    // The search resumes at the previous span's end, so pieces never overlap.
    for (std::size_t pos = 0; pos < text.size();) {
        const auto span = findPiece(text, start, end, pos);
        if (!span) break;
        pieces.push_back(text.substr(span->begin, span->end - span->begin));
        pos = span->end;
    }
    return pieces;
}

TableRange ExtractTableRange(std::string_view html, std::string_view rangeStart, std::string_view rangeEnd,
                             std::string_view rowStart, std::string_view rowEnd) {
    TableRange range;
    const auto text = ExtractBetween(html, rangeStart, rangeEnd);
    // Without the range, the result has empty text and no rows.
    if (!text) return range;
    range.text = *text;
    // Row views point into range.text and therefore into html, which must outlive the result.
    range.rows = ExtractAllBetween(range.text, rowStart, rowEnd);
    return range;
}

}  // namespace gs

#include "base/display_text.h"

#include <algorithm>

namespace gs {

namespace {

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The first `end` bytes of text, at most limit of them cut back to a whole UTF-8 character, and
// the note of the whole length when anything of text is left out.
std::string Prefix(std::string_view text, std::size_t end, std::size_t limit) {
    std::size_t cut = std::min(end, limit);
    if (cut < text.size())
        while (cut > 0 && IsContinuationByte(text[cut])) --cut;
    std::string shown(text.substr(0, cut));
    if (cut < text.size()) shown += " \xE2\x80\xA6 (" + std::to_string(text.size()) + " bytes)";
    return shown;
}

}  // namespace

std::string BoundedForDisplay(std::string_view text, std::size_t limit) { return Prefix(text, text.size(), limit); }

std::string StatusLineOf(std::string_view text, std::size_t limit) {
    return Prefix(text, std::min(text.find_first_of("\r\n"), text.size()), limit);
}

void MemoBuffer::addLine(std::string_view line) {
    lines_.push_back(BoundedForDisplay(line));
    while (lines_.size() > maxLines_) lines_.pop_front();
}

void MemoBuffer::setText(std::string_view text) {
    lines_.clear();
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (end < text.size() || !line.empty()) addLine(line);
        start = end + 1;
    }
}

std::string MemoBuffer::text() const {
    std::string out;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines_[i];
    }
    return out;
}

}  // namespace gs

#pragma once
// Texts as the window shows them. Log lines and page output can be megabytes long (whole pages,
// a console.log of 10 MB); laying such a text out in a widget freezes the window for seconds and
// costs gigabytes, so the window shows a bounded prefix and says how long the whole text was.

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace gs {

inline constexpr std::size_t kDisplayLimit = 4096;

// text when it has at most limit bytes; otherwise its first limit bytes, cut back to a whole
// UTF-8 character, followed by " … (N bytes)" with N the whole length.
std::string BoundedForDisplay(std::string_view text, std::size_t limit = kDisplayLimit);

// The first line of text (up to its first CR or LF), bounded as above: the status bar's one line.
// The note of the whole length follows whenever anything of text is left out.
std::string StatusLineOf(std::string_view text, std::size_t limit = kDisplayLimit);

// The hidden memo's text, kept here rather than in a widget that would lay it out for nobody:
// at most maxLines lines, each bounded as above.
class MemoBuffer {
public:
    explicit MemoBuffer(std::size_t maxLines = 5000) : maxLines_(maxLines) {}
    void addLine(std::string_view line);
    // Replaces the whole text; its lines are bounded one by one.
    void setText(std::string_view text);
    // The lines joined by LF.
    std::string text() const;
    std::size_t lineCount() const { return lines_.size(); }

private:
    std::size_t maxLines_;
    std::deque<std::string> lines_;
};

}  // namespace gs

#include "extract/html_text.h"

#include <array>

#include "base/text.h"

namespace gs {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool isBreak(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; }

// Start of the first blank run that collapsing changes: anything but a single space.
std::size_t firstChange(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (!isBreak(s[i])) continue;
        if (s[i] != ' ' || (i + 1 < s.size() && isBreak(s[i + 1]))) return i;
    }
    return npos;
}

// Most runs need no change, so the collapsed text is a view of the input whenever possible and
// otherwise built in buf with one bulk append per word.
std::string_view collapseView(std::string_view text, std::string& buf) {
    text = TrimControl(text);
    std::size_t i = firstChange(text);
    if (i == npos) return text;
    buf.assign(text.data(), i);
    while (i < text.size()) {
        if (isBreak(text[i])) {
            buf.push_back(' ');
            while (isBreak(text[i])) ++i;  // the trimmed text ends in a non-blank
            continue;
        }
        std::size_t j = i;
        while (j < text.size() && !isBreak(text[j])) ++j;
        buf.append(text.data() + i, j - i);
        i = j;
    }
    return buf;
}

// Everything from "<" through the next ">" goes; a stray ">" goes too.
std::string stripMarkup(std::string_view html) {
    std::string out;
    out.reserve(html.size());
    std::size_t i = 0;
    while (i < html.size()) {
        const std::size_t mark = html.find_first_of("<>", i);
        if (mark == npos) {
            out.append(html.data() + i, html.size() - i);
            break;
        }
        out.append(html.data() + i, mark - i);
        if (html[mark] == '>') {
            i = mark + 1;
            continue;
        }
        const std::size_t close = html.find('>', mark + 1);
        if (close == npos) break;
        i = close + 1;
    }
    return out;
}

struct Entity {
    std::string_view tail;  // the entity without its "&"
    char ch;
};
// Decoded after "&amp;", which goes first, so these also match behind the "&" it produces.
constexpr std::array<Entity, 4> kLateEntities{{{"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"#39;", '\''}}};

const Entity* lateEntityAt(std::string_view s) {
    for (const Entity& e : kLateEntities)
        if (s.starts_with(e.tail)) return &e;
    return nullptr;
}

// One pass that gives what replacing every &nbsp;, then &amp;, &lt;, &gt;, &quot; and &#39; in turn
// gives: only the "&" produced by &amp; can start a later entity.
std::string decodeEntities(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    for (std::size_t amp; (amp = s.find('&', i)) != npos;) {
        out.append(s.data() + i, amp - i);
        std::string_view rest = s.substr(amp + 1);
        i = amp + 1;
        if (rest.starts_with("nbsp;")) {
            out.push_back(' ');
            i += 5;
            continue;
        }
        if (rest.starts_with("amp;")) {
            rest.remove_prefix(4);
            i += 4;
        }
        const Entity* e = lateEntityAt(rest);
        if (e == nullptr) {
            out.push_back('&');
            continue;
        }
        out.push_back(e->ch);
        i += e->tail.size();
    }
    out.append(s.data() + i, s.size() - i);
    return out;
}

struct SkippedElement {
    std::string_view name;
    std::string_view endTag;
};
constexpr std::array<SkippedElement, 3> kSkippedElements{
    {{"script", "</script>"}, {"style", "</style>"}, {"noscript", "</noscript>"}}};

// Position of endTag (lower case) in html ignoring ASCII case, from from on.
std::size_t findEndTag(std::string_view html, std::string_view endTag, std::size_t from) {
    for (std::size_t lt; (lt = html.find('<', from)) != npos; from = lt + 1) {
        if (EqualsNoCase(html.substr(lt, endTag.size()), endTag)) return lt;
    }
    return npos;
}

// Where the scan goes on after the tag from lt to gt; npos when an unclosed comment or skipped
// element swallows the rest of the page.
std::size_t resumeAfterTag(std::string_view html, std::size_t lt, std::size_t gt) {
    if (html.substr(lt, 4) == "<!--") {
        const std::size_t end = html.find("-->", lt + 4);
        return end == npos ? npos : end + 3;
    }
    const std::string_view tag = TrimControl(html.substr(lt + 1, gt - lt - 1));
    if (tag.starts_with('!') || tag.starts_with('?')) return gt + 1;
    for (const SkippedElement& element : kSkippedElements) {
        if (!StartsWithNoCase(tag, element.name)) continue;
        const std::size_t end = findEndTag(html, element.endTag, gt + 1);
        return end == npos ? npos : end + element.endTag.size();
    }
    return gt + 1;
}

}  // namespace

std::size_t FindFrom(std::string_view pattern, std::string_view text, std::size_t start) {
    if (pattern.empty() || start >= text.size()) return npos;
    return text.find(pattern, start);
}

std::string_view SafeCopy(std::string_view text, std::size_t start, std::size_t count) {
    if (start >= text.size()) return {};
    return text.substr(start, count);
}

std::string CollapseWhitespace(std::string_view text) {
    std::string buf;
    const std::string_view collapsed = collapseView(text, buf);
    if (collapsed.data() == buf.data()) return buf;
    return std::string(collapsed);
}

std::string HtmlFragmentToText(std::string_view html) {
    return CollapseWhitespace(decodeEntities(stripMarkup(html)));
}

void ScanTextRuns(std::string_view html, const std::function<void(std::string_view)>& sink) {
    std::string buf;
    auto emit = [&](std::string_view run) {
        const std::string_view text = collapseView(run, buf);
        if (!text.empty()) sink(text);
    };
    std::size_t pos = 0;
    while (pos < html.size()) {
        const std::size_t lt = html.find('<', pos);
        emit(html.substr(pos, lt == npos ? npos : lt - pos));
        if (lt == npos) return;
        const std::size_t gt = html.find('>', lt);
        if (gt == npos) return;
        pos = resumeAfterTag(html, lt, gt);
    }
}

}  // namespace gs

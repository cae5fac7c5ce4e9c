/*
 * Tests the text helpers used by extraction. CollapseWhitespace and HtmlFragmentToText are checked
 * against case tables and also against slow reference versions over every short string built from
 * a small alphabet. So the one-pass implementations must match the plain rules on all those
 * inputs. FindFrom and SafeCopy are probed at their bounds. ScanTextRuns is fed markup to show
 * which trimmed runs it reports, which elements it skips and where an unclosed construct stops it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "extract/html_text.h"

namespace gs {
namespace {

struct TextCase {
    std::string input;
    std::string expected;
};

TEST(CollapseWhitespace, FoldsBreaksAndTrimsControls) {
    // The "\x01 a\vb \x1f" case shows that the vertical tab inside is kept while the controls and
    // blanks at both ends are trimmed.
    const std::vector<TextCase> cases = {
        {"\t\r\n\t\n", ""},
        {"a \t\r\n b", "a b"},
        {"  a    b  ", "a b"},
        {"\x01 a\vb \x1f", "a\vb"},  // only CR, LF and tab become spaces; the ends lose every control
        {"日本\r\n\r\n  語", "日本 語"},
        {"plain", "plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(CollapseWhitespace(c.input), c.expected) << c.input;
}

// Collapsing works in one pass; it must agree with the plain rule of replacing double spaces until none is left.
std::string repeatedCollapse(std::string s) {
    // The reference trims first, maps CR, LF and tab to spaces, then deletes one space of each
    // remaining double until none is left, and trims again.
    s = std::string(TrimControl(s));
    for (char& c : s)
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    for (std::size_t p; (p = s.find("  ")) != std::string::npos;) s.erase(p, 1);
    return std::string(TrimControl(s));
}

TEST(CollapseWhitespace, AgreesWithRepeatedReplacement) {
    // Six symbols at lengths 1 to 6 give 6+36+216+1296+7776+46656 = 55986 strings. ASSERT stops at
    // the first one that disagrees and prints it.
    const std::string alphabet = " \t\r\na\x01";
    std::vector<std::string> texts = {""};
    for (int length = 0; length < 6; ++length) {
        std::vector<std::string> longer;
        for (const auto& t : texts)
            for (char c : alphabet) longer.push_back(t + c);
        for (const auto& t : longer) ASSERT_EQ(CollapseWhitespace(t), repeatedCollapse(t)) << t;
        texts = std::move(longer);
    }
}

TEST(HtmlFragmentToText, StripsMarkupDecodesAndCollapses) {
    // Entities decode in a fixed order, each over the whole text once. So "&amp;lt;" becomes
    // "&lt;" and then "<", but "&amp;amp;" stops at "&amp;". Names are case-sensitive, and the
    // only numeric form decoded is "&#39;".
    const std::vector<TextCase> cases = {
        {"<td class=\"x\">A&nbsp;&amp;&nbsp;B</td>", "A & B"},
        {"1 > 0", "1 0"},
        {"&amp;lt;b&amp;gt;", "<b>"},
        {"&amp;amp; &amp;nbsp;", "&amp; &nbsp;"},  // each entity is replaced once, in its turn
        {"&AMP; &Lt; &#60; &apos;", "&AMP; &Lt; &#60; &apos;"},
        {"&quot;x&#39;", "\"x'"},
        {"&am<i class=x></i>p;", "&"},  // entities are decoded after the markup is gone
        {"&nbsp;&nbsp;x\t\n y&nbsp;", "x y"},
        {"a<b unclosed", "a"},
        {"<p>日本語&nbsp;<b>テキスト</b></p>", "日本語 テキスト"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(HtmlFragmentToText(c.input), c.expected) << c.input;
}

// The decoder works in one pass; it must agree with replacing each entity over the whole text in turn.
std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    // Moving past the inserted text keeps an "&" produced by this pass from being matched again in
    // the same pass.
    for (std::size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
    return s;
}

std::string sequentialDecode(std::string s) {
    // The order matters: "&amp;" must come after "&nbsp;" and before "&lt;", or the expected
    // results above would differ.
    const std::vector<std::pair<std::string, std::string>> order = {
        {"&nbsp;", " "}, {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}};
    for (const auto& [from, to] : order) s = replaceAll(s, from, to);
    return CollapseWhitespace(s);
}

TEST(HtmlFragmentToText, DecodesLikeReplacingEachEntityInTurn) {
    // Nine parts at lengths 1 to 4 give 9+81+729+6561 = 7380 texts, compared one by one.
    const std::vector<std::string> parts = {"&", "amp;", "lt;", "gt;", "nbsp;", "quot;", "#39;", "x", ";"};
    std::vector<std::string> texts = {""};
    for (int length = 0; length < 4; ++length) {
        std::vector<std::string> longer;
        for (const auto& t : texts)
            for (const auto& p : parts) longer.push_back(t + p);
        for (const auto& t : longer) ASSERT_EQ(HtmlFragmentToText(t), sequentialDecode(t)) << t;
        texts = std::move(longer);
    }
}

TEST(FindFromAndSafeCopy, HandleBoundsAndEmptyPatterns) {
    // The pattern comes first and the start index last. Matching is case sensitive, and both an
    // empty pattern and a start at the end find nothing.
    EXPECT_EQ(FindFrom("ab", "xabab", 0), 1u);
    EXPECT_EQ(FindFrom("ab", "xabab", 2), 3u);
    EXPECT_EQ(FindFrom("AB", "xabab", 0), std::string_view::npos);
    EXPECT_EQ(FindFrom("", "xabab", 0), std::string_view::npos);
    EXPECT_EQ(FindFrom("b", "xabab", 5), std::string_view::npos);
    // SafeCopy takes a zero-based start and a count. It clips the count to the text and gives an
    // empty string at or past the end.
    EXPECT_EQ(SafeCopy("hello", 1, 3), "ell");
    EXPECT_EQ(SafeCopy("hello", 3, 99), "lo");
    EXPECT_EQ(SafeCopy("hello", 5, 1), "");
    EXPECT_EQ(SafeCopy("hello", 0, 0), "");
}

struct ScanCase {
    std::string html;
    std::vector<std::string> runs;
};

std::vector<std::string> scan(const std::string& html) {
    std::vector<std::string> runs;
    ScanTextRuns(html, [&](std::string_view run) { runs.emplace_back(run); });
    return runs;
}

TEST(ScanTextRuns, YieldsVisibleRunsInOrder) {
    // "<!-->x-->y" yields only "y" because the closing "-->" is searched after the four-character
    // opener. "< !--" is an ordinary tag, not a comment. Quotes are not honoured inside tags, so
    // "class='a>b'" ends at the first '>'.
    const std::vector<ScanCase> cases = {
        {"<p>Hello <b>World</b></p>", {"Hello", "World"}},
        {"<p> \n\t </p>", {}},
        {"", {}},
        {"just text", {"just text"}},
        {"<!DOCTYPE html><?xml version=\"1.0\"?><title>T</title>", {"T"}},
        {"x<!-- a > b <p>c</p> -->y", {"x", "y"}},
        {"<!-->x-->y", {"y"}},
        {"<p>a &amp; b&nbsp;</p>", {"a &amp; b&nbsp;"}},
        {"日本語<br>\r\n  テキスト  ", {"日本語", "テキスト"}},
        {"<>a< !-- not a comment>b", {"a", "b"}},
        {"<ul class='a>b'>c", {"b'>c"}},
    };
    for (const auto& c : cases) EXPECT_EQ(scan(c.html), c.runs) << c.html;
}

TEST(ScanTextRuns, SkipsScriptStyleAndNoscriptContents) {
    const std::vector<ScanCase> cases = {
        {"a<script>if (x < y) s = '<b>';</script>b", {"a", "b"}},
        {"a<SCRIPT type=x>z</ScRiPt>b", {"a", "b"}},
        {"a<style>p { }</style>b<noscript>n</noscript>c", {"a", "b", "c"}},
        {"a< script>x</script>b", {"a", "b"}},
        // any tag text beginning with the word counts, up to the next real end tag
        {"a<script-widget>x</script-widget>b<i>c</i></script>d", {"a", "d"}},
        {"a<scriptx>x</script >b</script>c", {"a", "c"}},
    };
    for (const auto& c : cases) EXPECT_EQ(scan(c.html), c.runs) << c.html;
}

TEST(ScanTextRuns, UnclosedConstructEndsTheScan) {
    const std::vector<ScanCase> cases = {
        {"a<b>c<d", {"a", "c"}},
        {"a < b", {"a"}},
        {"a<!-- never closed > b", {"a"}},
        {"a<script>never closed</scrip>", {"a"}},
        {"a<style>x", {"a"}},
    };
    for (const auto& c : cases) EXPECT_EQ(scan(c.html), c.runs) << c.html;
}

}  // namespace
}  // namespace gs

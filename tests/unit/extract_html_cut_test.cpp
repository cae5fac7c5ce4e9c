/*
 * Tests the marker-cutting helpers. ExtractBetween returns the first span from a start marker
 * through the next end marker after it. ExtractAllBetween repeats that cut left to right without
 * overlap, and ExtractTableRange cuts the range first and then the rows inside it. Matching
 * ignores letter case, but the returned views keep the text's own bytes, and multi-byte markers
 * match byte for byte.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/html_cut.h"

namespace gs {
namespace {

using Pieces = std::vector<std::string_view>;

TEST(ExtractBetween, MatchesAnyCaseAndReturnsTheTextsOwnCase) {
    const std::string html = "<p>x</p><TABLE id=T><TR>a</TR></Table><table>2</table>";
    // The second "<table>" block is not reached because the cut stops at the first end marker
    // after the start.
    EXPECT_EQ(ExtractBetween(html, "<table", "</TABLE>"), "<TABLE id=T><TR>a</TR></Table>");
    EXPECT_EQ(ExtractBetween("【開始】売上【終了】", "【開始】", "【終了】"), "【開始】売上【終了】");
}

TEST(ExtractBetween, NotFound) {
    struct Case {
        std::string text, start, end;
    };
    // Empty text or either empty marker gives nullopt. The end search starts after the whole start
    // marker, so "<ab>" with the markers "<a" and "a" finds no end.
    const std::vector<Case> cases = {
        {"", "<b>", "</b>"},
        {"<b>x</b>", "", "</b>"},
        {"<b>x</b>", "<b>", ""},
        {"<i>x</i>", "<b>", "</i>"},
        {"</b> <b>", "<b>", "</b>"},   // the end marker only counts behind the start marker
        {"<ab>", "<a", "a"},           // nor inside it
    };
    for (const auto& c : cases) EXPECT_EQ(ExtractBetween(c.text, c.start, c.end), std::nullopt) << c.text;
}

TEST(ExtractAllBetween, CutsNonOverlappingPiecesLeftToRight) {
    struct Case {
        std::string text, start, end;
        Pieces pieces;
    };
    // Nested starts are not counted: "<b>1<b>2</b>3</b>" yields only the span up to the first
    // "</b>". A trailing start without an end is dropped, and an empty start marker gives no
    // pieces at all.
    const std::vector<Case> cases = {
        {"<tr>a</tr>\n<TR class=x>b</Tr>", "<tr", "</tr>", {"<tr>a</tr>", "<TR class=x>b</Tr>"}},
        {"<b>1<b>2</b>3</b>", "<b>", "</b>", {"<b>1<b>2</b>"}},
        {"<a>x</a>", "<a", "a>", {"<a>x</a>"}},
        {"<tr>a</tr><tr>never closed", "<tr>", "</tr>", {"<tr>a</tr>"}},
        {"<tr>never closed", "<tr>", "</tr>", {}},
        {"【行】一【/行】【行】二【/行】", "【行】", "【/行】", {"【行】一【/行】", "【行】二【/行】"}},
        {"Row1 row2 ROW3", "row", "1", {"Row1"}},  // a letter-initial marker, in any case
        {"", "<tr>", "</tr>", {}},
        {"<tr></tr>", "", "</tr>", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ExtractAllBetween(c.text, c.start, c.end), c.pieces) << c.text;
}

TEST(ExtractTableRange, RowsComeOnlyFromInsideTheRange) {
    const std::string html = "<tr>out</tr><table id=t><tr>1</tr><tr>2</tr></table><tr>after</tr>";
    // Rows are cut only from the range text, so "out" and "after" never appear.
    const TableRange range = ExtractTableRange(html, "<table id=t>", "</table>", "<tr>", "</tr>");
    EXPECT_EQ(range.text, "<table id=t><tr>1</tr><tr>2</tr></table>");
    EXPECT_EQ(range.rows, (Pieces{"<tr>1</tr>", "<tr>2</tr>"}));

    // A missing range start gives an empty text and no rows, even though rows exist elsewhere in
    // the page.
    const TableRange missing = ExtractTableRange(html, "<table id=u>", "</table>", "<tr>", "</tr>");
    EXPECT_TRUE(missing.text.empty());
    EXPECT_TRUE(missing.rows.empty());
}

}  // namespace
}  // namespace gs

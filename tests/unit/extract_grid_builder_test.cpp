/*
 * Tests BuildGridFromHtml, which turns a page into rows of strings, a tab-separated data text and
 * a column width, with a generated header as row 0 in every case here. Without usable table
 * markers it works in text mode: the visible text runs are laid out ten to a row under headers C1
 * to C10. With markers it cuts the table range into rows. Each row then becomes one joined cell,
 * or, when both cell markers are set, is split into cells, with every row padded to the widest.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/grid_builder.h"

namespace gs {
namespace {

using Row = std::vector<std::string>;

// Each one-cell row becomes one text run in text mode, named c1 through cN in order.
std::string cellsHtml(int count) {
    std::string html = "<html><body><table>";
    for (int i = 1; i <= count; ++i) html += "<tr><td>c" + std::to_string(i) + "</td></tr>\n";
    return html + "</table></body></html>";
}

const Row kTextHeader = {"C1", "C2", "C3", "C4", "C5", "C6", "C7", "C8", "C9", "C10"};

TEST(BuildGridTextMode, FillsTenRunsToARowAndLeavesTheLastDataLineOpen) {
    const GridBuild grid = BuildGridFromHtml(cellsHtml(25), {});
    // Worked example with 25 runs: two full rows of ten plus a row of five, plus the header, makes
    // 4 rows. The last data line ends in a tab with no CR LF because the row is still open.
    ASSERT_EQ(grid.rows.size(), 4u);
    EXPECT_EQ(grid.rows[0], kTextHeader);
    EXPECT_EQ(grid.rows[1][0], "c1");
    EXPECT_EQ(grid.rows[2][9], "c20");
    EXPECT_EQ(grid.rows[3], (Row{"c21", "c22", "c23", "c24", "c25", "", "", "", "", ""}));
    EXPECT_EQ(grid.dataText,
              "c1\tc2\tc3\tc4\tc5\tc6\tc7\tc8\tc9\tc10\t\r\n"
              "c11\tc12\tc13\tc14\tc15\tc16\tc17\tc18\tc19\tc20\t\r\n"
              "c21\tc22\tc23\tc24\tc25\t");
    EXPECT_EQ(grid.columnWidth, 200);
}

TEST(BuildGridTextMode, FullLastRowEndsTheLineAndAddsNoEmptyRow) {
    // Exactly ten runs: the tenth closes the line with CR LF, so no empty trailing row is opened.
    const GridBuild grid = BuildGridFromHtml(cellsHtml(10), {});
    ASSERT_EQ(grid.rows.size(), 2u);
    EXPECT_EQ(grid.rows[1][9], "c10");
    EXPECT_TRUE(grid.dataText.ends_with("c10\t\r\n"));
}

TEST(BuildGridTextMode, EmptyPageGivesHeaderAndOneEmptyRow) {
    // Even an empty page yields one blank ten-cell row under the header, while the data text stays
    // empty.
    const GridBuild grid = BuildGridFromHtml("", {});
    EXPECT_EQ(grid.rows, (GridRows{kTextHeader, Row(10)}));
    EXPECT_EQ(grid.dataText, "");
}

TEST(BuildGridTextMode, RunsKeepTheirEntitiesAndJapanese) {
    // Text mode keeps entities undecoded, folds the newline inside a run to one space, trims the
    // run and skips script contents. Runs are joined by tabs.
    const GridBuild grid = BuildGridFromHtml("<p>売上&amp;利益</p><script>x()</script><p>  合計\n 100 </p>", {});
    EXPECT_EQ(grid.dataText, "売上&amp;利益\t合計 100\t");
}

// Fills the range, row and cell marker slots in that order. Empty cell markers select whole-row
// cells.
TableMarkers tableMarkers(std::string colStart = "", std::string colEnd = "") {
    return {"<table id=\"list\">", "</table>", "<tr", "</tr>", std::move(colStart), std::move(colEnd)};
}

TEST(BuildGridMarkerMode, FallsBackToTextWhenTheMarkersFindNoRows) {
    const std::string noRange = "<table><tr><td>a</td></tr></table>";
    const std::string noRows = "<table id=\"list\"><td>a</td></table>";
    // The third input keeps the range and row start but clears the row end marker.
    TableMarkers partial = tableMarkers();
    partial.rowEnd.clear();
    // Three inputs whose markers find no rows: the range start is absent, the range holds no row
    // markers, or the row end marker is empty. Each falls back to text mode, where the single run
    // "a" becomes a tab-terminated line.
    for (const auto& [html, markers] : {std::pair{noRange, tableMarkers()}, std::pair{noRows, tableMarkers()},
                                        std::pair{std::string("<table id=\"list\"><tr>a</tr></table>"), partial}}) {
        const GridBuild grid = BuildGridFromHtml(html, markers);
        EXPECT_EQ(grid.rows[0], kTextHeader) << html;
        EXPECT_EQ(grid.dataText, "a\t") << html;
    }
}

TEST(BuildGridMarkerMode, WholeRowCellsSkipRowsWithoutText) {
    const std::string html =
        "<tr>outside</tr><table id=\"list\">"
        "<tr><td>A&nbsp;1</td>\n<td>x</td></tr>"
        "<tr>\n  <td> </td><td><br></td>\t</tr>"
        "<TR class=\"odd\"><td>日本語 &lt;b&gt;</td></TR>"
        "</table>";
    const GridBuild grid = BuildGridFromHtml(html, tableMarkers());
    // Row text is decoded and collapsed: &nbsp; becomes a space, the cell texts join with one
    // space ("A 1 x"), and &lt;b&gt; becomes "<b>". The row outside the range is ignored, the row
    // holding only blanks and <br> is dropped, and "<TR" matches the lower-case row marker.
    EXPECT_EQ(grid.rows, (GridRows{{"C1"}, {"A 1 x"}, {"日本語 <b>"}}));
    EXPECT_EQ(grid.dataText, "A 1 x\r\n日本語 <b>\r\n");
    // The width is pinned here as 180, against 200 in text mode.
    EXPECT_EQ(grid.columnWidth, 180);
}

TEST(BuildGridMarkerMode, CellMarkersWidenTheGridToTheWidestRow) {
    const std::string html =
        "<table id=\"list\">"
        "<tr><td>a</td><td>b</td><td></td><td>d\n d</td></tr>"
        "<tr><td> </td><td><i></i></td></tr>"  // every cell empty: no row
        "<tr><td>e</td><td>f</td></tr>"
        "<tr><th>no cell markers</th></tr>"
        "</table>";
    const GridBuild grid = BuildGridFromHtml(html, tableMarkers("<td", "</td>"));
    // The four cells of the first row set the width to four, and shorter rows are padded with
    // empty strings. A row without cell markers becomes a single cell, and the all-empty row is
    // dropped.
    EXPECT_EQ(grid.rows, (GridRows{{"C1", "C2", "C3", "C4"},
                                   {"a", "b", "", "d d"},
                                   {"e", "f", "", ""},
                                   {"no cell markers", "", "", ""}}));
    // Inner empty cells are written ("b\t\td d"), but the padding of shorter rows is not ("e\tf").
    EXPECT_EQ(grid.dataText, "a\tb\t\td d\r\ne\tf\r\nno cell markers\r\n");
}

TEST(BuildGridMarkerMode, OneCellMarkerAloneMeansWholeRows) {
    // With only colStart set, the whole row is one cell. The texts a and b join with no separator
    // because only markup lay between them.
    const GridBuild grid =
        BuildGridFromHtml("<table id=\"list\"><tr><td>a</td><td>b</td></tr></table>", tableMarkers("<td", ""));
    EXPECT_EQ(grid.rows, (GridRows{{"C1"}, {"ab"}}));
    EXPECT_EQ(grid.dataText, "ab\r\n");
}

TEST(BuildGridMarkerMode, RowsOfOnlyMarkupGiveHeaderAndOneEmptyRow) {
    // A range whose only row holds no text still yields the header, one blank row and an empty
    // data text.
    const GridBuild grid = BuildGridFromHtml("<table id=\"list\"><tr><td></td></tr></table>", tableMarkers());
    EXPECT_EQ(grid.rows, (GridRows{{"C1"}, {""}}));
    EXPECT_EQ(grid.dataText, "");
}

}  // namespace
}  // namespace gs

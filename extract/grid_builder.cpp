/*
 * Turns an HTML page into rows of text cells plus a tab-separated copy of them. When all four
 * range and row markers are set and the range holds rows, each row piece is split at the column
 * markers into cells; otherwise the visible text runs fill ten columns per row. Both modes put a
 * header row of C1, C2, ... first and keep at least one content row.
 */
#include "extract/grid_builder.h"

#include <algorithm>
#include <vector>

#include "extract/html_cut.h"
#include "extract/html_text.h"

namespace gs {

namespace {

constexpr std::size_t kTextModeColumns = 10;
constexpr int kTextModeColumnWidth = 200;
constexpr int kMarkerModeColumnWidth = 180;
constexpr std::size_t kMinRowCount = 2;  // the header and one content row

std::vector<std::string> headerRow(std::size_t columns) {
    std::vector<std::string> header;
    header.reserve(columns);
    // Example: three columns give the header "C1", "C2", "C3".
    for (std::size_t c = 1; c <= columns; ++c) header.push_back(std::string("C").append(std::to_string(c)));
    return header;
}

// Visible text runs fill the grid left to right, ten to a row.
GridBuild buildTextMode(std::string_view html) {
    GridBuild grid;
    grid.columnWidth = kTextModeColumnWidth;
    grid.rows.push_back(headerRow(kTextModeColumns));
    std::size_t column = 0;
    ScanTextRuns(html, [&](std::string_view run) {
        if (column == 0) grid.rows.emplace_back(kTextModeColumns);
        grid.rows.back()[column].assign(run);
        grid.dataText.append(run).push_back('\t');
        // dataText ends each run with a tab and each full row of ten with CR LF; a last partial
        // row gets no CR LF.
        if (++column == kTextModeColumns) {
            grid.dataText.append("\r\n");
            column = 0;
        }
    });
    // A page without text still gets one empty content row of ten cells.
    grid.rows.resize(std::max(grid.rows.size(), kMinRowCount), std::vector<std::string>(kTextModeColumns));
    return grid;
}

// A single cell of the whole row's text, or no cell when that text is empty.
std::vector<std::string> wholeRowCell(std::string_view rowPiece) {
    std::string text = HtmlFragmentToText(rowPiece);
    if (text.empty()) return {};
    return {std::move(text)};
}

// HtmlFragmentToText already collapses whitespace, so the cells need no second pass.
std::vector<std::string> rowCells(std::string_view rowPiece, const TableMarkers& markers) {
    // Without both column markers, or when they match nothing in the row, the whole row becomes
    // one cell.
    if (markers.colStart.empty() || markers.colEnd.empty()) return wholeRowCell(rowPiece);
    const std::vector<std::string_view> pieces = ExtractAllBetween(rowPiece, markers.colStart, markers.colEnd);
    if (pieces.empty()) return wholeRowCell(rowPiece);
    std::vector<std::string> cells;
    cells.reserve(pieces.size());
    for (std::string_view piece : pieces) cells.push_back(HtmlFragmentToText(piece));
    return cells;
}

void appendDataLine(std::string& data, const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) data.push_back('\t');
        data.append(cells[i]);
    }
    data.append("\r\n");
}

// One grid row per row piece that holds some text; the grid widens to the widest row.
GridBuild buildMarkerMode(const std::vector<std::string_view>& rowPieces, const TableMarkers& markers) {
    GridBuild grid;
    grid.columnWidth = kMarkerModeColumnWidth;
    grid.rows.emplace_back();
    std::size_t columns = 1;
    for (std::string_view piece : rowPieces) {
        std::vector<std::string> cells = rowCells(piece, markers);
        // A row is skipped when all its cells are empty, which includes a row with no cells at
        // all, so it never reaches dataText.
        if (std::all_of(cells.begin(), cells.end(), [](const std::string& c) { return c.empty(); })) continue;
        appendDataLine(grid.dataText, cells);
        columns = std::max(columns, cells.size());
        grid.rows.push_back(std::move(cells));
    }
    grid.rows.resize(std::max(grid.rows.size(), kMinRowCount));
    // The header is written only once the widest row is known, then every row is padded to that
    // width; rows of 2 and 3 cells give C1 to C3 and an empty third cell in the first row.
    grid.rows[0] = headerRow(columns);
    for (auto& row : grid.rows) row.resize(columns);
    return grid;
}

}  // namespace

GridBuild BuildGridFromHtml(std::string_view html, const TableMarkers& markers) {
    const bool markersSet = !markers.rangeStart.empty() && !markers.rangeEnd.empty() &&
                            !markers.rowStart.empty() && !markers.rowEnd.empty();
    if (markersSet) {
        const TableRange range =
            ExtractTableRange(html, markers.rangeStart, markers.rangeEnd, markers.rowStart, markers.rowEnd);
        // A range that yields no rows falls back to text mode over the whole page.
        if (!range.rows.empty()) return buildMarkerMode(range.rows, markers);
    }
    return buildTextMode(html);
}

}  // namespace gs

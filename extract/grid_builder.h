#pragma once
// A page's HTML as a table: by the configured markers when they find rows, otherwise as the
// page's visible text, ten pieces to a row. Window-free: the caller shows the rows with
// Host::showGrid and appends dataText to the day's data file with AppendDataText.

#include <string>
#include <string_view>

#include "base/host.h"
#include "extract/table_markers.h"

namespace gs {

struct GridBuild {
    // Every cell of the grid: rows[0] is the fixed header "C1".."Cn", content rows follow, at least
    // one of them; every row holds n cells, empty where nothing was written.
    GridRows rows;
    // The lines for the data file: cells ended by tabs (text mode) or joined by tabs (marker mode),
    // rows ended by CR LF. A last text-mode row of fewer than ten cells stays open, so the next
    // page's first cells continue that line.
    std::string dataText;
    int columnWidth = 0;  // pixels, every column
};

GridBuild BuildGridFromHtml(std::string_view html, const TableMarkers& markers);

}  // namespace gs

/*
 * Serves a row list to Qt views, with row 0 as the column headers and the rest as data rows.
 * setRows replaces everything inside one model reset and takes the column count from the widest
 * row. Cells missing from a short row show as empty strings.
 */
#include "app/grid_model.h"

#include <algorithm>

namespace gs {

void GridModel::setRows(GridRows rows) {
    beginResetModel();
    rows_ = std::move(rows);
    columns_ = 0;
    // Counts the header row too; for example, rows of 3, 5 and 4 cells give 5 columns.
    for (const auto& row : rows_) columns_ = std::max(columns_, static_cast<int>(row.size()));
    endResetModel();
}

int GridModel::rowCount(const QModelIndex& parent) const {
    // The header row is not a data row, so 4 stored rows give 3.
    return parent.isValid() || rows_.empty() ? 0 : static_cast<int>(rows_.size()) - 1;
}

int GridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
    // Skips the header row.
    const auto& row = rows_[static_cast<std::size_t>(index.row()) + 1];
    const auto col = static_cast<std::size_t>(index.column());
    return col < row.size() ? QString::fromStdString(row[col]) : QString();
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    // Row headers are numbered from 1.
    if (orientation == Qt::Vertical) return section + 1;
    if (rows_.empty()) return {};
    const auto& header = rows_.front();
    const auto col = static_cast<std::size_t>(section);
    return col < header.size() ? QString::fromStdString(header[col]) : QString();
}

}  // namespace gs

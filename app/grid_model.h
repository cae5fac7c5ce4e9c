#pragma once
// Shows the extracted table: the first row as the column headers, the rest as cells.
// Replaced in one step per page, so tens of thousands of cells never freeze the window.

#include "base/host.h"

#include <QAbstractTableModel>

namespace gs {

class GridModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setRows(GridRows rows);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    GridRows rows_;
    int columns_ = 0;
};

}  // namespace gs

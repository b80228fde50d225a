// A row-major table of doubles that a step returns whole (a Matrix in
// Python): `cols` doubles a row, grown row by row.
#pragma once
#include <cstddef>
#include <vector>

namespace qx {

struct Table {
    std::vector<double> cells;
    std::size_t cols = 0;
    std::size_t rows() const { return cols == 0 ? 0 : cells.size() / cols; }
};

}  // namespace qx

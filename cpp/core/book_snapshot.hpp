// One order-book snapshot as a batch row: the four ladders in update order.
#pragma once
#include <vector>

namespace qx {

struct BookSnapshot {
    std::vector<double> bid_px;
    std::vector<double> bid_sz;
    std::vector<double> ask_px;
    std::vector<double> ask_sz;
};

}  // namespace qx

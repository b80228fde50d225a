// Order-book snapshots as batch rows: the four ladders in update order.
#pragma once
#include <cstddef>
#include <span>
#include <vector>

namespace qx {

struct BookSnapshot {
    std::span<const double> bid_px;
    std::span<const double> bid_sz;
    std::span<const double> ask_px;
    std::span<const double> ask_sz;
};

// The snapshots of one batch, every ladder's values in one buffer: a batch of
// many small books costs a few allocations, not four a snapshot.
class BookSnapshots {
public:
    // The buffer the next ladder's values are appended to; `end_ladder` closes
    // it (four ladders a snapshot, in update order).
    std::vector<double>& values() { return values_; }
    void end_ladder() { ends_.push_back(values_.size()); }
    std::size_t size() const { return ends_.size() / 4; }
    BookSnapshot operator[](std::size_t i) const {
        const std::size_t* e = ends_.data() + 4 * i;
        const std::size_t start = i == 0 ? 0 : e[-1];
        return {ladder(start, e[0]), ladder(e[0], e[1]), ladder(e[1], e[2]), ladder(e[2], e[3])};
    }
    void reserve(std::size_t snapshots) { ends_.reserve(4 * snapshots); }
    void clear() {
        values_.clear();
        ends_.clear();
    }

private:
    std::span<const double> ladder(std::size_t a, std::size_t b) const { return {values_.data() + a, b - a}; }
    std::vector<double> values_;
    std::vector<std::size_t> ends_;
};

}  // namespace qx

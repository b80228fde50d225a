// The length of the run of equal values that ends with the newest accepted
// value. A window of n values is flat when that run is at least n long: its
// statistics then take the values their flat case states (a variance of 0, a
// perfect fit, ...), which running sums about a pivot that is not the value
// itself, or a mean that rounds away from it, would otherwise leave to a
// rounding residue.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qx {

struct EqualRun {
    double last = 0.0;
    std::uint64_t length = 0;

    [[gnu::always_inline]] void push(double x) {
        length = (length != 0 && x == last) ? length + 1 : 1;
        last = x;
    }
    bool covers(std::uint64_t n) const { return length >= n; }
    void clear() { length = 0; }
};

// True when every value of w[0 .. n) equals w[0].
inline bool all_equal(const double* w, std::size_t n) {
    bool same = true;
    for (std::size_t i = 1; i < n; ++i) same &= w[i] == w[0];
    return same;
}

}  // namespace qx

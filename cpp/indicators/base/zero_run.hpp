// The length of the run of zero values that ends with the newest accepted
// value. A window of the n newest values holds nothing but zeros when that run
// is at least n long: a running sum over it then reads exactly 0, as a fresh
// window of zeros does, whatever rounding residue it kept of the values that
// have left (until its next re-summation). A class whose windows end together
// at the newest value (a fast and a slow average) needs one run for all.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/numeric.hpp"

namespace qx {

struct ZeroRun {
    std::uint64_t length = 0;

    [[gnu::always_inline]] void push(double x) { length = x == 0.0 ? length + 1 : 0; }
    bool covers(std::uint64_t n) const { return length >= n; }
    void clear() { length = 0; }
};

// Calls zero(r) for every row r of x[0 .. len) whose value completes a run of
// at least n zeros among the accepted values, `run` carried in and out (it
// holds the run's length when zero(r) is called); a non-finite row is passed
// over (not accepted). `any_zero` false tells that no value there is zero:
// with no run going then, none starts, and the rows are not read. A batch
// route gathers it in the loop that already reads the stretch (a compare in
// the shadow of its divisions) and calls this once per stretch.
template <class Zero>
void for_each_zero_window(const double* x, std::size_t len, std::uint64_t n, ZeroRun& run, bool any_zero,
                          Zero&& zero) {
    if (!any_zero && run.length == 0) [[likely]]
        return;
    for (std::size_t k = 0; k < len; ++k) {
        if (!is_finite(x[k])) continue;
        run.push(x[k]);
        if (run.covers(n)) zero(k);
    }
}

}  // namespace qx

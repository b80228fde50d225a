// The rows at which the step of a full window about a pivot re-centres out of
// its rhythm because the value leaving strands the pivot (strands_pivot in
// core/running_sum.hpp), found ahead of a block route that runs the steps
// without that test (the Bollinger blocks, the regression lanes): the route
// runs its blocks up to such a row and takes the step there.
//
// The scan follows the values the steps push (the non-finite ones pass) and
// depends on nothing else, so it can run ahead of the rows. Where the last n
// rows were all finite, the value leaving row j is x[j - n] and the oldest
// kept x[j - n + 1], and the step's test runs on four rows at once; after a
// non-finite row the scan keeps its own copy of the window until n finite
// rows have passed.
#pragma once
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/numeric.hpp"
#include "core/running_sum.hpp"
#include "core/simd.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

class StrandScan {
public:
    // The window holds `held` (a full window of n >= 2 values) before row
    // `from` of x; `copy` has room for n doubles.
    StrandScan(const double* x, RingView<double> held, std::size_t from, double* copy)
        : x_(x), n_(held.size()), j_(from), copy_(copy),
          clean_(detail::quiet_rows<true>()) {
        std::size_t t = 0;
        held.for_each([&](double v) { copy_[t++] = v; });
    }

    // The next row before `end` (from where the last call left) whose push
    // strands the pivot, or `end` when none is (the scan then stops there).
    std::size_t next(std::size_t end) {
        while (j_ < end) {
            if (run_ < n_) {
                // The window is the copy, oldest at copy_head_.
                const double v = x_[j_++];
                if (!is_finite(v)) {
                    run_ = 0;
                    continue;
                }
                const double gone = copy_[copy_head_];
                copy_[copy_head_] = v;
                copy_head_ = copy_head_ + 1 == n_ ? 0 : copy_head_ + 1;
                const bool hot = may_strand_pivot(gone, v, copy_[copy_head_]);
                run_ += 1;
                if (hot && strands_pivot(gone, v, RingView<double>{copy_, copy_head_, n_, n_})) return j_ - 1;
                continue;
            }
            // x[j - n .. j) finite: the window is the last n rows.
            j_ = clean_(x_, j_, end, n_);
            const std::size_t stop = end - j_ > detail::STRAND_BLOCK ? j_ + detail::STRAND_BLOCK : end;
            for (; j_ < stop; ++j_) {
                const double v = x_[j_];
                if (!is_finite(v)) {
                    // The copy takes the window on; the scan goes on past this row.
                    for (std::size_t t = 0; t < n_; ++t) copy_[t] = x_[j_ - n_ + t];
                    copy_head_ = 0;
                    run_ = 0;
                    ++j_;
                    break;
                }
                const double gone = x_[j_ - n_];
                if (may_strand_pivot(gone, v, x_[j_ + 1 - n_]) &&
                    strands_pivot(gone, v, LinearWindow{x_ + j_ + 1 - n_, n_}))
                    return j_++;
            }
        }
        return end;
    }

private:
    const double* x_;
    std::size_t n_, j_;
    double* copy_;
    detail::QuietRows clean_;
    std::size_t copy_head_ = 0;
    std::size_t run_ = 0;  // finite rows since the copy took the window
};

// The rows at which a window of the last n values of x (n >= 2) turns flat:
// rows j >= n whose window x[j - n + 1 .. j] holds n equal values while the
// value leaving, x[j - n], is another. A vector kernel that carries window
// sums from row to row starts again from exact sums there, so that the flat
// stretch reads exactly flat instead of the residue of the values gone.
// Ordinary input, in which no value repeats the one before, costs one packed
// compare per four rows.
inline std::vector<std::size_t> rows_turning_flat(const double* x, std::size_t len, std::size_t n) {
    using Lanes = detail::StrandLanes;
    using Mask = detail::StrandMask;
    std::vector<std::size_t> rows;
    std::size_t run = 1;  // equal values ending at row j - 1
    std::size_t j = 1;
    while (j < len) {
        if (run == 1) {
            // Skip blocks in which no value equals the one before.
            for (; j + 8 <= len; j += 8) {
                Lanes a0, b0, a1, b1;
                __builtin_memcpy(&a0, x + j, sizeof a0);
                __builtin_memcpy(&b0, x + j - 1, sizeof b0);
                __builtin_memcpy(&a1, x + j + 4, sizeof a1);
                __builtin_memcpy(&b1, x + j + 3, sizeof b1);
                const Mask eq = (a0 == b0) | (a1 == b1);
                if ((eq[0] | eq[1] | eq[2] | eq[3]) != 0) break;
            }
            if (j >= len) break;
        }
        const std::size_t stop = len - j > 8 ? j + 8 : len;
        for (; j < stop; ++j) {
            run = x[j] == x[j - 1] ? run + 1 : 1;
            if (run == n && j >= n) rows.push_back(j);
        }
    }
    return rows;
}

}  // namespace qx

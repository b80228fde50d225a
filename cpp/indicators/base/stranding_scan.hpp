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

#include "core/numeric.hpp"
#include "core/running_sum.hpp"
#include "core/simd.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

namespace detail {

using ScanLanes = double __attribute__((vector_size(32)));
using ScanMask = std::int64_t __attribute__((vector_size(32)));

// Rows are tested SCAN_BLOCK at a time.
inline constexpr std::size_t SCAN_BLOCK = 16;

// The first row from j on (j >= n, x[j - n .. j) finite) that is not finite
// or passes the step's test against x[j - n] and x[j - n + 1], rounded down
// to a multiple of SCAN_BLOCK rows from j; `len` rounded so when none is.
[[gnu::always_inline]] inline std::size_t clean_rows_body(const double* x, std::size_t j, std::size_t len,
                                                          std::size_t n) {
    const ScanMask sign_off = {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX};
    const ScanLanes ratio = {DWARF_RATIO, DWARF_RATIO, DWARF_RATIO, DWARF_RATIO};
    const ScanLanes top = {DBL_MAX, DBL_MAX, DBL_MAX, DBL_MAX};
    for (; j + SCAN_BLOCK <= len; j += SCAN_BLOCK) {
        ScanMask flag = {0, 0, 0, 0};
        for (std::size_t t = j; t < j + SCAN_BLOCK; t += 4) {
            ScanLanes a, g, k;
            __builtin_memcpy(&a, x + t, sizeof a);
            __builtin_memcpy(&g, x + t - n, sizeof g);
            __builtin_memcpy(&k, x + t - n + 1, sizeof k);
            const ScanLanes far = reinterpret_cast<ScanLanes>(reinterpret_cast<ScanMask>(g - a) & sign_off);
            const ScanLanes near = reinterpret_cast<ScanLanes>(reinterpret_cast<ScanMask>(k - a) & sign_off);
            const ScanLanes mag = reinterpret_cast<ScanLanes>(reinterpret_cast<ScanMask>(a) & sign_off);
            // Not finite, or the test passes (a NaN difference counts as passing).
            flag |= ~(far <= ratio * near) | ~(mag <= top);
        }
        if ((flag[0] | flag[1] | flag[2] | flag[3]) != 0) break;
    }
    return j;
}
inline std::size_t clean_rows_base(const double* x, std::size_t j, std::size_t len, std::size_t n) {
    return clean_rows_body(x, j, len, n);
}
[[gnu::target("avx2")]] inline std::size_t clean_rows_avx2(const double* x, std::size_t j, std::size_t len,
                                                           std::size_t n) {
    return clean_rows_body(x, j, len, n);
}

}  // namespace detail

class StrandScan {
public:
    // The window holds `held` (a full window of n >= 2 values) before row
    // `from` of x; `copy` has room for n doubles.
    StrandScan(const double* x, RingView<double> held, std::size_t from, double* copy)
        : x_(x), n_(held.size()), j_(from), copy_(copy),
          clean_(simd_level() == SimdLevel::Scalar ? detail::clean_rows_base : detail::clean_rows_avx2) {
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
            const std::size_t stop = end - j_ > detail::SCAN_BLOCK ? j_ + detail::SCAN_BLOCK : end;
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
    std::size_t (*clean_)(const double*, std::size_t, std::size_t, std::size_t);
    std::size_t copy_head_ = 0;
    std::size_t run_ = 0;  // finite rows since the copy took the window
};

}  // namespace qx

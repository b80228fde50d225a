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

#include <emmintrin.h>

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
// stretch reads exactly flat instead of the residue of the values gone. The
// rows are found as the kernel goes, a little ahead of the rows it reads
// (then in cache): ordinary input, in which no value repeats the one before,
// costs a packed compare per two rows. (Internal linkage: a kernel unit
// built for another instruction set keeps its own copy.)
namespace {
class FlatArrivals {
public:
    FlatArrivals(const double* x, std::size_t len, std::size_t n) : x_(x), len_(len), n_(n) {}

    // The first such row in [from, end), or end; `from` never decreases
    // from call to call.
    [[gnu::always_inline]] std::size_t next(std::size_t from, std::size_t end) {
        if (pending_ == NONE && j_ >= end) return end;
        return next_scanning(from, end);
    }

private:
    static constexpr std::size_t NONE = SIZE_MAX;
    static constexpr std::size_t AHEAD = 128;  // rows looked at per call, at most

    [[gnu::noinline]] std::size_t next_scanning(std::size_t from, std::size_t end) {
        for (;;) {
            if (pending_ != NONE) {
                if (pending_ >= from) return pending_ < end ? pending_ : end;
                pending_ = NONE;
            }
            if (j_ >= end || j_ >= len_) return end;
            scan(end + AHEAD);
        }
    }

    // Rows from j_ on, in blocks of eight up to `limit`, until the first row found.
    void scan(std::size_t limit) {
        for (; run_ == 1 && j_ < limit && j_ + 8 <= len_; j_ += 8) {
            const double* a = x_ + j_;
            const __m128d e0 = _mm_cmpeq_pd(_mm_loadu_pd(a), _mm_loadu_pd(a - 1));
            const __m128d e1 = _mm_cmpeq_pd(_mm_loadu_pd(a + 2), _mm_loadu_pd(a + 1));
            const __m128d e2 = _mm_cmpeq_pd(_mm_loadu_pd(a + 4), _mm_loadu_pd(a + 3));
            const __m128d e3 = _mm_cmpeq_pd(_mm_loadu_pd(a + 6), _mm_loadu_pd(a + 5));
            if (_mm_movemask_pd(_mm_or_pd(_mm_or_pd(e0, e1), _mm_or_pd(e2, e3))) != 0) break;
        }
        if (j_ >= len_ || (run_ == 1 && j_ >= limit)) return;
        const std::size_t stop = len_ - j_ > 8 ? j_ + 8 : len_;
        for (; j_ < stop; ++j_) {
            run_ = x_[j_] == x_[j_ - 1] ? run_ + 1 : 1;
            if (run_ == n_ && j_ >= n_) {
                pending_ = j_++;
                return;
            }
        }
    }

    const double* x_;
    std::size_t len_, n_;
    std::size_t j_ = 1;    // the next row to look at
    std::size_t run_ = 1;  // equal values ending at row j_ - 1
    std::size_t pending_ = NONE;
};
}  // namespace

}  // namespace qx

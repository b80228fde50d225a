// Rows found ahead of (or alongside) a vector kernel that carries window sums
// from row to row: the rows at which its window turns flat, where it starts
// again from exact sums. (The rows at which a window about a pivot is
// stranded are found by first_stranding in core/running_sum.hpp, or by the
// blocks' own packed pass: full_window_blocks in std_dev.hpp.)
#pragma once
#include <cstddef>
#include <cstdint>

#include <emmintrin.h>

namespace qx {

// The rows at which a window of the last n values of x (n >= 2) turns flat:
// rows j >= n whose window x[j - n + 1 .. j] holds n equal values while the
// value leaving, x[j - n], is another. A vector kernel that carries window
// sums from row to row starts again from exact sums there, so that the flat
// stretch reads exactly flat instead of the residue of the values gone. The
// rows are found as the kernel goes, a little ahead of the rows it reads
// (then in cache): ordinary input, in which no value repeats the one before,
// costs a packed compare per two rows. (The scalar Bollinger kernel's; the
// AVX2 one finds them from the values it loads. Internal linkage: a kernel
// unit built for another instruction set keeps its own copy.)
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

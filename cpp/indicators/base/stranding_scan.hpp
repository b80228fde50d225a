// Rows at which a vector kernel that carries window sums from row to row
// starts again from exact sums: the rows at which its window turns flat. (The
// rows at which a window about a pivot is stranded are found by
// first_stranding in core/running_sum.hpp, or by the blocks' own packed pass:
// full_window_blocks in std_dev.hpp.)
#pragma once
#include <cstddef>
#include <cstdint>

#include <emmintrin.h>

namespace qx {

// A row r >= n turns the window of the last n values of x (n >= 2) flat when
// x[r - n + 1 .. r] holds n equal values while the value leaving, x[r - n],
// is another; a kernel starts again from exact sums there, so that the flat
// stretch reads exactly flat instead of the residue of the values gone.
// Internal linkage: a kernel unit built for another instruction set keeps its
// own copy.
namespace {

// Whether a row r in (s, s + k] (k <= n, s + k < len, the input's length)
// may turn a window of n values flat: every such window holds x[s + 1], and
// r repeats the value before it, so x[s + 1] == x[s] (r = s + 1) or
// x[s + 2] == x[s + 1] (r > s + 1). Ordinary input, in which no value repeats
// the one before, costs one packed compare per stretch; the last two rows of
// the input are always looked at.
[[maybe_unused, gnu::always_inline]] inline bool may_turn_flat(const double* x, std::size_t s, std::size_t len) {
    if (len - s > 2) [[likely]]
        return _mm_movemask_pd(_mm_cmpeq_pd(_mm_loadu_pd(x + s + 1), _mm_loadu_pd(x + s))) != 0;
    return true;
}

// The first row r in [from, to] (n <= from, to < the input's length) at
// which the window x[r - n + 1 .. r] turns flat (n >= 2), or SIZE_MAX.
[[maybe_unused, gnu::noinline]] inline std::size_t first_turning_flat(const double* x, std::size_t from,
                                                                      std::size_t to, std::size_t n) {
    std::size_t run = 1;  // equal values ending at row from - 1, counted up to n + 1
    for (std::size_t t = from - 1; t > 0 && run <= n && x[t] == x[t - 1]; --t) ++run;
    for (std::size_t r = from; r <= to; ++r) {
        run = x[r] == x[r - 1] ? run + 1 : 1;
        if (run == n && r >= n) return r;
    }
    return SIZE_MAX;
}

}  // namespace

}  // namespace qx

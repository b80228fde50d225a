// The blocked ATR scan shared by atr.cpp (scalar) and atr_avx2.cpp (four
// lanes). Internal linkage on purpose: each translation unit keeps its own
// copy compiled with its own instruction set, so no copy built for AVX2 can be
// picked for a processor without it.
//
// After the seed, atr_t = a * atr_(t-1) + b * tr_t. Rows go in blocks of 512
// and inside a block in groups of eight, each group forming its true ranges in
// registers (so that they overlap the carry chain of the group before): with
// v the value before the group and c_j = b * tr_j,
// row j = P_j + a^(j+1) * v, where P_j = sum over i <= j of a^(j-i) * c_i.
// Each half of four forms its local sums in two doubling steps (add a times
// the left neighbour, then a^2 times the value two to the left), the upper
// half then adds a..a^4 times the lower half's last sum, and every row adds
// its power of a times v. The scalar and vector forms take exactly these
// steps, so both levels give the same doubles. Rows after the last full group
// of the call step one at a time. Nothing is fused.
#pragma once
#include <cmath>
#include <cstddef>

#include "core/simd.hpp"

namespace qx::detail {
namespace {

constexpr std::size_t ATR_BLOCK = 512;

// The true range against a previous close, the same comparisons as
// true_range (core/true_range.hpp) on finite input.
[[maybe_unused]] inline double atr_tr(double h, double l, double pc) {
    const double hl = h - l;
    const double a = std::fabs(h - pc);
    const double b = std::fabs(l - pc);
    const double m = hl < a ? a : hl;
    return m < b ? b : m;
}

// The exact seeded recurrence over rows start .. n-1 (start >= 1):
// atr = fma(atr, n - 1, tr) * (1 / n), as the step computes it.
[[maybe_unused]] inline void atr_tail_exact_body(const double* h, const double* l, const double* c, std::size_t start,
                                                 std::size_t n, double nm1, double inv, double& atr, double* out) {
    double v = atr;
    for (std::size_t i = start; i < n; ++i) {
        v = std::fma(v, nm1, atr_tr(h[i], l[i], c[i - 1])) * inv;
        out[i] = v;
    }
    atr = v;
}

// The true range as the kernels form it, from the larger of high and the
// previous close down to the smaller of low and the previous close: on a row
// with low <= high this is the same difference that atr_tr ends with, so the
// same double (the rounding of a difference is monotonic, and the larger of
// the three ranges is the one taken). Ties take the second operand, as the
// vector max and min instructions do.
[[maybe_unused]] inline double atr_tr_span(double h, double l, double pc) {
    const double top = h > pc ? h : pc;
    const double bottom = l < pc ? l : pc;
    return top - bottom;
}

// pw[k] = a^k for k = 0..8, each power formed from two lower ones.
[[maybe_unused]] inline void atr_powers(double a, double pw[9]) {
    pw[0] = 1.0;
    pw[1] = a;
    pw[2] = a * a;
    pw[3] = a * pw[2];
    pw[4] = pw[2] * pw[2];
    pw[5] = a * pw[4];
    pw[6] = pw[2] * pw[4];
    pw[7] = pw[3] * pw[4];
    pw[8] = pw[4] * pw[4];
}

// Whether a row may go through the kernel: low <= close <= high within
// +-limit. On rows that passed the column check this is the magnitude test
// of all three prices; a NaN fails.
[[maybe_unused]] inline bool atr_row_fits(double h, double l, double c, double limit) {
    return (l >= -limit) & (l <= c) & (c <= h) & (h <= limit);
}

// The scalar group kernel: eight rows from row i on, the carry a plain double.
struct AtrScalarGroups {
    double b;
    double pw[9];
    bool fits = true;

    AtrScalarGroups(double a, double b_) : b(b_) { atr_powers(a, pw); }
    static double carry(double v) { return v; }
    static double scalar(double v) { return v; }
    // Whether every row since the last call fits; starts the next block.
    bool block_fits() {
        const bool f = fits;
        fits = true;
        return f;
    }
    double group(const double* h, const double* l, const double* c, std::size_t i, double v, double* out) {
        double lo[4], hi[4];
        for (int k = 0; k < 4; ++k) {
            lo[k] = b * atr_tr_span(h[i + k], l[i + k], c[i + k - 1]);
            hi[k] = b * atr_tr_span(h[i + k + 4], l[i + k + 4], c[i + k + 3]);
        }
        bool f = true;
        for (std::size_t k = 0; k < 8; ++k) f &= atr_row_fits(h[i + k], l[i + k], c[i + k], FAST_ABS_LIMIT);
        fits &= f;
        for (int k = 3; k >= 1; --k) {  // high to low: each lane reads its neighbour's old value
            lo[k] = lo[k] + pw[1] * lo[k - 1];
            hi[k] = hi[k] + pw[1] * hi[k - 1];
        }
        for (int k = 3; k >= 2; --k) {
            lo[k] = lo[k] + pw[2] * lo[k - 2];
            hi[k] = hi[k] + pw[2] * hi[k - 2];
        }
        const double last = lo[3];
        for (int k = 0; k < 4; ++k) {
            hi[k] = hi[k] + pw[k + 1] * last;
            out[k] = lo[k] + pw[k + 1] * v;
            out[k + 4] = hi[k] + pw[k + 5] * v;
        }
        return out[7];
    }
};

// Rows start .. n-1 (start >= 1) from the value atr before them, in blocks of
// 512 rows; blocks hold whole groups, so the groups of the call are those of
// its blocks. `groups.group(h, l, c, i, v, out)` produces the eight rows from
// row i on (true ranges and products formed in registers) and records whether
// they fit; the rows after the last full group step one at a time. A block
// with a row that does not fit ends the scan: false, and the rows written mean
// nothing. Otherwise true, with `last` the last row.
template <class Groups>
bool atr_fast_tail(const double* h, const double* l, const double* c, std::size_t start, std::size_t n, double a,
                   double b, double atr, double* out, double& last, Groups& groups) {
    auto v = groups.carry(atr);
    for (std::size_t first = start; first < n; first += ATR_BLOCK) {
        const std::size_t m = n - first < ATR_BLOCK ? n - first : ATR_BLOCK;
        std::size_t j = 0;
        for (; j + 8 <= m; j += 8) v = groups.group(h, l, c, first + j, v, out + first + j);
        bool fits = groups.block_fits();
        if (j < m) {  // only in the last block
            double s = groups.scalar(v);
            for (; j < m; ++j) {
                const std::size_t i = first + j;
                fits &= atr_row_fits(h[i], l[i], c[i], FAST_ABS_LIMIT);
                s = a * s + b * atr_tr_span(h[i], l[i], c[i - 1]);
                out[i] = s;
            }
            v = groups.carry(s);
        }
        if (!fits) return false;
    }
    last = groups.scalar(v);
    return true;
}

}  // namespace
}  // namespace qx::detail

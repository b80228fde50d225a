// The blocked rolling correlation, written once over a vector of W doubles:
// included by the two-lane (SSE2) and the four-lane (AVX2) kernels, each
// compiled for its own instruction set. No product is fused.
//
// Outputs come in blocks of `period` rows. A block starts from the five sums
// (Sx, Sy, Sxx, Syy, Sxy of the deviations from the block's reference means)
// of the window ending at its first row; every later row's sums are that
// start plus a prefix sum of the differences between the entering and the
// leaving row. Between blocks the sums move to the new window's means; every
// 16th block (every block for windows shorter than 16) they are summed again
// from the rows, which bounds the drift.
//
// Where the window of either series turns flat (its values all equal, the
// one leaving another) a block starts from sums taken afresh: the carried
// sums hold the residue of the values gone. The window flat at such a row
// holds the first rows of the block it falls in, so a packed compare per
// series at a block's start tells whether one may; only then are the block's
// rows looked at one by one. Input whose neighbours differ pays those two
// compares a block.
//
// The sums also keep the residue they may carry (owes_residue in
// core/running_sum.hpp): per series, the squares of the deviations entered
// and left since the sums were taken afresh, their own included. A block's
// rows carry at most the squares of the window at its start (the values
// leaving) and of the window at its last row (the values entering), which
// it adds at its end; it keeps each series' least variance lane by lane, and
// at its end the carried squares against that variance tell whether some row
// may owe a fresh start (the cross sum's residue is bounded by the root of
// the two: Cauchy-Schwarz). Only then are its rows replayed one by one, and
// the first that owes starts a block from sums taken afresh.
#pragma once
#include <emmintrin.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <span>

#include "core/numeric.hpp"
#include "core/running_sum.hpp"

namespace qx::detail::pearson_blocks {

// Whether the n values from p on are all equal; an ordinary window is told
// by its first two. (A template on the vector type, as everything here: each
// kernel's translation unit, compiled for its own instruction set, keeps its
// own copy.)
template <class V>
inline bool all_equal_rows(const double* p, std::size_t n) {
    for (std::size_t i = 1; i < n; ++i)
        if (p[i] != p[0]) return false;
    return true;
}

// Lane-parallel sums of the window rows [lo, lo + n) about its own means. A
// series whose rows there are all equal takes that value as its mean (n equal
// values, summed and divided, need not give it back), so its deviations and
// sums, and the cross sum, are exactly 0.
//
// `maybe_flat` false says neither window can be flat (the caller knows it
// from the compares of its block), which spares the look at its rows.
template <class V>
inline void window_sums(const double* x, const double* y, std::size_t lo, std::size_t n, double& mx, double& my,
                        double* S, bool maybe_flat = true) {
    constexpr std::size_t W = V::W;
    typename V::T ax = V::zero(), ay = V::zero();
    std::size_t i = 0;
    for (; i + W <= n; i += W) {
        ax = V::add(ax, V::load(x + lo + i));
        ay = V::add(ay, V::load(y + lo + i));
    }
    double tx = V::hsum(ax), ty = V::hsum(ay);
    for (; i < n; ++i) {
        tx = tx + x[lo + i];
        ty = ty + y[lo + i];
    }
    const double nd = static_cast<double>(n);
    mx = maybe_flat && all_equal_rows<V>(x + lo, n) ? x[lo] : tx / nd;
    my = maybe_flat && all_equal_rows<V>(y + lo, n) ? y[lo] : ty / nd;
    const typename V::T vmx = V::set1(mx), vmy = V::set1(my);
    typename V::T s0 = V::zero(), s1 = V::zero(), s2 = V::zero(), s3 = V::zero(), s4 = V::zero();
    i = 0;
    for (; i + W <= n; i += W) {
        const typename V::T dx = V::sub(V::load(x + lo + i), vmx);
        const typename V::T dy = V::sub(V::load(y + lo + i), vmy);
        s0 = V::add(s0, dx);
        s1 = V::add(s1, dy);
        s2 = V::add(s2, V::mul(dx, dx));
        s3 = V::add(s3, V::mul(dy, dy));
        s4 = V::add(s4, V::mul(dx, dy));
    }
    double r0 = V::hsum(s0), r1 = V::hsum(s1), r2 = V::hsum(s2), r3 = V::hsum(s3), r4 = V::hsum(s4);
    for (; i < n; ++i) {
        const double dx = x[lo + i] - mx;
        const double dy = y[lo + i] - my;
        r0 = r0 + dx;
        r1 = r1 + dy;
        r2 = r2 + dx * dx;
        r3 = r3 + dy * dy;
        r4 = r4 + dx * dy;
    }
    S[0] = r0;
    S[1] = r1;
    S[2] = r2;
    S[3] = r3;
    S[4] = r4;
}

// How many of the values ending at row j (j + 1 >= n) are equal to it in
// a run, counted up to n.
template <class V>
inline std::size_t run_to(const double* v, std::size_t j, std::size_t n) {
    std::size_t c = 1;
    while (c < n && v[j - c] == v[j]) ++c;
    return c;
}

// The first row k of [a, b] (a >= n) at which the window of rows
// k - n + 1 .. k turns flat in x or in y: a run of exactly n equal values
// ends there. b + 1 when there is none. (Kept out of line: the kernel's
// loop calls it seldom and keeps its registers for the rest.)
template <class V>
[[gnu::noinline]] std::size_t first_flat_turn(const double* x, const double* y, std::size_t n, std::size_t a, std::size_t b) {
    std::size_t rx = run_to<V>(x, a - 1, n), ry = run_to<V>(y, a - 1, n);
    for (std::size_t k = a; k <= b; ++k) {
        rx = x[k] == x[k - 1] ? rx + 1 : 1;
        ry = y[k] == y[k - 1] ? ry + 1 : 1;
        if (rx == n || ry == n) return k;
    }
    return b + 1;
}

// The correlation of one row from its sums, t = 1/n.
template <class V>
inline double row_correlation(double s0, double s1, double s2, double s3, double s4, double t) {
    const double ux = s0 * t;
    const double uy = s1 * t;
    const double vx = s2 * t - ux * ux;
    const double vy = s3 * t - uy * uy;
    const double p = (vx > 0.0 ? vx : 0.0) * (vy > 0.0 ? vy : 0.0);
    if (p == 0.0) return 0.0;
    double r = (s4 * t - ux * uy) / std::sqrt(p);
    if (r < -1.0) r = -1.0;
    if (r > 1.0) r = 1.0;
    return r;
}

// The correlations of W rows from their sums (s[j] = Sx, Sy, Sxx, Syy, Sxy
// of the rows), t = 1/n: row_correlation's operations lane by lane, so the
// same bits. The rows' variances (before they are raised to 0) go to the
// least kept in `lx`, `ly`.
template <class V>
inline typename V::T vector_rows(const typename V::T* s, typename V::T vt, typename V::T& lx, typename V::T& ly) {
    using T = typename V::T;
    const T ux = V::mul(s[0], vt);
    const T uy = V::mul(s[1], vt);
    const T vx = V::sub(V::mul(s[2], vt), V::mul(ux, ux));
    const T vy = V::sub(V::mul(s[3], vt), V::mul(uy, uy));
    lx = V::min(vx, lx);
    ly = V::min(vy, ly);
    const T p = V::mul(V::max0(vx), V::max0(vy));
    const T r = V::div(V::sub(V::mul(s[4], vt), V::mul(ux, uy)), V::sqrt(p));
    return V::zero_where_zero(p, V::clamp1(r));
}

// Whether sums about the means mx, my that have carried the squares cx, cy
// owe a fresh start at a row whose variances are vx, vy (per value).
template <class V>
inline bool owes_fresh_sums(double cx, double cy, double vx, double vy, double mx, double my, double nd) {
    return kernel_owes_residue(cx, nd * vx, residue_floor(mx, nd)) | kernel_owes_residue(cy, nd * vy, residue_floor(my, nd));
}

// The same for both series in the lanes of one pair, (x, y): the carried
// squares c, the least variances v, the means m; owes_residue and
// residue_floor lane by lane.
inline bool owes_fresh_sums_pair(__m128d c, __m128d v, __m128d m, double nd) {
    const __m128d vn = _mm_set1_pd(nd);
    const __m128d q = _mm_mul_pd(_mm_set1_pd(0x1p-50), m);
    const __m128d floor = _mm_mul_pd(vn, _mm_add_pd(_mm_mul_pd(q, q), _mm_set1_pd(DBL_MIN)));
    const __m128d owed = _mm_cmpgt_pd(c, _mm_mul_pd(_mm_set1_pd(KERNEL_RESIDUE_OWED), _mm_add_pd(_mm_mul_pd(vn, v), floor)));
    return _mm_movemask_pd(owed) != 0;
}

// The first row of [h, end) whose sums owe a fresh start, end when none
// does: the block's rows replayed one by one from its start (sums S about
// mx, my having carried cx, cy), each with the squares carried up to it.
// (Out of line: only a block whose end flags it comes here.)
template <class V>
[[gnu::noinline]] std::size_t first_owing(const double* x, const double* y, std::size_t n, std::size_t h,
                                          std::size_t end, double mx, double my, const double* S, double cx,
                                          double cy) {
    const double nd = static_cast<double>(n);
    const double t = 1.0 / nd;
    double r0 = S[0], r1 = S[1], r2 = S[2], r3 = S[3];
    for (std::size_t k = h; k < end; ++k) {
        if (k > h) {
            const double xe = x[k] - mx, xl = x[k - n] - mx, ye = y[k] - my, yl = y[k - n] - my;
            r0 = r0 + (xe - xl);
            r1 = r1 + (ye - yl);
            r2 = r2 + (xe * xe - xl * xl);
            r3 = r3 + (ye * ye - yl * yl);
            cx = cx + (xe * xe + xl * xl);
            cy = cy + (ye * ye + yl * yl);
        }
        const double ux = r0 * t, uy = r1 * t;
        if (owes_fresh_sums<V>(cx, cy, r2 * t - ux * ux, r3 * t - uy * uy, mx, my, nd)) return k;
    }
    return end;
}

// At each of the `restarts` (ascending rows) and at each row where the
// window of either series turns flat, the block is cut and the next one
// starts from sums taken afresh, outside the count of the rhythm. Once a
// series' window is flat and its sums exactly 0 (a start at the row it turns
// flat), every difference the rows add is exactly 0 and the moves between
// blocks keep the sums at 0: the window reads flat for as long as it is.
template <class V>
void kernel(const double* x, const double* y, std::size_t len, std::size_t n, double* out,
            std::span<const std::size_t> restarts) {
    constexpr std::size_t W = V::W;
    using T = typename V::T;
    for (std::size_t i = 0; i + 1 < n; ++i) out[i] = NO_VALUE;
    const double nd = static_cast<double>(n);
    const double t = 1.0 / nd;
    double mx, my, S[5];
    window_sums<V>(x, y, 0, n, mx, my, S);
    // The squares each series' sums have carried, up to row h; whether the
    // block's sums are fresh.
    double cx = S[2], cy = S[3];
    bool fresh = true;
    std::size_t h = n - 1;
    std::size_t stop = h + n;  // where the rhythm's next block starts
    std::size_t block = 0;
    std::size_t ri = 0;  // the next restart after h
    for (;;) {
        for (; ri < restarts.size() && restarts[ri] <= h; ++ri) {}
        std::size_t end = stop < len ? stop : len;
        if (ri < restarts.size() && restarts[ri] < end) end = restarts[ri];
        // Where a window turns flat in the rows h+1 .. end (the next block's
        // start included), the block ends. A block holds at most n rows, so
        // a window flat at such a row holds row h + 1 and also row h (a row
        // before h + n) or row h + 2 (row h + n): unless one of those pairs
        // is equal in x or in y, no window turns flat there. (Both pairs of a
        // series in one packed compare, but at the input's last two rows; a
        // pair past `last` costs only a look at the rows.)
        const std::size_t last = end < len ? end : len - 1;
        bool flat_start = false;
        const bool may_turn =
            h + 2 < len ? _mm_movemask_pd(_mm_or_pd(_mm_cmpeq_pd(_mm_loadu_pd(x + h), _mm_loadu_pd(x + h + 1)),
                                                    _mm_cmpeq_pd(_mm_loadu_pd(y + h), _mm_loadu_pd(y + h + 1)))) != 0
                        : last > h && ((x[h] == x[h + 1]) | (y[h] == y[h + 1]));
        if (may_turn) [[unlikely]] {
            const std::size_t f = first_flat_turn<V>(x, y, n, h + 1, last);
            if (f <= last) {
                end = f;
                flat_start = true;
            }
        }
        const std::size_t cnt = end - h;
        // Differences of the rows h+1 .. h+cnt-1 against the rows leaving,
        // and the running sums R[i] = R[i-1] + D[i] from R[0] = S, W rows a
        // step as they are formed: the five sums advance together, so their
        // carries overlap. Each step's outputs follow at once from its sums,
        // which never go through memory.
        const T vmx = V::set1(mx), vmy = V::set1(my), vt = V::set1(t);
        const T none = V::set1(INFINITY);
        T lx = none, ly = none;  // the least variances
        T carry[5];
#pragma GCC unroll 5
        for (std::size_t j = 0; j < 5; ++j) carry[j] = V::set1(S[j]);
        // Row 0 and the rows past the last step, at most W, gather in the
        // lanes of `rest` (the unused ones holding row 0 again).
        alignas(64) double rest[5][W];
#pragma GCC unroll 5
        for (std::size_t j = 0; j < 5; ++j) V::store(rest[j], carry[j]);
        std::size_t i = 1;
        for (; i + W <= cnt; i += W) {
            const std::size_t k = h + i;
            const T xe = V::sub(V::load(x + k), vmx), xl = V::sub(V::load(x + k - n), vmx);
            const T ye = V::sub(V::load(y + k), vmy), yl = V::sub(V::load(y + k - n), vmy);
            const T d[5] = {V::sub(xe, xl), V::sub(ye, yl), V::sub(V::mul(xe, xe), V::mul(xl, xl)),
                            V::sub(V::mul(ye, ye), V::mul(yl, yl)), V::sub(V::mul(xe, ye), V::mul(xl, yl))};
            T v[5];
#pragma GCC unroll 5
            for (std::size_t j = 0; j < 5; ++j) {
                v[j] = V::add(carry[j], V::scan(d[j]));
                carry[j] = V::last(v[j]);
            }
            V::store(out + k, vector_rows<V>(v, vt, lx, ly));
        }
        double r[5];
#pragma GCC unroll 5
        for (std::size_t j = 0; j < 5; ++j) r[j] = V::first(carry[j]);
        const std::size_t m = cnt - i;  // rows past the last step
        for (std::size_t l = 1; i < cnt; ++i, ++l) {
            const std::size_t k = h + i;
            const double xe = x[k] - mx, xl = x[k - n] - mx, ye = y[k] - my, yl = y[k - n] - my;
            r[0] = r[0] + (xe - xl);
            r[1] = r[1] + (ye - yl);
            r[2] = r[2] + (xe * xe - xl * xl);
            r[3] = r[3] + (ye * ye - yl * yl);
            r[4] = r[4] + (xe * ye - xl * yl);
#pragma GCC unroll 5
            for (std::size_t j = 0; j < 5; ++j) rest[j][l] = r[j];
        }
        if (m == 0) {
            out[h] = row_correlation<V>(S[0], S[1], S[2], S[3], S[4], t);
            // Row 0's variances join the least (a NaN is passed over).
            const double ux = S[0] * t, uy = S[1] * t;
            lx = V::min(V::set1(S[2] * t - ux * ux), lx);
            ly = V::min(V::set1(S[3] * t - uy * uy), ly);
        } else {
            // Row 0 and the rows past the last step (the lanes unused hold
            // row 0 again), their variances to the least as well.
            T rows[5];
#pragma GCC unroll 5
            for (std::size_t j = 0; j < 5; ++j) rows[j] = V::load(rest[j]);
            alignas(64) double o[W];
            V::store(o, vector_rows<V>(rows, vt, lx, ly));
            out[h] = o[0];
            // Lane by lane, at most W - 1 of them: a loop of a length known
            // only here becomes a call to memcpy, which costs the registers
            // around it more than the copy.
            double* const tail = out + (end - m - 1);
#pragma GCC unroll 8
            for (std::size_t l = 1; l < W; ++l)
                if (l <= m) tail[l] = o[l];
        }
        // The squares carried to the block's last row.
        const double bx = cnt > 1 ? cx + (S[2] + r[2]) : cx;
        const double by = cnt > 1 ? cy + (S[3] + r[3]) : cy;
        if (owes_fresh_sums_pair(_mm_set_pd(by, bx), V::least_pair(lx, ly), _mm_set_pd(my, mx), nd)) [[unlikely]] {
            // A row whose sums may owe a fresh start: the block ends at the
            // first that does (not at its own start when its sums are
            // fresh), and the next starts there from sums taken afresh, as
            // at a restart.
            const std::size_t f = first_owing<V>(x, y, n, h, end, mx, my, S, cx, cy);
            if (f < end && (f > h || !fresh)) {
                window_sums<V>(x, y, f + 1 - n, n, mx, my, S);
                cx = S[2];
                cy = S[3];
                fresh = true;
                h = f;
                continue;
            }
        }
        cx = bx;
        cy = by;
        if (end >= len) break;
        // The next block starts at row k: its sums about the old reference.
        const std::size_t k = end;
        if (flat_start || (ri < restarts.size() && restarts[ri] == k)) {
            // A huge value leaves with row k, or a window turns flat there:
            // the carried sums hold the residue of the values gone. The
            // rhythm's blocks keep their places (a start inside a block ends
            // where that block would have), so rows past the next exact start
            // are those of an input without this row.
            window_sums<V>(x, y, k + 1 - n, n, mx, my, S);
            cx = S[2];
            cy = S[3];
            fresh = true;
            if (k == stop) {
                ++block;
                stop = k + n;
            }
            h = k;
            continue;
        }
        ++block;
        fresh = n < 16 || block % 16 == 0;
        if (fresh) {
            // Summed again from the rows (the carried sums are not needed).
            // The window at k holds row h + 1 and its neighbour in the block,
            // so without an equal pair there it is not flat.
            window_sums<V>(x, y, k + 1 - n, n, mx, my, S, may_turn);
            cx = S[2];
            cy = S[3];
        } else {
            const double xe = x[k] - mx, xl = x[k - n] - mx, ye = y[k] - my, yl = y[k - n] - my;
            S[0] = r[0] + (xe - xl);
            S[1] = r[1] + (ye - yl);
            S[2] = r[2] + (xe * xe - xl * xl);
            S[3] = r[3] + (ye * ye - yl * yl);
            S[4] = r[4] + (xe * ye - xl * yl);
            const double mxn = mx + S[0] / nd;
            const double myn = my + S[1] / nd;
            const double dx = mx - mxn;
            const double dy = my - myn;
            const double sx = S[0] + nd * dx;
            const double sy = S[1] + nd * dy;
            S[2] = S[2] + (2.0 * S[0] + nd * dx) * dx;
            S[3] = S[3] + (2.0 * S[1] + nd * dy) * dy;
            S[4] = S[4] + S[1] * dx + dy * sx;
            S[0] = sx;
            S[1] = sy;
            mx = mxn;
            my = myn;
            // The row's squares, and the move's rounding at the size of the
            // sums it moves.
            cx = cx + ((xe * xe + xl * xl) + S[2]);
            cy = cy + ((ye * ye + yl * yl) + S[3]);
        }
        h = k;
        stop = k + n;
    }
}

}  // namespace qx::detail::pearson_blocks

// Rolling population standard deviation over the last `period` values, with
// the running sums kept relative to a pivot that is moved to the window mean
// every `period` pushes. StdDev wraps it; DynamicMomentumIndex embeds it as
// its volatility stage and RVIVolatility embeds its window arithmetic
// (stddev_push / stddev_of), so all three produce the same doubles.
#pragma once
#include <emmintrin.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/lanes.hpp"
#include "core/running_sum.hpp"
#include "core/simd.hpp"
#include "indicators/base/carried_residue.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct StdDevState {
    WindowRing<double> values;      // capacity `period`, oldest first
    std::optional<double> pivot;    // first value pushed, then the mean at each re-centring
    double dev_sum = 0.0;           // sum of (v - pivot) over `values`
    double dev_sq_sum = 0.0;        // sum of (v - pivot)^2 over `values`
    std::uint64_t since_recentre = 0;
    std::uint64_t period = 0;       // 1 .. MAX_PERIOD
    double inv_n = 0.0;             // 1 / period
    CarriedResidue residue;         // the residue rule's carried squares and floor
    std::optional<double> value;    // the last deviation produced

    bool is_full() const { return values.size() == period; }
    bool is_ready() const { return value.has_value(); }
    // The first value comes with the `period`-th finite input.
    std::uint64_t warmup_period() const { return period; }
    // Empties the window (the buffer stays), clears pivot and value, zeroes sums and counter.
    void reset() {
        values.clear();
        pivot.reset();
        dev_sum = 0.0;
        dev_sq_sum = 0.0;
        since_recentre = 0;
        residue = CarriedResidue{};
        value.reset();
    }
};

// 0 -> PeriodZero, above MAX_PERIOD -> InvalidPeriod; then the window of
// `period` doubles is reserved (std::bad_alloc when it cannot be).
Result<StdDevState> stddev_state_new(std::uint64_t period);

// Moves the pivot to the window mean (a +0.0-started sum, oldest to newest,
// divided by the count; the value itself when every value held is equal, so
// a flat window's sums are exactly 0) and rebuilds both sums against it from
// +0.0.
void stddev_recentre(StdDevState& s);

// The same rebuild when the sums owe the residue rule one
// (carried_residue.hpp) or `gone`, which has just left, strands the pivot
// (strands_pivot, `newest` just arrived), `since_recentre` left as it is.
[[gnu::cold]] void stddev_recentre_if_stranded(StdDevState& s, double gone, double newest);

// The window step on a finite x: the oldest value leaves the sums when the
// window is full, x enters them (fixing the pivot on the first push), and the
// sums are rebuilt every `period` pushes, warm-up included, so the first
// rebuild comes with the push that fills the window; between those, also when
// the value leaving strands the pivot or the sums owe the residue rule a
// rebuild. No output, `value` untouched. Always inlined, its sums in locals
// and stored once: an update that calls it out of line pays for the call and
// for the sums going through memory twice.
//
// With `TestOwes` false the residue test of a push that left a value and
// was not rebuilt otherwise is left to the caller, and the step tells
// whether it is owed: stddev_update takes it on the variance it computes
// anyway (stddev_clears_residue).
template <bool TestOwes = true>
[[gnu::always_inline]] inline bool stddev_step(StdDevState& s, double x) {
    double o;
    const bool left = s.values.push(x, o);
    // (A full window has its pivot: the first push fixes it.)
    if (!s.pivot) [[unlikely]] {
        s.pivot = x;
        s.residue.fix_pivot(x, static_cast<double>(s.period), s.inv_n);
    }
    const double p = *s.pivot;
    double ds = s.dev_sum, dq = s.dev_sq_sum, carried = s.residue.carried2;
    if (left) two_sums_leave(o, p, ds, dq, carried);
    two_sums_join_term_first(x, p, ds, dq, carried);
    s.dev_sum = ds;
    s.dev_sq_sum = dq;
    s.residue.carried2 = carried;
    s.since_recentre += 1;
    if (s.since_recentre == s.period) {
        stddev_recentre(s);
        return false;
    }
    if constexpr (TestOwes) {
        if (left && (may_strand_pivot(o, x, s.values.oldest()) | s.residue.owes<false>(ds, dq, s.inv_n)))
            [[unlikely]] stddev_recentre_if_stranded(s, o, x);
        return false;
    } else {
        if (left && may_strand_pivot(o, x, s.values.oldest())) [[unlikely]] {
            stddev_recentre_if_stranded(s, o, x);
            return false;
        }
        return left;
    }
}
[[gnu::always_inline]] inline void stddev_push(StdDevState& s, double x) { stddev_step(s, x); }

// The rebuild of a window whose sums owe the residue rule one, `since_recentre`
// left as it is (stddev_recentre_if_stranded without the stranding).
[[gnu::cold]] void stddev_recentre_if_owed(StdDevState& s);

// The variance of a full window, dev_sq_sum/n - (dev_sum/n)^2 (not clamped).
[[gnu::always_inline]] inline double stddev_variance(const StdDevState& s) {
    const double n = static_cast<double>(s.period);
    const double m = s.dev_sum / n;
    return s.dev_sq_sum / n - m * m;
}

// The deviation of a full window: sqrt(dev_sq_sum/n - (dev_sum/n)^2), or 0.0
// when that variance is not above zero (a NaN variance included).
inline double stddev_of(const StdDevState& s) {
    const double var = stddev_variance(s);
    return var > 0.0 ? std::sqrt(var) : 0.0;
}

// Whether a window that has carried `carried` surely owes no rebuild, read
// off the variance `var` computed from its sums (stddev_variance): n var is
// the central sum the rule reads (central_two) to within a few units of
// 2^-53 of dev_sq_sum and dev_sum^2 / n, both at most the squares carried
// (the window holds no other terms; Cauchy-Schwarz) up to their roundings,
// so to within 2^-49 of `carried`. A count no larger than n var times
// RESIDUE_OWED (1 - 2^-20) is then below RESIDUE_OWED times the central sum,
// let alone with the floor added: owes_residue is false. NaN passes nothing;
// an infinite variance goes with an infinite central sum, which owes none.
inline constexpr double STDDEV_CLEARING_SCALE = RESIDUE_OWED * (1.0 - 0x1p-20);
[[gnu::always_inline]] inline bool stddev_clears_residue(double carried, double var, double n) {
    return carried <= (var * n) * STDDEV_CLEARING_SCALE;
}

// Non-finite x: no value, nothing changes. Otherwise the window step, then the
// deviation once the window is full (also stored in `value`). Always inlined,
// as stddev_push. The push's residue test goes on the variance read for the
// value: only a window that it does not clear takes the rule's own test (and
// then its value is read again).
[[gnu::always_inline]] inline std::optional<double> stddev_update(StdDevState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    const bool test = stddev_step<false>(s, x);
    if (!s.is_full()) return std::nullopt;
    double var = stddev_variance(s);
    if (test && !stddev_clears_residue(s.residue.carried2, var, static_cast<double>(s.period))) [[unlikely]] {
        stddev_recentre_if_owed(s);
        var = stddev_variance(s);
    }
    const double sd = var > 0.0 ? std::sqrt(var) : 0.0;
    s.value = sd;
    return sd;
}

namespace detail {

// A flat window of n values v has the mean m of v within (n/2 + 2) * 2^-53 |v|
// and each deviation v - m that small, so the sum of squared deviations is
// at most n (n/2 + 2)^2 2^-106 v^2 (with margin below): a window whose sum is
// above that (times m^2, or 2^-1000 when that is smaller) is not flat, and
// only one below it is compared value by value.
inline double flat_bound(std::size_t n) {
    const double h = static_cast<double>(n) * 0.5 + 2.0;
    return 2.0 * static_cast<double>(n) * h * h * 0x1p-106;
}
[[gnu::always_inline]] inline bool may_be_flat(double sq, double mean, double bound) {
    return !(sq > mean * mean * bound) || sq < 0x1p-1000;
}

// The rebuild of a window whose sums the pre-test above let through: when it
// is flat, its value is the pivot and every deviation, hence both sums, is
// exactly 0 (as sums_about_mean gives).
[[gnu::noinline, gnu::cold]] inline void recentre_if_flat(const double* w, std::size_t n, double& pivot, double& dev_sum,
                                                         double& dev_sq_sum) {
    for (std::size_t t = 1; t < n; ++t)
        if (!(w[t] == w[0])) return;
    pivot = w[0];
    dev_sum = 0.0;
    dev_sq_sum = 0.0;
}

// Eight windows re-centred at once, w[k][0 .. n) for k < 8 (n at most
// SUMS_AHEAD_MAX), into out: the pivots (the means), then the sums of the
// deviations, then those of their squares, eight each. Each lane of the two
// vectors is one window's scalar arithmetic (the same additions in the same
// order), and the two vectors' chains overlap.
[[gnu::always_inline]] inline void recentre_eight_body(const double* const* w, std::size_t n, double* out) {
    constexpr std::size_t MAX = 256;
    Lanes ta[MAX], tb[MAX];
    Lanes sa = broadcast_lanes(0.0), sb = sa;
    for (std::size_t t = 0; t < n; ++t) {
        ta[t] = Lanes{w[0][t], w[1][t], w[2][t], w[3][t]};
        tb[t] = Lanes{w[4][t], w[5][t], w[6][t], w[7][t]};
        sa = sa + ta[t];
        sb = sb + tb[t];
    }
    const Lanes nd = broadcast_lanes(static_cast<double>(n));
    const Lanes ma = sa / nd, mb = sb / nd;
    Lanes aa = broadcast_lanes(0.0), ab = aa, qa = aa, qb = aa;
    for (std::size_t t = 0; t < n; ++t) {
        const Lanes da = ta[t] - ma, db = tb[t] - mb;
        aa = aa + da;
        ab = ab + db;
        qa = qa + da * da;
        qb = qb + db * db;
    }
    store_lanes(out, ma);
    store_lanes(out + 4, mb);
    store_lanes(out + 8, aa);
    store_lanes(out + 12, ab);
    store_lanes(out + 16, qa);
    store_lanes(out + 20, qb);
}
[[gnu::noinline]] inline void recentre_eight_base(const double* const* w, std::size_t n, double* out) {
    recentre_eight_body(w, n, out);
}
[[gnu::noinline, gnu::target("avx2")]] inline void recentre_eight_avx2(const double* const* w, std::size_t n,
                                                                      double* out) {
    recentre_eight_body(w, n, out);
}

// The same arithmetic on four windows in four scalar chains (short windows,
// many of them to a block), or on one.
[[gnu::always_inline]] inline void recentre_four(const double* const* w, std::size_t n, double* pivot,
                                                 double* dev_sum, double* dev_sq_sum) {
    const double nd = static_cast<double>(n);
    const double *w0 = w[0], *w1 = w[1], *w2 = w[2], *w3 = w[3];
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    for (std::size_t t = 0; t < n; ++t) {
        s0 = s0 + w0[t];
        s1 = s1 + w1[t];
        s2 = s2 + w2[t];
        s3 = s3 + w3[t];
    }
    const double m0 = s0 / nd, m1 = s1 / nd, m2 = s2 / nd, m3 = s3 / nd;
    double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
    double q0 = 0.0, q1 = 0.0, q2 = 0.0, q3 = 0.0;
    for (std::size_t t = 0; t < n; ++t) {
        const double d0 = w0[t] - m0, d1 = w1[t] - m1, d2 = w2[t] - m2, d3 = w3[t] - m3;
        a0 = a0 + d0;
        a1 = a1 + d1;
        a2 = a2 + d2;
        a3 = a3 + d3;
        q0 = q0 + d0 * d0;
        q1 = q1 + d1 * d1;
        q2 = q2 + d2 * d2;
        q3 = q3 + d3 * d3;
    }
    pivot[0] = m0, pivot[1] = m1, pivot[2] = m2, pivot[3] = m3;
    dev_sum[0] = a0, dev_sum[1] = a1, dev_sum[2] = a2, dev_sum[3] = a3;
    dev_sq_sum[0] = q0, dev_sq_sum[1] = q1, dev_sq_sum[2] = q2, dev_sq_sum[3] = q3;
}
[[gnu::always_inline]] inline void recentre_one(const double* w, std::size_t n, double& pivot, double& dev_sum,
                                                double& dev_sq_sum) {
    const PivotSums r = sums_about_mean(LinearWindow{w, n});
    pivot = r.pivot;
    dev_sum = r.sum;
    dev_sq_sum = r.sq;
}

// The re-centring of several full windows at once: window r is
// w[starts[r] .. starts[r] + n), oldest first, and gets the pivot and both
// sums that stddev_recentre computes for it (the same additions in the same
// order; a flat window takes its value as the pivot, as sums_about_mean
// does). The windows' sums are independent chains, taken several at a time
// so that their additions overlap instead of waiting on each other: eight in
// two vectors, or (windows shorter than eight values) four scalar chains.
inline void recentre_windows(const double* w, const std::size_t* starts, std::size_t count, std::size_t n,
                             double* pivot, double* dev_sum, double* dev_sq_sum) {
    const double bound = flat_bound(n);
    if (n < 8) {
        std::size_t r = 0;
        for (; r + 4 <= count; r += 4) {
            const double* p[4] = {w + starts[r], w + starts[r + 1], w + starts[r + 2], w + starts[r + 3]};
            recentre_four(p, n, pivot + r, dev_sum + r, dev_sq_sum + r);
        }
        for (; r < count; ++r) recentre_one(w + starts[r], n, pivot[r], dev_sum[r], dev_sq_sum[r]);
        for (std::size_t k = 0; k < count; ++k)
            if (may_be_flat(dev_sq_sum[k], pivot[k], bound)) [[unlikely]]
                recentre_if_flat(w + starts[k], n, pivot[k], dev_sum[k], dev_sq_sum[k]);
        return;
    }
    const auto eight = simd_level() == SimdLevel::Scalar ? recentre_eight_base : recentre_eight_avx2;
    for (std::size_t r = 0; r < count; r += 8) {
        const std::size_t c = count - r < 8 ? count - r : 8;
        const double* p[8];
        for (std::size_t k = 0; k < 8; ++k) p[k] = w + starts[r + (k < c ? k : c - 1)];  // spare lanes repeat
        alignas(32) double res[24];
        eight(p, n, res);
        for (std::size_t k = 0; k < c; ++k) {
            pivot[r + k] = res[k];
            dev_sum[r + k] = res[8 + k];
            dev_sq_sum[r + k] = res[16 + k];
            if (may_be_flat(res[16 + k], res[k], bound)) [[unlikely]]
                recentre_if_flat(p[k], n, pivot[r + k], dev_sum[r + k], dev_sq_sum[r + k]);
        }
    }
}

// The full-window batch routes of this window (StdDev, BollingerBands) go
// in blocks: the carried sums of a block first, the sums of every row kept in
// a SumsBlock, and the rows from them while the next block's sums are taken,
// so the divisions and square roots of the rows, which feed nothing that is
// carried, run under the carried additions.
inline constexpr std::size_t SUMS_BLOCK = 128;
// Windows up to this long are re-centred ahead, from a linear copy of the
// values pushed (the window before the block, then the block's finite
// values): the re-centrings depend on the values alone, and several at once
// overlap where one after another would each stall the carried sums.
inline constexpr std::size_t SUMS_AHEAD_MAX = 256;
static_assert(SUMS_AHEAD_MAX <= 256, "recentre_eight_body holds windows of up to 256 values");

struct WindowSums {
    double pivot;
    double dev_sum;
    double dev_sq_sum;
    std::uint64_t since;  // pushes since the last re-centring, below the window length
    // The residue rule's count, for a window that keeps it (guards_residue_v).
    CarriedResidue residue{};
};

struct SumsBlock {
    alignas(16) double piv[SUMS_BLOCK];  // kept for rows that read them (pivots_read_v)
    alignas(16) double ds[SUMS_BLOCK];
    alignas(16) double dq[SUMS_BLOCK];
    std::uint32_t skipped[SUMS_BLOCK];  // rows whose input is not finite
    std::size_t n_skipped = 0;
    std::size_t cnt = 0;
    std::size_t first = 0;  // the block's first row
    // For the residue rule's check once the block's rows are out (re-centring
    // ahead, see full_window_blocks): the state the block started from, the
    // count of its finite values and the least deviation its rows must keep
    // for the block to stand (0 when it stands already).
    WindowSums start{};
    std::size_t m = 0;
    double least_deviation = 0.0;
};

// The deviations of two rows, as the rows give them to full_window_blocks
// (the same type as SSE2's __m128d): the square root of (dq / n) - (ds / n)^2,
// 0 where that is not above zero, so never NaN.
using DeviationPair = double __attribute__((vector_size(16)));
inline constexpr DeviationPair NO_DEVIATION = {INFINITY, INFINITY};
[[gnu::always_inline]] inline DeviationPair least_of(DeviationPair a, DeviationPair b) { return a < b ? a : b; }

// The rows of the block before, as full_window_blocks gives them out while it
// takes a block's sums: pair by pair from pj on (`end` its count, 0 for no
// block), their least deviation kept.
template <class Rows>
struct RowsOut {
    const Rows* rows;
    const SumsBlock* block;
    std::size_t end;
    std::size_t pj = 0;
    DeviationPair least = NO_DEVIATION;

    [[gnu::always_inline]] void give() {
        if (pj + 2 <= end) {
            least = least_of(least, rows->pair(*block, pj));
            pj += 2;
        }
    }
    // Only up to `row` (the rows in step with this block's).
    [[gnu::always_inline]] void give_upto(std::size_t row) {
        if (block && pj + 2 <= row) {
            least = least_of(least, rows->pair(*block, pj));
            pj += 2;
        }
    }
};

// No rows given out: the copying pass of rows that go out in step with the
// block's own.
struct NoRowsOut {
    void give() {}
};

// The steps of a full window over x[0 .. len), bit for bit the per-value
// step: a non-finite value gives nothing and changes nothing; a finite one
// leaves the oldest value, enters, and re-centres every n pushes. The window
// is `ring`:
//   ring.oldest_first(double* dst)   copies the n values held, oldest first;
//   ring.exchange(v) -> double       pushes v, returns the value that left;
//   ring.put_all(const double*, c)   pushes c values (re-centring ahead);
//   ring.put_back(c)                 takes the last c pushes back (their
//                                    values are pushed again after);
//   ring.settle(const double* last)  after the last block when re-centring
//                                    ahead: `last` holds the n values pushed
//                                    last, oldest first;
//   ring.recentre() -> WindowSums    the pivot and sums of stddev_recentre
//                                    over the values held (since unused).
// A window whose step also re-centres when the value leaving strands the
// pivot (stddev_push) says so with `Ring::guards_pivot` true, and gives
//   ring.newest() -> double          the value pushed last;
//   ring.strands(gone, newest)       strands_pivot over the values held,
//                                    out of line (re-centring not ahead).
// A window whose step also re-centres when its sums owe the residue rule a
// rebuild (carried_residue.hpp) says so with `Ring::guards_residue` true; its
// WindowSums then carry the rule's count.
// The rows: rows.pair(block, j) for rows j, j + 1 of a block (j even), then
// rows.finish(block, from) for its rows from `from` on and its skipped rows;
// both give back the least deviation of the rows they gave out (a
// DeviationPair, the least in either lane; NO_DEVIATION for none).
template <class Ring>
inline constexpr bool guards_pivot_v = requires { requires Ring::guards_pivot; };
template <class Ring>
inline constexpr bool guards_residue_v = requires { requires Ring::guards_residue; };
// Rows whose own work runs as a chain from row to row (`Rows::serial` true)
// are given in order with the segments one after another, and give
// rows.mark() and rows.back_to(mark) to be taken back to where they stood.
template <class Rows>
inline constexpr bool serial_rows_v = requires { requires Rows::serial; };
// Rows light enough to go out at every step of the copying pass
// (`Rows::eager` true) rather than at every other one: the pass then carries
// more of the divisions.
template <class Rows>
inline constexpr bool eager_rows_v = requires { requires Rows::eager; };
// Rows that read the block's pivots (`Rows::reads_pivots` true); for others
// the pivots are not kept.
template <class Rows>
inline constexpr bool pivots_read_v = requires { requires Rows::reads_pivots; };

// Copies a block's values xb[0 .. cnt) after the window held in lin[0 .. n)
// (n >= 4), to lin[n .. n + cnt), and tells whether one is not finite or the
// step's test for a stranding push (may_strand_pivot against the oldest value
// kept) passes at one: false for ordinary input, which is then copied and
// tested in the one pass, four values to a packed operation. The rows of
// the block before go out as it goes (out.give(); a RowsOut, or one that
// gives nothing), through a copy kept in registers.
template <bool Eager, class Out>
[[gnu::always_inline]] inline bool copy_and_test_body(const double* xb, std::size_t cnt, double* lin,
                                                      std::size_t n, Out& out) {
    Out rows_out = out;
    const LaneBits sign_off = {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX};
    const Lanes ratio = broadcast_lanes(DWARF_RATIO);
    const Lanes top = broadcast_lanes(DBL_MAX);
    LaneBits flag = {0, 0, 0, 0};
    const auto mag = [&](Lanes v) __attribute__((always_inline)) {
        return reinterpret_cast<Lanes>(reinterpret_cast<LaneBits>(v) & sign_off);
    };
    std::size_t t = 0;
    for (; t + 4 <= cnt; t += 4) {
        const Lanes a = load_lanes(xb + t);
        store_lanes(lin + n + t, a);
        // Push t: lin[t] leaves, lin[t + 1] is the oldest kept (stored by
        // now: n >= 4).
        const Lanes g = load_lanes(lin + t);
        const Lanes k = load_lanes(lin + t + 1);
        flag |= ~(mag(g - a) <= ratio * mag(k - a));  // a NaN difference passes too
        flag |= ~(mag(a) <= top);
        if ((t & 4) || Eager) rows_out.give();
    }
    out = rows_out;
    bool hit = (flag[0] | flag[1] | flag[2] | flag[3]) != 0;
    for (; t < cnt; ++t) {
        const double a = xb[t];
        lin[n + t] = a;
        hit |= !is_finite(a) || may_strand_pivot(lin[t], a, lin[t + 1]);
    }
    return hit;
}
template <bool Eager, class Out>
[[gnu::noinline]] bool copy_and_test_base(const double* xb, std::size_t cnt, double* lin, std::size_t n, Out& out) {
    return copy_and_test_body<Eager>(xb, cnt, lin, n, out);
}
template <bool Eager, class Out>
[[gnu::noinline, gnu::target("avx2")]] bool copy_and_test_avx2(const double* xb, std::size_t cnt, double* lin,
                                                               std::size_t n, Out& out) {
    return copy_and_test_body<Eager>(xb, cnt, lin, n, out);
}

// The residue rule in a block taken in segments (every input finite, none
// stranding the pivot, windows of three values or more): its rows keep no
// count of their own. The segments' parts of the block are stretches of rows
// sharing one pivot, whose counts are bounded as carried_residue.hpp has it
// (the last segment, which goes on into the next block, keeps its count
// exactly as well): one that starts with the block carries at most
// C + |Q| + |Q'| (the block's count and sum of squares, the running sum of
// squares where the stretch ends), one that starts at a re-centring whose
// sum of squares is R at most R + R + |Q'|. Their sum bounds each (a NaN or
// an infinity in any of them carries to it); it sets the least central sum
// the rows must have (least_clearing_central).
//
// The least of those central sums is read off the rows, which compute their
// deviations anyway and give them back as they go out, under the next
// block's sums (deviation_clearing). A block whose rows fall short is taken
// again, with the block after it, from the state it started with, by the
// loop that handles out-of-rhythm rebuilds, which gives each row its own
// test, and its rows go out again (rows whose work runs as a chain,
// `Rows::serial`, are first taken back to where they stood: rows.mark()
// and rows.back_to(mark)); the window it started from is found again from
// the input, and the ring takes back the values pushed since
// (ring.put_back). A block whose bound is not finite (a NaN count after a
// rebuild that owed, sums that overflow) goes to that loop at once; one
// whose stretches carried nothing at all has its rows' central sums looked
// at instead (block_clears: flat windows). Ordinary walks carry a few times the central sum of their
// narrowest window and never come near 2^19 times it, so their blocks stand
// as they are taken; near-flat windows are taken again and get exactly the
// step's decision at every row. (A window of two values owes a rebuild now
// and then on ordinary walks, wherever two values come close, and its bound
// is looser than that still: it takes that loop from the start.)

// Whether every row of a block (its rows 0 .. cnt left the sums ds, dq)
// has a central sum of at least `least`: the central sum as
// CarriedResidue::owes takes it, four rows to a packed operation rounded
// lane by lane as the scalar one; a NaN clears nothing.
[[gnu::always_inline]] inline bool block_clears_body(const SumsBlock& b, std::size_t cnt, double inv_n,
                                                     double least) {
    const Lanes vi = broadcast_lanes(inv_n), lo = broadcast_lanes(least);
    LaneBits flag = {0, 0, 0, 0};
    std::size_t t = 0;
    for (; t + 4 <= cnt; t += 4) {
        const Lanes s1 = load_lanes(b.ds + t), s2 = load_lanes(b.dq + t);
        flag |= ~((s2 - s1 * (s1 * vi)) >= lo);
    }
    bool short_of = (flag[0] | flag[1] | flag[2] | flag[3]) != 0;
    for (; t < cnt; ++t) short_of |= !(central_two(b.ds[t], b.dq[t], inv_n) >= least);
    return !short_of;
}
[[gnu::noinline]] inline bool block_clears_base(const SumsBlock& b, std::size_t cnt, double inv_n, double least) {
    return block_clears_body(b, cnt, inv_n, least);
}
[[gnu::noinline, gnu::target("avx2")]] inline bool block_clears_avx2(const SumsBlock& b, std::size_t cnt,
                                                                    double inv_n, double least) {
    return block_clears_body(b, cnt, inv_n, least);
}

// The least deviation a row of a block taken in segments must keep for its
// central sum as the rule reads it (central_two) to clear `least` (above
// zero). The rows compute their variance as (dq / n) - (ds / n)^2, the rule
// its central sum as dq - ds (ds / n); both are dq - ds^2 / n to a few units
// of 2^-53 of dq and ds^2 / n, which are at most the squares the stretch
// carried (the window holds no other terms; by Cauchy-Schwarz ds^2 / n <=
// dq), at most RESIDUE_OWED times `least`: an error of 2^-30 of `least` at
// most. So a deviation sd >= S with S^2 >= (least / n) (1 + 2^-19) gives a
// central sum of at least least (1 + 2^-19) (1 - 2^-50) - 2^-30 least >
// least. (Where least / n is not a normal double, S^2 = 2 least does as
// much.)
[[gnu::always_inline]] inline double deviation_clearing(double least, double inv_n) {
    const double per_value = least * inv_n;
    return per_value >= 0x1p-1000 ? std::sqrt(per_value * (1.0 + 0x1p-18)) : std::sqrt(least + least);
}

template <class Ring, class Rows>
[[gnu::always_inline]] inline void full_window_blocks(const double* x, std::size_t len, std::size_t n, WindowSums& w,
                                                      Ring& ring, const Rows& rows) {
    if (len == 0) return;
    constexpr bool guards = guards_pivot_v<Ring>;
    constexpr bool residue_rule = guards_residue_v<Ring>;
    double pivot = w.pivot;
    double dev_sum = w.dev_sum;
    double dev_sq_sum = w.dev_sq_sum;
    std::size_t since = static_cast<std::size_t>(w.since);
    // The residue rule (residue_rule only): its count, and its test after a
    // row that did not re-centre on the rhythm.
    CarriedResidue residue = w.residue;
    const double nd = static_cast<double>(n), inv_n = 1.0 / nd;
    const auto owes = [&](const CarriedResidue& c, double ds, double dq) __attribute__((always_inline)) {
        if constexpr (residue_rule)
            return c.owes<false>(ds, dq, inv_n);
        else
            return false;
    };
    const bool avx2 = simd_level() != SimdLevel::Scalar;
    // Whether the central sums of a block's rows are all at least `least`
    // (block_clears_body).
    [[maybe_unused]] const auto block_clears = [avx2, inv_n](const SumsBlock& b, double least) {
        return avx2 ? block_clears_avx2(b, b.cnt, inv_n, least) : block_clears_base(b, b.cnt, inv_n, least);
    };
    const auto rebuilt = [&](CarriedResidue& c, double pv, double ds, double dq) __attribute__((always_inline)) {
        if constexpr (residue_rule) c.rebuilt<false>(pv, ds, dq, 0.0, nd, inv_n);
    };
    const bool ahead = n <= SUMS_AHEAD_MAX;
    static_assert(SUMS_AHEAD_MAX <= STRETCH_MAX_N, "the stretches' bound holds for windows of up to STRETCH_MAX_N");
    [[maybe_unused]] const auto copy_and_test = [avx2](const double* xb, std::size_t cnt, double* lin,
                                                       std::size_t n, auto& o) {
        constexpr bool eager = eager_rows_v<Rows>;
        return avx2 ? copy_and_test_avx2<eager>(xb, cnt, lin, n, o) : copy_and_test_base<eager>(xb, cnt, lin, n, o);
    };
    double newest = 0.0;  // the value pushed last (re-centring not ahead)
    if constexpr (guards)
        if (!ahead) newest = ring.newest();
    double lin[SUMS_AHEAD_MAX + SUMS_BLOCK];
    std::size_t starts[SUMS_BLOCK];
    double r_piv[SUMS_BLOCK], r_ds[SUMS_BLOCK], r_dq[SUMS_BLOCK];
    if (ahead) ring.oldest_first(lin);
    // The window held before row `first`, oldest first, into w[0 .. n): the
    // last n finite values before it, those of the window the batch started
    // with making up the rest (a block taken again; rare, so found again).
    [[maybe_unused]] double initial[SUMS_AHEAD_MAX];
    if (residue_rule && ahead)
        for (std::size_t t = 0; t < n; ++t) initial[t] = lin[t];
    const auto window_before = [&](std::size_t first, double* w) {
        std::size_t k = n;
        for (std::size_t r = first; r > 0 && k > 0;)
            if (is_finite(x[--r])) w[--k] = x[r];
        for (std::size_t r = n; k > 0;) w[--k] = initial[--r];
    };
    SumsBlock buf[2];
    SumsBlock* cur = &buf[0];
    SumsBlock* prev = nullptr;
    bool retake = false;  // the block at i is taken again, row by row
    // A block whose rows have fallen short (see above) is taken again, with
    // the one after it (`more` values pushed since), from where it started.
    const auto take_again = [&](SumsBlock* b, std::size_t more) {
        const WindowSums& s = b->start;
        pivot = s.pivot, dev_sum = s.dev_sum, dev_sq_sum = s.dev_sq_sum;
        since = static_cast<std::size_t>(s.since);
        residue = s.residue;
        window_before(b->first, lin);
        ring.put_back(b->m + more);
        cur = b;
        prev = nullptr;
        retake = true;
        return b->first;
    };
    // Whether a block's rows, whose least deviation is `least`, keep the least
    // it must (always, for a block taken row by row).
    const auto stands = [](const SumsBlock& b, DeviationPair least) __attribute__((always_inline)) {
        return least[0] >= b.least_deviation && least[1] >= b.least_deviation;
    };
    for (std::size_t i = 0;;) {
        if (i == len) {
            // The last block's rows, and whether it stands.
            [[maybe_unused]] const auto mark = [&] {
                if constexpr (serial_rows_v<Rows>)
                    return rows.mark();
                else
                    return 0;
            }();
            if (stands(*prev, rows.finish(*prev, 0))) [[likely]]
                break;
            if constexpr (serial_rows_v<Rows>) rows.back_to(mark);
            i = take_again(prev, 0);
            continue;
        }
        const std::size_t cnt = len - i < SUMS_BLOCK ? len - i : SUMS_BLOCK;
        cur->cnt = cnt;
        cur->first = i;
        cur->n_skipped = 0;
        cur->start = WindowSums{pivot, dev_sum, dev_sq_sum, since, residue};
        cur->m = 0;
        cur->least_deviation = 0.0;
        const double* xb = x + i;
        std::size_t j = 0;
        // The previous block's rows go out while this block's sums are
        // taken (their divisions and square roots then overlap with the
        // additions): pair by pair; rows whose own work carries from row to
        // row (serial_rows_v) only in step with this block's rows.
        RowsOut<Rows> g{&rows, prev, prev ? prev->cnt : 0};
        [[maybe_unused]] const auto mark = [&] {
            if constexpr (serial_rows_v<Rows>)
                return rows.mark();
            else
                return 0;
        }();
        const auto give = [&g]() __attribute__((always_inline)) { g.give(); };
        const auto give_upto = [&g](std::size_t row) __attribute__((always_inline)) { g.give_upto(row); };
        if (ahead) {
            // A block of finite values none of which strands the pivot (the
            // usual one) is found while it is copied; any other is copied
            // again without its non-finite values, and its first stranding
            // push looked for.
            bool clean = false;
            if constexpr (guards)
                if (n >= 4) {
                    if constexpr (serial_rows_v<Rows>) {
                        NoRowsOut none;
                        clean = !copy_and_test(xb, cnt, lin, n, none);
                    } else {
                        // (Through a copy: `g` is to stay in registers.)
                        RowsOut<Rows> out = g;
                        clean = !copy_and_test(xb, cnt, lin, n, out);
                        g = out;
                    }
                }
            std::size_t m = 0;
            if (clean) {
                m = cnt;
            } else {
                for (std::size_t t = 0; t < cnt; ++t)
                    if (is_finite(xb[t])) lin[n + m++] = xb[t];
            }
            // Push q (from 0) re-centres when it brings `since` to n; the
            // window then is lin[q + 1 .. q + 1 + n).
            std::size_t n_re = 0;
            for (std::size_t q = n - 1 - since; q < m; q += n) starts[n_re++] = q + 1;
            recentre_windows(lin, starts, n_re, n, r_piv, r_ds, r_dq);
            std::size_t next = n - 1 - since;
            std::size_t re = 0;
            bool done = false;
            // The first push whose value leaving strands the pivot (m when
            // none does): such a block takes the loop that handles it.
            std::size_t strand = m;
            if constexpr (guards)
                if (n > 1 && !clean) strand = first_stranding(lin, n, n + m, n) - n;
            // Row t's step on its segment's sums (every input finite: push t
            // is row t), the count carried on when `Count`.
            const auto carry = [&]<bool Count>(std::size_t t, double pv, double& ds, double& dq, double& c)
                                   __attribute__((always_inline)) {
                const double d = lin[t] - pv;
                const double dd = d * d;
                const double a1 = ds - d;
                const double a2 = dq - dd;
                const double e = lin[n + t] - pv;
                const double ee = e * e;
                ds = e + a1;
                dq = ee + a2;
                if constexpr (Count) c = (c + dd) + ee;
                if constexpr (pivots_read_v<Rows>) cur->piv[t] = pv;
                cur->ds[t] = ds;
                cur->dq[t] = dq;
            };
            // The rule's state after the block: that of the last segment's
            // start (the block's own, or re-centring `at`'s) with the count
            // it carried on to, from the re-centring's sum of squares (NaN
            // when that owes already, which owes nothing: a bound from the
            // sum clears no row wrongly).
            constexpr std::size_t BLOCK_START = SIZE_MAX;
            [[maybe_unused]] const auto counted = [&](std::size_t at, double c) {
                if (at != BLOCK_START) {
                    rebuilt(residue, r_piv[at], r_ds[at], r_dq[at]);
                    if (residue.carried2 != residue.carried2) return;
                }
                residue.carried2 = c;
            };
            // The bound on the counts of the block's stretches (see above
            // full_window_blocks), from the block's start on.
            [[maybe_unused]] double carried_bound = residue.carried2 + std::fabs(dev_sq_sum);
            const bool segments = !retake && m == cnt && strand == m && (n >= 3 || !residue_rule);
            if (segments && n >= 4 && !serial_rows_v<Rows>) {
                // Every input finite. The rows run in segments, each ended by
                // a re-centring (rows next, next + n, ...), and a segment's
                // sums start from the re-centring before it (the first one's
                // from the block before): the segments are independent
                // chains, taken two at a time so that their additions
                // overlap. Each row is the step's arithmetic on its own
                // segment's sums.
                const auto put = [&](std::size_t t, std::size_t r) __attribute__((always_inline)) {
                    if constexpr (pivots_read_v<Rows>) cur->piv[t] = r_piv[r];
                    cur->ds[t] = r_ds[r];
                    cur->dq[t] = r_dq[r];
                };
                std::size_t a0 = 0;  // the first row of segment k
                std::size_t k = 0;
                double ap = pivot, as = dev_sum, aq = dev_sq_sum;
                // Where segment k starts from (see `counted`) and its
                // count there, from a re-centring's sum of squares.
                std::size_t a_at = BLOCK_START;
                double ac = residue.carried2;
                for (;;) {
                    const std::size_t ra = next + k * n;  // segment k's re-centring row
                    if (ra >= cnt) {
                        // The last segment, ending with the block: its count
                        // carried on.
                        double c = ac;
                        for (std::size_t t = a0; t < cnt; ++t) {
                            carry.template operator()<residue_rule>(t, ap, as, aq, c);
                            if ((t - a0) & 1) give();
                        }
                        pivot = ap, dev_sum = as, dev_sq_sum = aq;
                        if constexpr (residue_rule) {
                            carried_bound = carried_bound + std::fabs(aq);
                            counted(a_at, c);
                        }
                        break;
                    }
                    // Segment k + 1 runs from the re-centring at ra.
                    const std::size_t b0 = ra + 1;
                    const std::size_t rb = ra + n;
                    const std::size_t b1 = rb < cnt ? rb + 1 : cnt;
                    double bp = r_piv[k], bs = r_ds[k], bq = r_dq[k];
                    const std::size_t la = b0 - a0, lb = b1 - b0;
                    const std::size_t common = la < lb ? la : lb;
                    // Segment k + 1 carries its count on when it ends the block.
                    double c = bq, unused = 0.0;
                    const auto two = [&]<bool CountB>() __attribute__((always_inline)) {
                        for (std::size_t o = 0; o < common; ++o) {
                            carry.template operator()<false>(a0 + o, ap, as, aq, unused);
                            carry.template operator()<CountB>(b0 + o, bp, bs, bq, c);
                            give();
                        }
                        for (std::size_t o = common; o < la; ++o)
                            carry.template operator()<false>(a0 + o, ap, as, aq, unused);
                        for (std::size_t o = common; o < lb; ++o)
                            carry.template operator()<CountB>(b0 + o, bp, bs, bq, c);
                    };
                    if (residue_rule && rb >= cnt)
                        two.template operator()<residue_rule>();
                    else
                        two.template operator()<false>();
                    if constexpr (residue_rule)
                        carried_bound = carried_bound + ((std::fabs(aq) + std::fabs(bq)) + (r_dq[k] + r_dq[k]));
                    put(ra, k);
                    if (rb >= cnt) {
                        pivot = bp, dev_sum = bs, dev_sq_sum = bq;
                        if constexpr (residue_rule) counted(k, c);
                        break;
                    }
                    put(rb, k + 1);
                    a0 = b1;
                    ap = r_piv[k + 1], as = r_ds[k + 1], aq = r_dq[k + 1];
                    a_at = k + 1;
                    ac = aq;
                    if constexpr (residue_rule) carried_bound = carried_bound + (aq + aq);
                    k += 2;
                }
                j = cnt;
                done = true;
            } else if (segments) {
                // The same for short windows, one segment after another
                // (and for rows whose own work runs as a chain).
                std::size_t at = BLOCK_START;
                double c = residue.carried2;
                while (j < cnt) {
                    const std::size_t end = next < cnt ? next + 1 : cnt;
                    const auto rows_to = [&]<bool Count>() __attribute__((always_inline)) {
                        for (; j < end; ++j) {
                            carry.template operator()<Count>(j, pivot, dev_sum, dev_sq_sum, c);
                            if (j & 1) give_upto(j + 1);
                        }
                    };
                    // The segment that ends the block carries its count on.
                    if (residue_rule && end == cnt)
                        rows_to.template operator()<residue_rule>();
                    else
                        rows_to.template operator()<false>();
                    if constexpr (residue_rule) carried_bound = carried_bound + std::fabs(dev_sq_sum);
                    if (end == next + 1) {
                        pivot = r_piv[re];
                        dev_sum = r_ds[re];
                        dev_sq_sum = r_dq[re];
                        if constexpr (pivots_read_v<Rows>) cur->piv[j - 1] = pivot;
                        cur->ds[j - 1] = dev_sum;
                        cur->dq[j - 1] = dev_sq_sum;
                        at = re;
                        c = dev_sq_sum;
                        if constexpr (residue_rule) carried_bound = carried_bound + (c + c);
                        ++re;
                        next += n;
                    }
                }
                if constexpr (residue_rule) counted(at, c);
                done = true;
            }
            // The least deviation the rows are to keep, or the loop below
            // from the block's start at once.
            if constexpr (residue_rule)
                if (done) {
                    bool stands_now = false;
                    if (carried_bound <= DBL_MAX) {
                        const double least = least_clearing_central(carried_bound);
                        if (least > 0.0) {
                            cur->least_deviation = deviation_clearing(least, inv_n);
                            stands_now = true;
                        } else {
                            stands_now = block_clears(*cur, 0.0);
                        }
                    }
                    if (!stands_now) [[unlikely]] {
                        pivot = cur->start.pivot, dev_sum = cur->start.dev_sum, dev_sq_sum = cur->start.dev_sq_sum;
                        residue = cur->start.residue;
                        next = n - 1 - since;
                        re = 0;
                        j = 0;
                        done = false;
                    }
                }
            if (!done) {
                std::size_t q = 0;
                for (; j < cnt; ++j) {
                    const double v = xb[j];
                    if (is_finite(v)) {
                        const double d = lin[q] - pivot;
                        const double dd = d * d;
                        const double a1 = dev_sum - d;
                        const double a2 = dev_sq_sum - dd;
                        const double e = v - pivot;
                        const double ee = e * e;
                        dev_sum = e + a1;
                        dev_sq_sum = ee + a2;
                        if constexpr (residue_rule) residue.carried2 = (residue.carried2 + dd) + ee;
                        if (q == next) {
                            pivot = r_piv[re];
                            dev_sum = r_ds[re];
                            dev_sq_sum = r_dq[re];
                            rebuilt(residue, pivot, dev_sum, dev_sq_sum);
                            ++re;
                            next += n;
                        } else if ((q == strand) | owes(residue, dev_sum, dev_sq_sum)) [[unlikely]] {
                            // Out of rhythm: the rebuild over the window
                            // lin[q + 1 .. q + 1 + n), `since` left as it is.
                            const std::size_t at = q + 1;
                            recentre_windows(lin, &at, 1, n, &pivot, &dev_sum, &dev_sq_sum);
                            rebuilt(residue, pivot, dev_sum, dev_sq_sum);
                        }
                        if (q == strand) [[unlikely]]
                            strand = first_stranding(lin, n + q + 1, n + m, n) - n;
                        ++q;
                    } else {
                        cur->skipped[cur->n_skipped++] = static_cast<std::uint32_t>(j);
                    }
                    if constexpr (pivots_read_v<Rows>) cur->piv[j] = pivot;
                    cur->ds[j] = dev_sum;
                    cur->dq[j] = dev_sq_sum;
                    if (j & 1) give_upto(j + 1);
                }
            }
            retake = false;
            cur->m = m;
            ring.put_all(lin + n, m);
            since = (since + m) % n;
            // The window the block leaves, oldest first, to start the next
            // one's linear copy (four at a time, ahead of the writes, when
            // the block pushed at least four values).
            std::size_t t = 0;
            if (m >= 4)
                for (; t + 4 <= n; t += 4) store_lanes(lin + t, load_lanes(lin + m + t));
            for (; t < n; ++t) lin[t] = lin[m + t];
        } else {
            for (; j < cnt; ++j) {
                const double v = xb[j];
                if (is_finite(v)) {
                    const double gone = ring.exchange(v);
                    const double d = gone - pivot;
                    const double dd = d * d;
                    const double a1 = dev_sum - d;
                    const double a2 = dev_sq_sum - dd;
                    const double e = v - pivot;
                    const double ee = e * e;
                    dev_sum = e + a1;
                    dev_sq_sum = ee + a2;
                    if constexpr (residue_rule) residue.carried2 = (residue.carried2 + dd) + ee;
                    since += 1;
                    [[maybe_unused]] const double previous = newest;
                    if constexpr (guards) newest = v;
                    if (since == n) {
                        const WindowSums r = ring.recentre();
                        pivot = r.pivot;
                        dev_sum = r.dev_sum;
                        dev_sq_sum = r.dev_sq_sum;
                        rebuilt(residue, pivot, dev_sum, dev_sq_sum);
                        since = 0;
                    } else if constexpr (guards) {
                        if (owes(residue, dev_sum, dev_sq_sum) ||
                            (may_strand_pivot(gone, v, previous) && ring.strands(gone, v))) [[unlikely]] {
                            // Out of rhythm: `since` left as it is.
                            const WindowSums r = ring.recentre();
                            pivot = r.pivot;
                            dev_sum = r.dev_sum;
                            dev_sq_sum = r.dev_sq_sum;
                            rebuilt(residue, pivot, dev_sum, dev_sq_sum);
                        }
                    }
                } else {
                    cur->skipped[cur->n_skipped++] = static_cast<std::uint32_t>(j);
                }
                if constexpr (pivots_read_v<Rows>) cur->piv[j] = pivot;
                cur->ds[j] = dev_sum;
                cur->dq[j] = dev_sq_sum;
                if (j & 1) give_upto(j + 1);
            }
        }
        // The pairs of the previous block that this (shorter, last) block
        // did not reach; then whether that block stands.
        if (prev) {
            const DeviationPair least = least_of(g.least, rows.finish(*prev, g.pj));
            if (!stands(*prev, least)) [[unlikely]] {
                if constexpr (serial_rows_v<Rows>) rows.back_to(mark);
                i = take_again(prev, cur->m);
                continue;
            }
        }
        prev = cur;
        cur = (cur == &buf[0]) ? &buf[1] : &buf[0];
        i += cnt;
    }
    if (ahead) ring.settle(lin);
    w.pivot = pivot;
    w.dev_sum = dev_sum;
    w.dev_sq_sum = dev_sq_sum;
    w.since = since;
    w.residue = residue;
}


// A WindowRing as full_window_blocks drives it (StdDev, RVIVolatility). Re-centring ahead,
// the values of the blocks are only counted; settle() then brings the ring
// to what those pushes leave: the last n values, the oldest where the count
// of pushes puts it (pushes beyond those n are overwritten, so any value
// stands in for them).
struct DevRing {
    static constexpr bool guards_pivot = true;
    static constexpr bool guards_residue = true;
    WindowRing<double>& values;
    std::size_t pending = 0;

    double newest() const { return values.newest(); }
    [[gnu::noinline, gnu::cold]] bool strands(double gone, double newest) const {
        return strands_pivot(gone, newest, values.view());
    }

    void oldest_first(double* dst) const {
        std::size_t t = 0;
        values.for_each([&](double v) { dst[t++] = v; });
    }
    [[gnu::always_inline]] double exchange(double v) {
        double o;
        values.push(v, o);
        return o;
    }
    void put_all(const double*, std::size_t cnt) { pending += cnt; }
    void put_back(std::size_t cnt) { pending -= cnt; }
    void settle(const double* last) {
        const std::size_t n = values.size();
        if (pending < n) {
            for (std::size_t t = n - pending; t < n; ++t) values.push(last[t]);
        } else {
            for (std::size_t t = 0; t < pending % n; ++t) values.push(last[0]);
            for (std::size_t t = 0; t < n; ++t) values.push(last[t]);
        }
        pending = 0;
    }
    // stddev_recentre's pivot and sums, the state left as it is.
    WindowSums recentre() const {
        const PivotSums r = sums_about_mean(values);
        return {r.pivot, r.sum, r.sq, 0};
    }
};

}  // namespace detail

// Exact batch: the step per element, NaN where it gives nothing.
void stddev_batch(StdDevState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx

// Bollinger window: rolling mean and population standard deviation of the
// last `period` values, kept as sums of deviations from a pivot that moves to
// the window mean every `period` accepted values, and once more, the count to
// the next move left as it is, on a step whose value leaving strands the
// pivot (a huge value that was in the window at the last move: strands_pivot
// in core/running_sum.hpp) or whose sums owe a rebuild for the residue they
// may carry (the squares entered and left since the last move against the
// window's central sum: indicators/base/carried_residue.hpp, as StdDev's
// window). BollingerBands wraps it; the bandwidth, %b and double-band classes
// and the TTM squeeze embed it.
#pragma once
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/running_sum.hpp"
#include "indicators/base/carried_residue.hpp"
#include "indicators/base/stranding_scan.hpp"

namespace qx {

struct BollingerState {
    std::vector<double> ring;  // `period` slots, zero-filled once
    std::uint64_t period = 0;
    double multiplier = 0.0;
    std::uint64_t head = 0;    // next write; the oldest slot once full
    std::uint64_t filled = 0;
    bool has_pivot = false;
    double pivot = 0.0;
    double dev_sum = 0.0;      // sum of (v - pivot) over the held values
    double dev_sq_sum = 0.0;   // sum of (v - pivot)^2
    std::uint64_t since_recentre = 0;
    double inv_n = 0.0;        // 1 / period
    CarriedResidue residue;    // the residue rule's carried squares and floor

    bool is_fresh() const { return filled == 0; }
    bool is_ready() const { return filled == period; }
    std::uint64_t warmup_period() const { return period; }
    // The ring's contents stay: every slot is written before the window counts it.
    void reset() {
        head = 0;
        filled = 0;
        has_pivot = false;
        pivot = 0.0;
        dev_sum = 0.0;
        dev_sq_sum = 0.0;
        since_recentre = 0;
        residue = CarriedResidue{};
    }
};

// (upper, middle, lower, stddev)
using BollingerRow = std::array<double, 4>;

// Tests period (0, then MAX_PERIOD), then the multiplier (finite and > 0),
// and allocates the ring. Owners with another check order test first.
Result<BollingerState> bollinger_state_new(std::uint64_t period, double multiplier);

namespace detail {
// Pivot to the mean of the held values, both sums rebuilt from +0.0, the
// residue rule's count started again.
void bollinger_recentre(BollingerState& s);

// Out of line, once the step's test has passed on a full window (`ring` of n
// slots, the oldest at `head`): the pivot and sums of bollinger_recentre when
// the sums owe a rebuild (`owed`) or the value that left strands the pivot,
// else nothing.
struct BollingerSums {
    double pivot, dev_sum, dev_sq_sum;
};
std::optional<BollingerSums> bollinger_sums_if_stranded(bool owed, double gone, double newest, const double* ring,
                                                        std::size_t head, std::size_t n);

// The row of a full window; no fused multiply-add.
inline BollingerRow bollinger_row(double pivot, double dev_sum, double dev_sq_sum, double n, double k) {
    const double m = dev_sum / n;
    const double q = dev_sq_sum / n;
    const double mean = pivot + m;
    double var = q - m * m;
    var = var > 0.0 ? var : 0.0;  // negative or NaN -> +0.0
    const double sd = std::sqrt(var);
    const double w = k * sd;
    return {mean + w, mean, mean - w, sd};
}
}  // namespace detail

// One step; a non-finite x gives nothing and changes nothing. Always inlined:
// the update of each class on the window calls it once per value. The step's
// sums and residue count go through locals, stored once (a store through the
// ring may alias the state as the compiler sees it, and would have them
// reloaded).
[[gnu::always_inline]] inline std::optional<BollingerRow> bollinger_update(BollingerState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    const std::uint64_t n = s.period;
    double* slot = s.ring.data() + s.head;
    const bool full = s.filled == n;
    double ds = s.dev_sum, dq = s.dev_sq_sum, carried = s.residue.carried2;
    double gone = 0.0;
    if (full) [[likely]] {
        gone = *slot;
        two_sums_leave(gone, s.pivot, ds, dq, carried);
    } else {
        if (!s.has_pivot) [[unlikely]] {
            s.has_pivot = true;
            s.pivot = x;
            s.residue.fix_pivot(x, static_cast<double>(n), s.inv_n);
        }
        s.filled += 1;
    }
    const double pivot = s.pivot;
    *slot = x;
    two_sums_join_term_first(x, pivot, ds, dq, carried);
    s.dev_sum = ds;
    s.dev_sq_sum = dq;
    s.residue.carried2 = carried;
    const std::uint64_t since = s.since_recentre + 1;
    s.since_recentre = since;
    const std::uint64_t head = (s.head + 1 == n) ? 0 : s.head + 1;
    s.head = head;
    if (since >= n) {
        detail::bollinger_recentre(s);
    } else if (full) [[likely]] {
        // (The stranding test against the oldest value kept, which the rule
        // asks it of.)
        const bool owed = s.residue.owes<false>(ds, dq, s.inv_n);
        if (owed | may_strand_pivot(gone, x, s.ring[head])) [[unlikely]] {
            if (const auto r = detail::bollinger_sums_if_stranded(owed, gone, x, s.ring.data(), head, n)) {
                s.pivot = r->pivot;
                s.dev_sum = r->dev_sum;
                s.dev_sq_sum = r->dev_sq_sum;
                s.residue.rebuilt<false>(s.pivot, s.dev_sum, s.dev_sq_sum, 0.0, static_cast<double>(n), s.inv_n);
            }
        }
    }
    if (s.filled != n) return std::nullopt;
    return detail::bollinger_row(s.pivot, s.dev_sum, s.dev_sq_sum, static_cast<double>(n), s.multiplier);
}

// Exact batch, row i the step's quadruple or four NaN; bit for bit the
// per-value steps.
void bollinger_batch(BollingerState& s, std::span<const double> in, Rows<4> out);
// The same rows widened to the double bands' five (upper, middle + v, middle,
// middle - v, lower with v = stddev * inner), NaN rows where the bands give
// nothing: the batch of DoubleBollinger, whose window carries the outer width.
void bollinger_double_bands_batch(BollingerState& s, double inner, std::span<const double> in, Rows<5> out);
// The rows of the bandwidth and of %b (one value per input, NaN where the
// bands give nothing), `last` set to the last value given, if any.
void bollinger_bandwidth_rows(BollingerState& s, std::optional<double>& last, std::span<const double> in,
                              std::span<double> out);
void percent_b_rows(BollingerState& s, std::optional<double>& last, std::span<const double> in,
                    std::span<double> out);

// The vector batch behind BollingerBands.batch_fast: on a fresh state with at
// least `period` values, all of magnitude <= FAST_ABS_LIMIT, the chunked
// kernel fills `out` (rows agree with the exact batch up to rounding) and the
// state is rebuilt from the last `period` values; otherwise bollinger_batch.
void bollinger_batch_fast(BollingerState& s, std::span<const double> in, Rows<4> out);

namespace detail {
// The kernels keep a chunk's two columns of window sums in the scratch buffer,
// each column rounded up to whole blocks of four windows.
inline std::size_t bollinger_scratch_half(std::size_t p) { return (p + 3) / 4 * 4; }
// Doubles the kernel borrows: at least 4p, and two whole half-columns.
std::size_t bollinger_scratch_size(std::size_t p);

// Kernels: rows p-1 .. n-1 of x[0 .. n), n >= p; `scratch` holds
// bollinger_scratch_size(p) doubles. At each of the `restarts` (ascending
// rows, dominant_evictions of the input), at each row where the window turns
// flat (first_turning_flat), and at each row whose sums owe a rebuild for the
// residue they carry (owes_residue: the squares of the deviations entered and
// left since the pivot was last set exactly, its own included, against the
// window's central sum), the pivot and sums are set exactly, in the middle of
// a chunk if need be, and the chunk goes on from there; the chunks and the
// schedule of exact pivots stay where they are. (An exact pivot of a flat
// window is its value, so a flat stretch reads exactly flat.) A stretch
// counts the squares its rows carry at its end (bollinger_carried_to_end) and
// keeps its least variance lane by lane; only a stretch whose end owes
// against that variance has its rows looked at one by one
// (bollinger_first_owing). The AVX2 kernel tests sixteen stretches at once
// (the largest count of their ends against the least variance of all their
// rows) and takes a group that does not clear that again, stretch by stretch.
void bollinger_kernel_scalar(const double* x, std::size_t n, std::size_t p, double k, double* out,
                             double* scratch, std::span<const std::size_t> restarts = {});
void bollinger_kernel_avx2(const double* x, std::size_t n, std::size_t p, double k, double* out,
                           double* scratch, std::span<const std::size_t> restarts = {});

// The kernels' move of a chunk's pivot e and its deviation sums D1, D2 by one
// window: `entering` comes in, `leaving` goes out. Internal linkage: the scalar
// and the AVX2 units each keep a copy built for their own instruction set.
namespace {
// The stretches of rows the kernels compute from one carried pivot: the
// chunks of p rows from row p - 1, each cut where a restart (one listed, or a
// row where the window turns flat) falls inside it.
// next() moves to the following stretch: its first row t0 and length len,
// whether t0 opens a chunk after the first (`boundary`, where the pivot moves
// on its schedule) and whether t0 is a restart (the pivot set exactly).
struct BollingerSegments {
    const double* x;
    std::size_t p, n;
    std::span<const std::size_t> restarts;
    std::size_t ri = 0;         // the next restart not yet reached
    std::size_t t0 = 0, len = 0;
    std::size_t chunk_end = 0;  // one past the current chunk's last row
    bool boundary = false, restart = false, started = false;
    std::size_t flat_row = SIZE_MAX;  // the last row found to turn the window flat, or to owe a rebuild

    BollingerSegments(const double* x_, std::size_t p_, std::size_t n_, std::span<const std::size_t> r)
        : x(x_), p(p_), n(n_), restarts(r) {}

    // (Inlined: each kernel takes it once per stretch, at two places.)
    // After: a stretch has been taken already (`started`), which a caller
    // that knows it spares the test of.
    template <bool After = false>
    [[gnu::always_inline]] bool next() {
        const bool was = After || started;
        const std::size_t s = was ? t0 + len : p - 1;
        if (s >= n) return false;
        const bool new_chunk = !was || s == chunk_end;
        boundary = was && new_chunk;
        if (new_chunk) chunk_end = n - s < p ? n : s + p;
        restart = s == flat_row;
        for (; ri < restarts.size() && restarts[ri] <= s; ++ri) restart |= restarts[ri] == s;
        std::size_t cut = ri < restarts.size() && restarts[ri] < chunk_end ? restarts[ri] : chunk_end;
        // The first row in (s, cut] at which the window turns flat cuts the
        // stretch there: each stretch asks up to the next one's first row, and
        // row p - 1 cannot be one. (A window of one value is flat at every
        // row; it has no such row.)
        if (p >= 2 && may_turn_flat(x, s, n)) [[unlikely]] {
            const std::size_t r = first_turning_flat(x, s + 1, cut < n ? cut : n - 1, p);
            if (r != SIZE_MAX) {
                cut = r;
                flat_row = r;
            }
        }
        t0 = s;
        len = cut - s;
        if (!After) started = true;
        return true;
    }

    // Ends the current stretch before row r (t0 < r < t0 + len), from which
    // the next one goes on from an exact pivot.
    void cut_at(std::size_t r) {
        len = r - t0;
        flat_row = r;
    }
};

// The squares carried at the last row of a stretch of L rows whose sums of
// squares about its pivot are s2[0 .. L), `carried` at its first: its rows
// move out values of the window at its first row and in values of the window
// at its last, whose squares those two sums hold (a row's own squares are
// counted by bollinger_first_owing, only for a stretch that may owe).
[[maybe_unused]] inline double bollinger_carried_to_end(double carried, const double* s2, std::size_t L) {
    return L > 1 ? carried + (s2[0] + s2[L - 1]) : carried;
}

// The first row of a stretch (rows t0 .. t0 + L - 1, sums s1[j], s2[j] about
// the pivot e) whose sums owe a rebuild, the squares carried being `carried`
// at row t0 and each row adding those of the value entering and the value
// leaving; t0 + L when none does. Only a stretch whose end owes comes here.
[[maybe_unused]] [[gnu::noinline]] inline std::size_t bollinger_first_owing(const double* x, std::size_t p,
                                                                           std::size_t t0, std::size_t L, double e,
                                                                           const double* s1, const double* s2,
                                                                           double carried) {
    const double pd = static_cast<double>(p);
    const double r = 1.0 / pd;
    const double floor = residue_floor(e, pd);
    for (std::size_t j = 0; j < L; ++j) {
        const std::size_t t = t0 + j;
        if (j > 0) {
            const double a = x[t] - e, b = x[t - p] - e;
            carried = carried + (a * a + b * b);
        }
        const double m = r * s1[j];
        if (kernel_owes_residue(carried, pd * (r * s2[j] - m * m), floor)) return t;
    }
    return t0 + L;
}

// The squares carried grow by the row's two and by the move's rounding, of
// the size of the sum it moves.
[[maybe_unused]] inline void bollinger_shift_pivot(double entering, double leaving, double pd, double& e, double& D1,
                                                   double& D2, double& carried) {
    const double a = entering - e, b = leaving - e;
    const double G = (a - b) + D1;
    const double Q = (a * a - b * b) + D2;
    const double e2 = e + G / pd;
    const double delta = e - e2;
    const double H = pd * delta;
    D1 = G + H;
    D2 = Q + ((G + G) + H) * delta;
    e = e2;
    carried = carried + ((a * a + b * b) + D2);
}
}  // namespace
}  // namespace detail

}  // namespace qx

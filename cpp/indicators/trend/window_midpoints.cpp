#include "indicators/trend/window_midpoints.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/batch.hpp"
#include "core/candle_column_route.hpp"
#include "core/candle_columns.hpp"
#include "core/fast_batch.hpp"
#include "core/lanes.hpp"
#include "core/numeric.hpp"
#include "core/simd.hpp"
#include "indicators/momentum/window_extremes.hpp"

namespace qx {

namespace {

constexpr std::size_t BLOCK = 256;

// A block window costs four periods of doubles: taken for inputs at least a
// period long, and for periods whose blocks stay small beside the input.
bool block_route(std::uint64_t period, std::size_t n) { return period <= n && period <= (1u << 16); }

// A block window holding what the ring holds, oldest first.
RangeWindow<false> block_window(const WindowRing<double>& highs, const WindowRing<double>& lows) {
    RangeWindow<false> w(highs.capacity());
    for (std::size_t k = 0; k < highs.size(); ++k) w.push(highs[k], lows[k]);
    return w;
}

// out[k] for the m rows just pushed; the window fills with row `first`.
void midpoint_rows(const double* hh, const double* ll, std::size_t m, std::size_t first, double* out) {
    std::size_t k = 0;
    for (; k < first; ++k) out[k] = NO_VALUE;
    for (; k < m; ++k) out[k] = safe_midpoint(hh[k], ll[k]);
}

// Puts the ring (and its carried extremes) where pushing every accepted value
// of `xs` (those `accept` lets through) would leave it: only the last
// `capacity` of them can still be in it.
template <class Accept>
void ring_after(WindowRing<double>& ring, const double* xs, std::size_t n, Accept accept) {
    const std::size_t cap = ring.capacity();
    std::size_t from = n, taken = 0;
    while (from > 0 && taken < cap) {
        --from;
        if (accept(from)) ++taken;
    }
    if (taken == cap) ring.clear();
    for (std::size_t k = from; k < n; ++k)
        if (accept(k)) ring.push(xs[k]);
}

// Windows up to this length are read straight from the input, a block of
// rows at a time, by doubling: the extremes of windows of 2, 4, 8, ... values
// ending at each row, then two overlapping ones for the whole window. Each
// pass is one vector comparison per four rows, which beats carrying the block
// window's bookkeeping row by row while the window is short.
constexpr std::uint64_t SCAN_MAX = 32;
constexpr std::size_t SCAN_BLOCK = 512;

// The extreme of an older and a newer stretch of values, each given by the
// extreme a scan from its oldest value with a strict comparison finds: the
// newer one only when strictly beyond. The choice is associative, and over
// overlapping stretches still picks the oldest of equal values, so the
// doubling gives exactly the step's carried extremes (the sign of a zero
// included).
template <bool Max>
inline double beyond(double older, double newer) {
    if constexpr (Max)
        return newer > older ? newer : older;
    else
        return newer < older ? newer : older;
}
template <bool Max>
inline Lanes beyond(Lanes older, Lanes newer) {
    if constexpr (Max)
        return newer > older ? newer : older;
    else
        return newer < older ? newer : older;
}

// out[t] = beyond(a[t - w], a[t]) for t in [from, len).
template <bool Max>
[[gnu::always_inline]] inline void combine(const double* a, std::size_t w, double* out, std::size_t from,
                                           std::size_t len) {
    std::size_t t = from;
    for (; t + 4 <= len; t += 4) store_lanes(out + t, beyond<Max>(load_lanes(a + t - w), load_lanes(a + t)));
    for (; t < len; ++t) out[t] = beyond<Max>(a[t - w], a[t]);
}

// out[t] = the extreme of x[t - p + 1 .. t] for t in [p - 1, len); spare and
// spare2 hold len doubles each.
template <bool Max>
[[gnu::always_inline]] inline void window_extremes(const double* x, std::size_t len, std::size_t p, double* spare,
                                                   double* spare2, double* out) {
    const double* cur = x;
    double* next = spare;
    double* other = spare2;
    std::size_t w = 1;
    while (2 * w <= p) {
        combine<Max>(cur, w, next, 2 * w - 1, len);
        cur = next;
        std::swap(next, other);
        w *= 2;
    }
    // w is now the largest power of two up to p: the windows of w ending at
    // t - (p - w) and at t cover the window of p ending at t.
    combine<Max>(cur, p - w, out, p - 1, len);
}

// safe_midpoint with its two forms both worked out and one kept by masks (the
// same doubles, no branch in a loop of rows).
inline double midpoint_by_masks(double a, double b) {
    const bool near = (a <= HALF_MAX) & (a >= -HALF_MAX) & (b <= HALF_MAX) & (b >= -HALF_MAX);
    const std::uint64_t m = -static_cast<std::uint64_t>(near);
    const double whole = (a + b) * 0.5, halves = a * 0.5 + b * 0.5;
    return std::bit_cast<double>((m & std::bit_cast<std::uint64_t>(whole)) | (~m & std::bit_cast<std::uint64_t>(halves)));
}
inline Lanes midpoint_by_masks(Lanes a, Lanes b) {
    const Lanes limit = {HALF_MAX, HALF_MAX, HALF_MAX, HALF_MAX};
    const auto near = (a <= limit) & (a >= -limit) & (b <= limit) & (b >= -limit);
    return near ? (a + b) * 0.5 : a * 0.5 + b * 0.5;
}

// Rows [b, e) (b >= p - 1) whose windows are hi[i - p + 1 .. i] and
// lo[i - p + 1 .. i]: the midpoint of the highest high and the lowest low.
[[gnu::always_inline]] inline void scan_midpoints(const double* hi, const double* lo, std::size_t p, double* y,
                                                  std::size_t b, std::size_t e) {
    double spare[SCAN_BLOCK + SCAN_MAX], spare2[SCAN_BLOCK + SCAN_MAX];
    double top[SCAN_BLOCK + SCAN_MAX], bottom[SCAN_BLOCK + SCAN_MAX];
    for (std::size_t i = b; i < e;) {
        const std::size_t m = e - i > SCAN_BLOCK ? SCAN_BLOCK : e - i;
        const std::size_t base = i + 1 - p, len = m + p - 1;
        window_extremes<true>(hi + base, len, p, spare, spare2, top);
        window_extremes<false>(lo + base, len, p, spare, spare2, bottom);
        double* out = y + i;
        std::size_t k = 0;
        for (; k + 4 <= m; k += 4)
            store_lanes(out + k, midpoint_by_masks(load_lanes(top + p - 1 + k), load_lanes(bottom + p - 1 + k)));
        for (; k < m; ++k) out[k] = midpoint_by_masks(top[p - 1 + k], bottom[p - 1 + k]);
        i += m;
    }
}

}  // namespace

void midpoint_batch(MidpointState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    const std::size_t n = in.size();
    if (!block_route(s.period, n)) {
        run_flat([&] { local_batch(s, in, out, inline_step<midpoint_update>); });
        return;
    }
    const double* x = in.data();
    double* y = out.data();
    if (s.period <= SCAN_MAX && all_finite(in)) {
        // The first period - 1 rows through the step; from there on every
        // window lies in the input.
        const std::size_t p = static_cast<std::size_t>(s.period);
        run_flat([&] { local_batch(s, in.first(p - 1), out.first(p - 1), inline_step<midpoint_update>); });
        run_route([&] { scan_midpoints(x, x, p, y, p - 1, n); });
        ring_after(s.window.values, x, n, [](std::size_t) { return true; });
        s.window.rescan();
        return;
    }
    RangeWindow<false> w = block_window(s.window.values, s.window.values);
    double hh[BLOCK], ll[BLOCK];
    std::size_t i = 0;
    while (i < n) {
        if (!is_finite(x[i])) {
            y[i++] = NO_VALUE;
            continue;
        }
        std::size_t e = i + 1;
        const std::size_t end = n - i > BLOCK ? i + BLOCK : n;
        while (e < end && is_finite(x[e])) ++e;
        const std::size_t m = e - i;
        const std::uint64_t before = w.size();
        std::size_t first = 0;
        if (before < s.period) {
            const std::uint64_t left = s.period - 1 - before;
            first = left < m ? static_cast<std::size_t>(left) : m;
        }
        w.push_rows(x + i, x + i, m, hh, ll);
        midpoint_rows(hh, ll, m, first, y + i);
        i = e;
    }
    ring_after(s.window.values, x, n, [x](std::size_t k) { return is_finite(x[k]); });
    s.window.rescan();
}

Status midprice_batch(MidpriceState& s, std::span<const double> high, std::span<const double> low,
                      std::span<const double> close, std::span<double> out) {
    const std::size_t n = high.size();
    if (low.size() != n || close.size() != n) internal_error("every column must be equally long");
    require_same_length(n, out.size());
    const ColumnSpans<Columns::HighLowClose> cols{high, low, close};
    if (!block_route(s.period, n)) {
        Status st;
        LocalState<MidpriceState> l_guard(s);
        MidpriceState& l = l_guard.local;
        run_flat([&] { st = candle_column_batch<Columns::HighLowClose>(l, cols, out, inline_step<midprice_update>); });
        return st;
    }
    double* y = out.data();
    if (s.period <= SCAN_MAX) {
        // The first period - 1 rows through the step; from there on every
        // window lies in rows of the columns, checked a block at a time.
        const std::size_t p = static_cast<std::size_t>(s.period);
        const Status head = candle_column_batch<Columns::HighLowClose>(
            s, ColumnSpans<Columns::HighLowClose>{high.first(p - 1), low.first(p - 1), close.first(p - 1)},
            out.first(p - 1), inline_step<midprice_update>);
        if (head.failed()) return head;
        const double *hi = high.data(), *lo = low.data();
        std::size_t done = p - 1;
        run_route([&] {
            done = valid_column_blocks<Columns::HighLowClose>(
                cols, p - 1, [&](std::size_t b, std::size_t e) { scan_midpoints(hi, lo, p, y, b, e); });
        });
        if (done > p - 1) {
            const auto all = [](std::size_t) { return true; };
            ring_after(s.range.highs, hi, done, all);
            ring_after(s.range.lows, lo, done, all);
            s.range.rescan();
        }
        if (done == n) return Status::ok();
        const ColumnSpans<Columns::HighLowClose> rest{high.subspan(done), low.subspan(done), close.subspan(done)};
        return candle_column_batch<Columns::HighLowClose>(s, rest, out.subspan(done), inline_step<midprice_update>);
    }
    RangeWindow<false> w = block_window(s.range.highs, s.range.lows);
    // Blocks whose every row passes the candle checks; the row loop takes over
    // from the first block that has a failing row.
    const std::size_t done = range_window_blocks(
        w, high, low, close, [&](std::size_t b, std::size_t m, std::size_t first, double* hh, double* ll) {
            midpoint_rows(hh, ll, m, first, y + b);
        });
    const auto all = [](std::size_t) { return true; };
    ring_after(s.range.highs, high.data(), done, all);
    ring_after(s.range.lows, low.data(), done, all);
    s.range.rescan();
    if (done == n) return Status::ok();
    const ColumnSpans<Columns::HighLowClose> rest{high.subspan(done), low.subspan(done), close.subspan(done)};
    return candle_column_batch<Columns::HighLowClose>(s, rest, out.subspan(done), inline_step<midprice_update>);
}

}  // namespace qx

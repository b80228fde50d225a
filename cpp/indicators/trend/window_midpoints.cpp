#include "indicators/trend/window_midpoints.hpp"

#include <cstddef>

#include "core/batch.hpp"
#include "core/candle_columns.hpp"
#include "core/fast_batch.hpp"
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
        MidpriceState l = std::move(s);
        run_flat([&] { st = candle_column_batch<Columns::HighLowClose>(l, cols, out, inline_step<midprice_update>); });
        s = std::move(l);
        return st;
    }
    RangeWindow<false> w = block_window(s.range.highs, s.range.lows);
    double* y = out.data();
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

// Kase DevStop: the mean two-bar range plus `dev` sample deviations of the
// last `period` ranges, hung from the most favourable price of the current
// side. The range sums are kept shifted by a pivot and re-centred on the
// window mean every `period` ranges, which bounds their rounding drift, and
// once more when a range leaving strands the pivot (a huge range that was in
// the window at the last re-centring: strands_pivot in core/running_sum.hpp),
// the count to the next one left as it is.
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <tuple>

#include "core/candle.hpp"
#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "core/running_sum.hpp"
#include "indicators/base/window_ring.hpp"
#include "indicators/trend/stop_rules.hpp"

namespace qx {

struct KaseDevStopState {
    std::optional<Candle> prev;                 // the last candle seen
    std::optional<std::array<double, 2>> last;  // (stop, direction) last given
    WindowRing<double> ranges;                  // the last `period` two-bar ranges
    std::optional<double> pivot;                // shift taken off every range in the sums
    double shifted_sum = 0.0;                   // sum of (range - pivot)
    double shifted_sq = 0.0;                    // sum of (range - pivot)^2
    std::uint64_t since_recentre = 0;
    std::uint64_t period = 0;
    double dev = 0.0;
    double direction = 0.0;  // 0.0 before the first value
    double extreme = 0.0;    // highest high while long, lowest low while short
    double stop = 0.0;

    bool is_ready() const { return last.has_value(); }
    // The first candle only becomes the previous one. period <= MAX_PERIOD.
    std::uint64_t warmup_period() const { return period + 1; }
    std::tuple<std::uint64_t, double> params() const { return {period, dev}; }
    void reset() {
        prev.reset();
        last.reset();
        ranges.clear();
        pivot.reset();
        shifted_sum = 0.0;
        shifted_sq = 0.0;
        since_recentre = 0;
        direction = 0.0;
        extreme = 0.0;
        stop = 0.0;
    }
};

// period < 2, then period above MAX_PERIOD, then dev; the ring is reserved in
// full (MemoryError when it cannot be).
Result<KaseDevStopState> kase_devstop_state_new(std::uint64_t period, double dev);

namespace detail {
// The window mean becomes the pivot and both sums are taken again from the
// ring, oldest first.
void kase_recentre(KaseDevStopState& s);

}  // namespace detail

inline std::optional<std::array<double, 2>> kase_devstop_update(KaseDevStopState& s, const Candle& c) {
    if (!s.prev) {
        s.prev = c;
        return std::nullopt;
    }
    const double hi = c.high > s.prev->high ? c.high : s.prev->high;
    const double lo = c.low < s.prev->low ? c.low : s.prev->low;
    const double range = hi - lo;
    s.prev = c;
    double left = 0.0;
    const bool evicted = s.ranges.push(range, left);
    if (evicted) {
        const double d = left - *s.pivot;
        s.shifted_sum = s.shifted_sum - d;
        s.shifted_sq = s.shifted_sq - d * d;
    }
    if (!s.pivot) s.pivot = range;
    const double d = range - *s.pivot;
    s.shifted_sum = s.shifted_sum + d;
    s.shifted_sq = s.shifted_sq + d * d;
    if (++s.since_recentre == s.period) {
        detail::kase_recentre(s);
    } else if (evicted && may_strand_pivot(left, range, s.ranges.oldest())) [[unlikely]] {
        if (const auto r = sums_if_stranded(left, range, s.ranges.view())) {
            s.pivot = r->pivot;
            s.shifted_sum = r->sum;
            s.shifted_sq = r->sq;
        }
    }
    if (!s.ranges.full()) return std::nullopt;

    const double n = static_cast<double>(s.period);
    const double md = s.shifted_sum / n;
    const double mean = *s.pivot + md;
    const double variance = std::fma(n, -(md * md), s.shifted_sq) / (n - 1.0);
    const double sd = std::sqrt(variance > 0.0 ? variance : 0.0);  // a NaN variance counts as 0
    const double offset = mean + s.dev * sd;

    if (s.direction == 0.0) {
        s.direction = 1.0;
        s.extreme = c.high;
        s.stop = c.high - offset;
    } else if (s.direction > 0.0) {
        s.extreme = ratchet_up(s.extreme, c.high);
        s.stop = ratchet_up(s.stop, s.extreme - offset);
        if (s.stop > c.close) {
            s.direction = -1.0;
            s.extreme = c.low;
            s.stop = c.low + offset;
        }
    } else {
        s.extreme = ratchet_down(s.extreme, c.low);
        s.stop = ratchet_down(s.stop, s.extreme + offset);
        if (c.close > s.stop) {
            s.direction = 1.0;
            s.extreme = c.high;
            s.stop = c.high - offset;
        }
    }
    const std::array<double, 2> out{s.stop, s.direction};
    s.last = out;
    return out;
}

// Columns high, low, close (equally long; the caller checked): the rows
// before the first failing candle are applied, that candle's first failing
// check is the error.
Status kase_devstop_batch(KaseDevStopState& s, std::span<const double> high, std::span<const double> low,
                          std::span<const double> close, Rows<2> out);

}  // namespace qx

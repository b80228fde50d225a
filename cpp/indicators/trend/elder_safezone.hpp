// Elder's SafeZone stop: the average downside (upside) penetration of the last
// `period` bars, times `coeff`, below the bar's low (above its high). The
// average divides by the bars that penetrated, not by the window length.
#pragma once
#include <algorithm>
#include <array>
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

struct ElderSafeZoneState {
    std::optional<Candle> prev;
    std::optional<std::array<double, 2>> last;  // (stop, direction) last given
    WindowRing<double> down;                    // max(previous low - low, 0)
    WindowRing<double> up;                      // max(high - previous high, 0)
    std::uint64_t period = 0;
    double coeff = 0.0;
    double down_sum = 0.0;
    double up_sum = 0.0;
    std::uint64_t down_count = 0;  // entries above zero
    std::uint64_t up_count = 0;
    double direction = 0.0;
    double stop = 0.0;

    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return period + 1; }
    std::tuple<std::uint64_t, double> params() const { return {period, coeff}; }
    void reset() {
        prev.reset();
        last.reset();
        down.clear();
        up.clear();
        down_sum = up_sum = 0.0;
        down_count = up_count = 0;
        direction = 0.0;
        stop = 0.0;
    }
};

// Period zero, period above MAX_PERIOD, then coeff; both rings are reserved in
// full (MemoryError when they cannot be).
Result<ElderSafeZoneState> elder_safezone_state_new(std::uint64_t period, double coeff);

// The sums move only by the entering and leaving values; gives the value
// that left (0.0 while none does).
inline double penetration_window_push(WindowRing<double>& ring, double& sum, std::uint64_t& count, double v) {
    double left = 0.0;
    if (ring.push(v, left)) {
        sum = sum - left;
        count -= static_cast<std::uint64_t>(left > 0.0);  // counted without a branch: the signs are
    }                                                      // as unpredictable as the bars
    sum = sum + v;
    count += static_cast<std::uint64_t>(v > 0.0);
    return left;
}

// Both sums taken again from their rings when huge penetrations have made
// one non-finite, or when a candle whose penetration dwarfs every other in
// the window has just left it, so they come back once such candles have
// left. A candle's magnitude is the larger of its two penetrations. Inside
// bars penetrate on neither side, so the step's test takes the larger of the
// two newest candles (both kept): a single zero would send it to the window.
inline void penetration_windows_guard(ElderSafeZoneState& s, double down_left, double up_left, double down,
                                      double up) {
    const std::size_t n = s.down.size();
    double newest = magnitude_of(down, up);
    if (n >= 2) newest = std::max(newest, magnitude_of(s.down[n - 2], s.up[n - 2]));
    guard_sums_by(
        [&s] { return std::pair{s.down.view(), s.up.view()}; },
        [](const auto& w, auto&& f) {
            for (std::size_t k = 0, m = w.first.size(); k < m; ++k) f(magnitude_of(w.first[k], w.second[k]));
        },
        magnitude_of(down_left, up_left), newest,
        [](const auto& w) { return std::array{window_sum(w.first), window_sum(w.second)}; }, s.down_sum, s.up_sum);
}

inline std::optional<std::array<double, 2>> elder_safezone_update(ElderSafeZoneState& s, const Candle& c) {
    if (!s.prev) {
        s.prev = c;
        return std::nullopt;
    }
    const double dd = s.prev->low - c.low;
    const double du = c.high - s.prev->high;
    s.prev = c;
    const double down = dd > 0.0 ? dd : 0.0;  // NaN counts as 0
    const double up = du > 0.0 ? du : 0.0;
    const double down_left = penetration_window_push(s.down, s.down_sum, s.down_count, down);
    const double up_left = penetration_window_push(s.up, s.up_sum, s.up_count, up);
    penetration_windows_guard(s, down_left, up_left, down, up);
    if (!s.down.full()) return std::nullopt;
    const double avg_down = s.down_count ? s.down_sum / static_cast<double>(s.down_count) : 0.0;
    const double avg_up = s.up_count ? s.up_sum / static_cast<double>(s.up_count) : 0.0;
    const double long_stop = c.low - avg_down * s.coeff;
    const double short_stop = c.high + avg_up * s.coeff;
    if (s.direction == 0.0) {
        s.direction = 1.0;
        s.stop = long_stop;
    } else {
        ratchet_or_reverse(s.stop, s.direction, c.close, long_stop, short_stop);
    }
    const std::array<double, 2> out{s.stop, s.direction};
    s.last = out;
    return out;
}

// Columns high, low, close (equally long; the caller checked): the rows
// before the first failing candle are applied, that candle's first failing
// check is the error.
Status elder_safezone_batch(ElderSafeZoneState& s, std::span<const double> high, std::span<const double> low,
                            std::span<const double> close, Rows<2> out);

}  // namespace qx

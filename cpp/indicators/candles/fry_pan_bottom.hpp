// FryPanBottom: a bowl of closes that has turned up. Over the last `period`
// closes, the lowest one (its first occurrence) lies in the middle half of the
// window and the newest close stands above the oldest one and above that low:
// +1.0, else 0.0. DumplingTop (dumpling_top.hpp) is the mirror. Both read the
// close only and keep their last value.
#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/period.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

// Bottom: +1.0 for a turned-up bowl of lows; top (Bottom = false): -1.0 for a
// turned-down dome of highs.
template <bool Bottom>
struct BowlState {
    WindowRing<double> closes;
    std::optional<double> last_value;
    std::uint64_t period = 0;

    void reset() {
        closes.clear();
        last_value.reset();
    }
    bool is_ready() const { return last_value.has_value(); }
    std::uint64_t warmup_period() const { return period; }
};

// period below 5 (0 included) -> the class's message; above MAX_PERIOD -> the
// MAX_PERIOD message; then the window of closes is reserved.
template <bool Bottom>
Result<BowlState<Bottom>> bowl_state_new(std::uint64_t period, const char* below_five) {
    if (period < 5) return CoreError::invalid_period(below_five);
    if (period > MAX_PERIOD) return max_period_error();
    BowlState<Bottom> s;
    s.period = period;
    s.closes = WindowRing<double>(period);
    return s;
}

template <bool Bottom>
inline std::optional<double> bowl_step(BowlState<Bottom>& s, double x) {
    s.closes.push(x);
    if (!s.closes.full()) return std::nullopt;
    // The first occurrence of the extreme: a strictly more extreme value moves it.
    constexpr double start = Bottom ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    double extreme = start;
    std::size_t at = 0, k = 0;
    s.closes.for_each([&](double v) {
        if (Bottom ? (v < extreme) : (v > extreme)) {
            extreme = v;
            at = k;
        }
        ++k;
    });
    const std::size_t p = s.closes.size();
    const std::size_t q = p / 4;
    const double first = s.closes.oldest();
    const bool holds = Bottom ? (x > first) & (x > extreme) : (x < first) & (x < extreme);
    const double v = (holds & (q <= at) & (at < p - q)) ? (Bottom ? 1.0 : -1.0) : 0.0;
    s.last_value = v;
    return v;
}

using FryPanBottomState = BowlState<true>;

inline Result<FryPanBottomState> fry_pan_bottom_state_new(std::uint64_t period) {
    return bowl_state_new<true>(period, "frying pan bottom needs period >= 5");
}
inline std::optional<double> fry_pan_bottom_update(FryPanBottomState& s, const Candle& c) {
    return bowl_step(s, c.close);
}

}  // namespace qx

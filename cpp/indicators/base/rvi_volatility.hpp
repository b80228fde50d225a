// Relative volatility index: the rolling population standard deviation split
// by the direction of each price change, each side Wilder-smoothed, reported
// as the up share in percent. The RVIVolatility class wraps it and the Inertia
// oscillator embeds it.
#pragma once
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/std_dev.hpp"

namespace qx {

struct RviVolatilityState {
    std::optional<double> prev_close;
    std::optional<double> up_avg;
    std::optional<double> down_avg;
    std::optional<double> value;
    // The population standard-deviation window, shared with StdDev so that both
    // give the same doubles; its own `value` stays unused.
    StdDevState window;
    std::uint64_t period = 0;
    // The first `period` up and down deviations, averaged once for the seed.
    std::vector<double> up_seed;
    std::vector<double> down_seed;

    bool is_ready() const { return value.has_value(); }
    std::uint64_t warmup_period() const { return 2 * period - 1; }  // period <= 2^24
    void reset() {
        prev_close.reset();
        up_avg.reset();
        down_avg.reset();
        value.reset();
        window.reset();
        up_seed.clear();
        down_seed.clear();
    }
};

// Checks period (0, then MAX_PERIOD, then 1: "RVI period must be >= 2") and
// reserves the three buffers of `period` doubles (std::bad_alloc on failure).
Result<RviVolatilityState> rvi_volatility_state_new(std::uint64_t period);

namespace detail {
// Appends one (up, down) pair to the seed lists; seeds the averages on the
// `period`-th pair. Returns whether the averages are now seeded.
bool rvi_volatility_seed(RviVolatilityState& s, double up, double down);
}  // namespace detail

// One step; a non-finite x gives nothing and changes nothing. A value is also
// stored in s.value.
// Always inlined: the batch loops call it once per row and must not pay a call.
[[gnu::always_inline]] inline std::optional<double> rvi_volatility_update(RviVolatilityState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    stddev_push(s.window, x);
    if (!s.window.is_full()) {
        s.prev_close = x;
        return std::nullopt;
    }
    const double n = static_cast<double>(s.period);
    const double sd = stddev_of(s.window);
    const double prev = *s.prev_close;
    const double up = x > prev ? sd : 0.0;
    const double down = x < prev ? sd : 0.0;
    s.prev_close = x;
    if (s.up_avg && s.down_avg) {
        const double n1 = n + -1.0;
        const double u = std::fma(*s.up_avg, n1, up) / n;
        const double d = std::fma(*s.down_avg, n1, down) / n;
        // Averages that overflow would make non-finite stay so for good: such
        // an input gives nothing and both carry on as they were. (Averages a
        // seed made non-finite already carry on unchanged.)
        if (!(is_finite(u) && is_finite(d)) && is_finite(*s.up_avg) && is_finite(*s.down_avg)) [[unlikely]]
            return std::nullopt;
        s.up_avg = u;
        s.down_avg = d;
    } else if (!detail::rvi_volatility_seed(s, up, down)) {
        return std::nullopt;
    }
    const double total = *s.down_avg + *s.up_avg;
    const double out = total == 0.0 ? 50.0 : (*s.up_avg * 100.0) / total;
    s.value = out;
    return out;
}

void rvi_volatility_batch(RviVolatilityState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx

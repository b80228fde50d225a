// Klinger volume oscillator (KVO) and volume zone oscillator (VZO): a signed
// volume series smoothed by two exponential averages.
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/ema.hpp"

namespace qx {

// Keeps only the previous bar's sum and range, the running cm, the trend, and two averages of the
// volume force; no window of bars is stored.
struct KvoState {
    bool has_prev = false;
    double prev_dm = 0.0;
    EmaState fast_avg;
    EmaState slow_avg;
    std::uint64_t fast = 0;
    std::uint64_t slow = 0;
    double prev_sum = 0.0;
    double cm = 0.0;
    std::int8_t trend = 0;  // 0 until the first bar whose sum differs from the one before

    bool is_ready() const { return fast_avg.seeded && slow_avg.seeded; }
    // The first bar only records its sum and range, so the slow average starts taking forces one
    // bar later.
    std::uint64_t warmup_period() const { return slow + 1; }
    std::array<std::uint64_t, 2> periods() const { return {fast, slow}; }
    void reset() {
        has_prev = false;
        prev_dm = 0.0;
        fast_avg.reset();
        slow_avg.reset();
        prev_sum = 0.0;
        cm = 0.0;
        trend = 0;
    }
};

// Zero (either), then fast >= slow, then slow above MAX_PERIOD.
Result<KvoState> kvo_state_new(std::uint64_t fast, std::uint64_t slow);

inline std::optional<double> kvo_update(KvoState& s, const Candle& c) {
    const double sum = (c.high + c.low) + c.close;
    const double dm = c.high - c.low;
    if (!s.has_prev) {
        s.prev_dm = dm;
        s.prev_sum = sum;
        s.has_prev = true;
        return std::nullopt;
    }
    std::int8_t trend = s.trend;
    // A sum equal to the previous one keeps the old trend, so it counts as a continuation unless
    // the trend is still 0.
    if (sum > s.prev_sum) trend = 1;
    else if (sum < s.prev_sum) trend = -1;
    // cm grows by the range while the trend holds. On a change, or on the first compared bar
    // (trend 0), it restarts from the previous and current ranges: cm 3, dm 2, same trend gives 5;
    // a flip gives prev_dm + 2.
    if (trend == s.trend && s.trend != 0) s.cm = s.cm + dm;
    else s.cm = s.prev_dm + dm;
    s.trend = trend;
    double vf = 0.0;
    // Flat bars can leave cm at 0; the force then stays 0 instead of dividing by zero.
    if (s.cm != 0.0) {
        // vf = trend * |2(dm/cm - 1)| * volume * 100. For example, dm 2, cm 5, volume 1000, trend
        // -1: r = -0.6, doubled -1.2, absolute 1.2, then 1200, and vf = -120000.
        double r = dm / s.cm;
        r = r + (-1.0);
        r = r + r;
        r = std::fabs(r);
        r = r * c.volume;
        vf = static_cast<double>(trend) * r;
        vf = vf * 100.0;
    }
    // Updated before the finiteness check, so a dropped force still moves the comparison on to
    // this bar.
    s.prev_dm = dm;
    s.prev_sum = sum;
    // An overflowed force skips both averages (ema_update passes it over).
    if (!is_finite(vf)) return std::nullopt;
    ema_update(s.fast_avg, vf);
    ema_update(s.slow_avg, vf);
    // Values appear only once both averages are seeded.
    if (s.fast_avg.seeded && s.slow_avg.seeded) return s.fast_avg.value - s.slow_avg.value;
    return std::nullopt;
}

struct VzoState {
    std::optional<double> prev_close;
    EmaState signed_avg;
    EmaState volume_avg;
    std::uint64_t period = 0;

    bool is_ready() const { return signed_avg.seeded && volume_avg.seeded; }
    std::uint64_t warmup_period() const { return period + 1; }
    void reset() {
        prev_close.reset();
        signed_avg.reset();
        volume_avg.reset();
    }
};

Result<VzoState> vzo_state_new(std::uint64_t period);

inline std::optional<double> vzo_update(VzoState& s, const Candle& c) {
    if (!s.prev_close) {
        s.prev_close = c.close;
        return std::nullopt;
    }
    const double pc = *s.prev_close;
    // An unchanged close signs the volume 0, but that volume still enters volume_avg.
    const double sv = c.close > pc ? c.volume : (c.close < pc ? -c.volume : 0.0);
    s.prev_close = c.close;
    ema_update(s.signed_avg, sv);
    ema_update(s.volume_avg, c.volume);
    if (!(s.signed_avg.seeded && s.volume_avg.seeded)) return std::nullopt;
    const double b = s.volume_avg.value;
    // Zero average volume gives 0.0 rather than NaN. Otherwise, for example, a signed average of
    // 30 over a volume average of 60 gives 50.
    if (b == 0.0) return 0.0;
    return (s.signed_avg.value * 100.0) / b;
}

}  // namespace qx

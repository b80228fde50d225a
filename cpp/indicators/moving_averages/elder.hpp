// ElderRay (high and low against an EMA of the closes) and ElderImpulse
// (direction of an EMA and of the MACD histogram, +1 / -1 / 0).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "indicators/base/ema.hpp"
#include "indicators/moving_averages/macd.hpp"

namespace qx {

struct ElderRayState {
    std::uint64_t period = 0;
    EmaState ema;

    bool is_ready() const { return ema.seeded; }
    std::uint64_t warmup_period() const { return period; }
    void reset() { ema.reset(); }
};

struct ElderImpulseState {
    MacdState macd;
    // Written together, on steps that have both an average value and a histogram.
    std::optional<double> previous_ema;
    std::optional<double> previous_histogram;
    std::optional<double> last_impulse;
    EmaState impulse_ema;
    std::uint64_t ema_period = 0;
    std::uint64_t macd_fast = 0;
    std::uint64_t macd_slow = 0;
    std::uint64_t macd_signal = 0;

    bool is_ready() const { return last_impulse.has_value(); }
    std::uint64_t warmup_period() const {
        const std::uint64_t m = macd_slow + macd_signal - 1;
        return (ema_period > m ? ema_period : m) + 1;
    }
    void reset() {
        macd.reset();
        previous_ema.reset();
        previous_histogram.reset();
        last_impulse.reset();
        impulse_ema.reset();
    }
};

Result<ElderRayState> elder_ray_state_new(std::uint64_t period);
// ema_period (zero, MAX_PERIOD) before the MACD checks.
Result<ElderImpulseState> elder_impulse_state_new(std::uint64_t ema_period, std::uint64_t macd_fast,
                                                  std::uint64_t macd_slow, std::uint64_t macd_signal);

// (bull power, bear power) = (high - ema, low - ema) of the closes.
std::optional<std::array<double, 2>> elder_ray_update(ElderRayState& s, const Candle& c);
Status elder_ray_batch(ElderRayState& s, std::span<const double> high, std::span<const double> low,
                       std::span<const double> close, Rows<2> out);

std::optional<double> elder_impulse_update(ElderImpulseState& s, double x);
void elder_impulse_batch(ElderImpulseState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx

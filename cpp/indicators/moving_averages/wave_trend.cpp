/*
 * Turns each high/low/close into two WaveTrend lines through a chain of four stages. The typical
 * price (high + low + close) / 3 feeds an EMA (esa). Its absolute distance from esa feeds a second
 * EMA of the same channel period. The channel index diff / (0.015 · deviation) feeds a third EMA
 * over the average period, giving wt1, and an SMA over the signal period turns wt1 into wt2. Each
 * stage is fed only once the one before it yields a value, and a step stops at the first stage
 * with nothing to give.
 */
#include "indicators/moving_averages/wave_trend.hpp"

#include <cmath>

#include "core/batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"
#include "indicators/moving_averages/alligator.hpp"

namespace qx {

namespace {
// Scaled below by 16 and by max(|esa|, 1) to set the deviation floor under which the channel index
// is forced to zero.
constexpr double EPSILON = 2.220446049250313e-16;

// Does no range checks, so callers pass periods that are already valid; both channel-stage EMAs
// share one period.
WaveTrendState build(std::uint64_t channel, std::uint64_t average, std::uint64_t signal) {
    WaveTrendState s;
    s.signal_sma = sma_state_new(signal).value();
    s.esa_ema = EmaState::with_period(channel);
    s.deviation_ema = EmaState::with_period(channel);
    s.tci_ema = EmaState::with_period(average);
    s.channel_period = channel;
    s.average_period = average;
    s.signal_period = signal;
    return s;
}
}  // namespace

Result<WaveTrendState> wave_trend_state_new(std::uint64_t channel_period, std::uint64_t average_period,
                                            std::uint64_t signal_period) {
    // Zero is tested before the upper bound, so (0, huge, 1) reports a zero period.
    if (channel_period == 0 || average_period == 0 || signal_period == 0) return CoreError::period_zero();
    if (channel_period > MAX_PERIOD || average_period > MAX_PERIOD || signal_period > MAX_PERIOD)
        return max_period_error();
    return build(channel_period, average_period, signal_period);
}

Result<WaveTrendState> wave_trend_classic() { return build(10, 21, 4); }

std::optional<std::array<double, 2>> wave_trend_step(WaveTrendState& s, double high, double low, double close) {
    const double ap = ((high + low) + close) / 3.0;
    // Returning here, before any EMA is fed, leaves the state untouched by a non-finite row.
    if (!is_finite(ap)) return std::nullopt;
    const std::optional<double> esa = ema_update(s.esa_ema, ap);
    if (!esa) return std::nullopt;
    const double diff = ap - *esa;
    if (!is_finite(diff)) return std::nullopt;
    const std::optional<double> d = ema_update(s.deviation_ema, std::fabs(diff));
    if (!d) return std::nullopt;
    // With esa = 100 the floor is 100 · 16 · 2.22e-16 ≈ 3.55e-13; a flat series gives d = 0 and so
    // ci = 0 instead of dividing by zero.
    const double threshold = (std::fmax(std::fabs(*esa), 1.0) * 16.0) * EPSILON;
    const double ci = *d <= threshold ? 0.0 : diff / (*d * 0.015);
    // A deviation just above the floor can still make ci overflow, so it is checked again.
    if (!is_finite(ci)) return std::nullopt;
    const std::optional<double> wt1 = ema_update(s.tci_ema, ci);
    if (!wt1) return std::nullopt;
    const std::optional<double> wt2 = sma_update(s.signal_sma, *wt1);
    if (!wt2) return std::nullopt;
    const std::array<double, 2> out{*wt1, *wt2};
    // Set only when both lines exist, which is what is_ready reports.
    s.last_output = out;
    return out;
}

std::optional<std::array<double, 2>> wave_trend_update(WaveTrendState& s, const Candle& c) {
    return wave_trend_step(s, c.high, c.low, c.close);
}

Status wave_trend_batch(WaveTrendState& s, std::span<const double> high, std::span<const double> low,
                        std::span<const double> close, Rows<2> rows) {
    const std::span<double> out2 = rows.data;
    // The row function is wave_trend_step, the same one update uses.
    return hlc_pair_batch(s, high, low, close, out2, inline_step<wave_trend_step>);
}

}  // namespace qx

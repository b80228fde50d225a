// WaveTrend: channel index of the typical price, smoothed into wt1 (EMA) and
// wt2 (SMA of wt1).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "indicators/base/ema.hpp"
#include "indicators/base/sma.hpp"

namespace qx {

// Holds the four chained stages, their periods, and the last (wt1, wt2) pair produced.
struct WaveTrendState {
    std::optional<std::array<double, 2>> last_output;
    EmaState esa_ema;
    EmaState deviation_ema;
    EmaState tci_ema;
    SmaState signal_sma;
    std::uint64_t channel_period = 0;
    std::uint64_t average_period = 0;
    std::uint64_t signal_period = 0;

    bool is_ready() const { return last_output.has_value(); }
    // Each stage starts only after the previous one yields, so the waits add up: the classic (10,
    // 21, 4) gives 20 + 21 + 4 - 3 = 42. Periods of at least 1 keep this from wrapping below zero.
    std::uint64_t warmup_period() const { return 2 * channel_period + average_period + signal_period - 3; }
    std::array<std::uint64_t, 3> periods() const { return {channel_period, average_period, signal_period}; }
    // Clears every stage but keeps the periods, so the state restarts with the same configuration.
    void reset() {
        last_output.reset();
        esa_ema.reset();
        deviation_ema.reset();
        tci_ema.reset();
        signal_sma.reset();
    }
};

// Rejects any zero period first, then any period above MAX_PERIOD.
Result<WaveTrendState> wave_trend_state_new(std::uint64_t channel_period, std::uint64_t average_period,
                                            std::uint64_t signal_period);
// The (10, 21, 4) object, built without the constructor's checks.
Result<WaveTrendState> wave_trend_classic();

// Nothing while any stage is still warming up or when an input or intermediate is not finite.
std::optional<std::array<double, 2>> wave_trend_step(WaveTrendState& s, double high, double low, double close);
std::optional<std::array<double, 2>> wave_trend_update(WaveTrendState& s, const Candle& c);
Status wave_trend_batch(WaveTrendState& s, std::span<const double> high, std::span<const double> low,
                        std::span<const double> close, Rows<2> out);

}  // namespace qx

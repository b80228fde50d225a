// Stop levels over rolling windows of highs and lows:
// - HiLoActivator: the averages of the last `period` highs and lows; the side
//   flips when the close breaks out of the previous candle's averages, and
//   the stop is the previous average of lows while long, of highs while short;
// - DonchianStop: (lowest low, highest high) of the last `period` candles.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "indicators/base/range_window.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct HiLoActivatorState {
    // The averages of highs and of lows of the previous full window, when
    // there is one; plain fields, read back on the next candle.
    bool has_prev = false;
    double prev_high = 0.0;
    double prev_low = 0.0;
    WindowRing<double> highs;
    WindowRing<double> lows;
    std::uint64_t period = 0;  // 1 .. MAX_PERIOD
    double high_sum = 0.0;
    std::uint64_t since_resum = 0;  // re-summed exactly every `period` steps
    double low_sum = 0.0;
    bool is_long = true;
    bool has_output = false;

    bool is_ready() const { return has_output; }
    std::uint64_t warmup_period() const { return period + 1; }
    void reset() {
        has_prev = false;
        highs.clear();
        lows.clear();
        high_sum = 0.0;
        since_resum = 0;
        low_sum = 0.0;
        is_long = true;
        has_output = false;
    }
};

struct DonchianStopState {
    HighLowWindow range;
    std::uint64_t period = 0;  // 1 .. MAX_PERIOD

    bool is_ready() const { return range.full(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() { range.clear(); }
};

// 0 -> PeriodZero, above MAX_PERIOD -> InvalidPeriod; then the windows.
Result<HiLoActivatorState> hilo_activator_state_new(std::uint64_t period);
Result<DonchianStopState> donchian_stop_state_new(std::uint64_t period);

// The first stop comes on candle period + 1, judged against the averages of
// candles 1 .. period; before any break-out the side is long. Both
// comparisons are strict.
std::optional<double> hilo_activator_update(HiLoActivatorState& s, const Candle& c);

// (lowest low, highest high) from candle `period` on.
std::optional<std::array<double, 2>> donchian_stop_update(DonchianStopState& s, const Candle& c);

// The column batch: the rows of update(candle) over the columns.
Status hilo_activator_batch(HiLoActivatorState& s, std::span<const double> high, std::span<const double> low,
                            std::span<const double> close, std::span<double> out);
Status donchian_stop_batch(DonchianStopState& s, std::span<const double> high, std::span<const double> low,
                           Rows<2> out);

}  // namespace qx

// RWI, the random walk index: how far the newest candle's high (low) lies
// from the low (high) of each earlier candle of the window, in units of the
// range a random walk would cover in that many steps; the largest ratio of
// each side.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/candle.hpp"
#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct RwiCandle {
    double high;
    double low;
    double close;
};

struct RwiState {
    std::optional<std::array<double, 2>> last;
    WindowRing<RwiCandle> candles;  // the newest `period` candles
    WindowRing<double> trs;         // the true ranges of the newest period - 1 candles
    std::vector<double> work;       // the true ranges oldest first, rebuilt at every full step
    std::uint64_t period = 0;       // 2 .. MAX_PERIOD

    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        last.reset();
        candles.clear();
        trs.clear();
        work.clear();
    }
};

// 0 -> PeriodZero, above MAX_PERIOD -> InvalidPeriod, 1 -> "RWI requires
// period >= 2"; then the windows.
Result<RwiState> rwi_state_new(std::uint64_t period);

// (high, low) from candle `period` on. Lookback m averages the m - 1 true
// ranges after its comparison candle and scales by sqrt(m); a lookback whose
// scaled range is 0 is skipped, so flat candles give (0, 0).
std::optional<std::array<double, 2>> rwi_update(RwiState& s, const Candle& c);

// The column batch: the rows of update(candle) over the columns.
Status rwi_batch(RwiState& s, std::span<const double> high, std::span<const double> low,
                 std::span<const double> close, Rows<2> out);

}  // namespace qx

// NewPriceLines: runs of consecutive closes above (or below) the close before.
// Once `count` closes in a row have each risen, the run is taken as exhausted
// and the class answers -1.0; once `count` have each fallen, +1.0; otherwise 0.0.
#pragma once
#include <cstdint>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/period.hpp"

namespace qx {

struct NewPriceLinesState {
    std::optional<double> prev_close;
    std::optional<double> last_output;
    std::uint64_t count = 5;
    std::uint64_t up_run = 0;
    std::uint64_t down_run = 0;

    void reset() {
        prev_close.reset();
        last_output.reset();
        up_run = down_run = 0;
    }
    bool is_ready() const { return last_output.has_value(); }
    // The first value comes on the second bar, whatever the count.
    std::uint64_t warmup_period() const { return 2; }
};

inline Result<NewPriceLinesState> new_price_lines_state_new(std::uint64_t count) {
    if (count < 2) return CoreError::invalid_period("new price lines count must be >= 2");
    if (count > MAX_PERIOD) return max_period_error();
    NewPriceLinesState s;
    s.count = count;
    return s;
}

inline std::optional<double> new_price_lines_update(NewPriceLinesState& s, const Candle& c) {
    const double close = c.close;
    if (!s.prev_close) {
        s.prev_close = close;
        return std::nullopt;
    }
    const double prev = *s.prev_close;
    if (close > prev) {
        ++s.up_run;
        s.down_run = 0;
    } else if (close < prev) {
        ++s.down_run;
        s.up_run = 0;
    } else {
        s.up_run = s.down_run = 0;
    }
    s.prev_close = close;
    double signal = 0.0;
    if (s.down_run >= s.count) signal = 1.0;
    if (s.up_run >= s.count) signal = -1.0;
    s.last_output = signal;
    return signal;
}

}  // namespace qx

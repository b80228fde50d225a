// Pretty good oscillator: the distance of the close from its simple average,
// in units of an exponential average of the true range.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/true_range.hpp"
#include "indicators/base/ema.hpp"
#include "indicators/base/sma.hpp"

namespace qx {

struct PgoState {
    std::optional<double> prev_close;
    std::optional<double> value;   // the last output
    EmaState tr_average;           // of the true range, seeded with the mean of the first `period`
    SmaState close_average;
    std::uint64_t period = 0;      // 1 .. MAX_PERIOD

    // Ready with the first stored output: a true-range average of 0 keeps it
    // not ready although both windows are full.
    bool is_ready() const { return value.has_value(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        prev_close.reset();
        value.reset();
        tr_average.reset();
        close_average.reset();
    }
};

// 0 -> PeriodZero, above MAX_PERIOD -> InvalidPeriod; then the close window.
Result<PgoState> pgo_state_new(std::uint64_t period);

// The simple average and the previous close advance on every candle; the
// true-range average skips a true range that overflowed. A true-range average
// that is not positive gives the last output back unchanged.
inline std::optional<double> pgo_update(PgoState& s, const Candle& c) {
    const std::optional<double> m = sma_update(s.close_average, c.close);
    const double tr = true_range(c.high, c.low, s.prev_close);
    s.prev_close = c.close;
    if (!is_finite(tr)) return std::nullopt;
    const std::optional<double> e = ema_update(s.tr_average, tr);
    if (!e || !m) return std::nullopt;
    if (*e <= 0.0) return s.value;
    const double v = (c.close - *m) / *e;
    s.value = v;
    return v;
}

// Columns high, low, close of equal length (the caller checks); each row is
// checked as a candle opening at its close; a bad row ends the call with the
// rows before it applied.
Status pgo_batch(PgoState& s, std::span<const double> high, std::span<const double> low,
                 std::span<const double> close, std::span<double> out);

}  // namespace qx

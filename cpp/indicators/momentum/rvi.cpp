/*
 * Builds the relative vigor index state with its two rings sized, and runs the open, high, low,
 * close columns through the shared candle column loop with rvi_update as the per-row step.
 */
#include "indicators/momentum/rvi.hpp"

#include "core/candle_columns.hpp"
#include "core/period.hpp"

namespace qx {

Result<RviState> rvi_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    RviState s;
    // Four slots, because the 1, 2, 2, 1 weighting in rvi_update reads exactly the last four
    // candles.
    s.bars = WindowRing<VigorPair>(4);
    s.smoothed = WindowRing<VigorPair>(period);
    s.period = period;
    return s;
}

Status rvi_batch(RviState& s, std::span<const double> open, std::span<const double> high,
                 std::span<const double> low, std::span<const double> close, std::span<double> out) {
    const ColumnSpans<Columns::OpenHighLowClose> cols{open, high, low, close};
    return candle_column_batch<Columns::OpenHighLowClose>(s, cols, out, rvi_update);
}

}  // namespace qx

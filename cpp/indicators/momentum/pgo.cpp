/*
 * Constructs the pretty good oscillator state and runs its batch: pgo_state_new checks the period
 * before building either average, and pgo_batch feeds the high, low and close columns row by row
 * through pgo_update.
 */
#include "indicators/momentum/pgo.hpp"

#include <utility>

#include "core/candle_columns.hpp"
#include "core/fast_batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<PgoState> pgo_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    auto sma = sma_state_new(period);
    if (!sma) return sma.error();
    PgoState s;
    s.tr_average = EmaState::with_period(period);
    s.close_average = std::move(sma).value();
    s.period = period;
    return s;
}

Status pgo_batch(PgoState& s, std::span<const double> high, std::span<const double> low,
                 std::span<const double> close, std::span<double> out) {
    const ColumnSpans<Columns::HighLowClose> cols{high, low, close};
    Status st;
    // st is assigned inside the routed callback and returned after it, so the status that
    // candle_column_batch reports reaches the caller.
    run_route([&] { st = candle_column_batch<Columns::HighLowClose>(s, cols, out, inline_step<pgo_update>); });
    return st;
}

}  // namespace qx

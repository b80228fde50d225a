/*
 * Builds the state shared by the Parkinson, Garman-Klass and Rogers-Satchell estimators and runs
 * each estimator's column batch through one helper. Each public batch passes its columns and its
 * per-candle update to range_column_batch, which runs candle_column_batch on l_guard.local inside
 * run_route and returns the resulting status.
 */
#include "indicators/volatility/range_volatility.hpp"

#include <cmath>
#include <utility>

#include "core/candle_columns.hpp"
#include "core/fast_batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<RangeVolState> range_vol_state_new(std::uint64_t period, std::uint64_t trading_periods) {
    // The period is checked before trading_periods, so when both are zero the period's error is
    // returned.
    if (auto e = check_nonzero(period)) return *e;
    if (auto e = check_nonzero(trading_periods)) return *e;
    RangeVolState s;
    s.terms = WindowRing<double>(period);
    s.period = period;
    s.trading_periods = trading_periods;
    // Computed once at construction; for example, trading_periods 4 gives root_periods 2.0.
    s.root_periods = std::sqrt(static_cast<double>(trading_periods));
    return s;
}

namespace {

template <Columns C, auto Step>
Status range_column_batch(RangeVolState& s, const ColumnSpans<C>& cols, std::span<double> out) {
    Status st;
    LocalState<RangeVolState> l_guard(s);
    RangeVolState& l = l_guard.local;
    // The status leaves the lambda through the captured st.
    run_route([&] { st = candle_column_batch<C>(l, cols, out, inline_step<Step>); });
    return st;
}

}  // namespace

Status parkinson_batch(RangeVolState& s, std::span<const double> high, std::span<const double> low,
                       std::span<double> out) {
    return range_column_batch<Columns::HighLow, parkinson_update_candle>(s, {high, low}, out);
}

Status garman_klass_batch(RangeVolState& s, std::span<const double> open, std::span<const double> high,
                          std::span<const double> low, std::span<const double> close, std::span<double> out) {
    // The four columns go in open, high, low, close order, matching Columns::OpenHighLowClose.
    return range_column_batch<Columns::OpenHighLowClose, garman_klass_update_candle>(s, {open, high, low, close},
                                                                                      out);
}

Status rogers_satchell_batch(RangeVolState& s, std::span<const double> open, std::span<const double> high,
                             std::span<const double> low, std::span<const double> close, std::span<double> out) {
    return range_column_batch<Columns::OpenHighLowClose, rogers_satchell_update_candle>(
        s, {open, high, low, close}, out);
}

}  // namespace qx

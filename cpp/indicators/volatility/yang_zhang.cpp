#include "indicators/volatility/yang_zhang.hpp"

#include <utility>

#include "core/candle_columns.hpp"
#include "core/fast_batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<YangZhangState> yang_zhang_state_new(std::uint64_t period, std::uint64_t trading_periods) {
    if (auto e = check_nonzero(period)) return *e;
    if (auto e = check_nonzero(trading_periods)) return *e;
    if (period == 1) return CoreError::invalid_period("Yang-Zhang period must be >= 2");
    if (period > MAX_PERIOD) return max_period_error();
    YangZhangState s;
    s.overnight = SampleVarianceWindow(period);
    s.open_close = SampleVarianceWindow(period);
    s.rs_terms = WindowRing<double>(period);
    s.period = period;
    s.trading_periods = trading_periods;
    const double n = static_cast<double>(period);
    s.k = 0.34 / ((1.0 + n) / (n - 1.0) + 1.34);
    return s;
}

Status yang_zhang_batch(YangZhangState& s, std::span<const double> open, std::span<const double> high,
                        std::span<const double> low, std::span<const double> close, std::span<double> out) {
    const ColumnSpans<Columns::OpenHighLowClose> cols{open, high, low, close};
    Status st;
    LocalState<YangZhangState> l_guard(s);
    YangZhangState& l = l_guard.local;
    run_route([&] {
        st = candle_column_batch<Columns::OpenHighLowClose>(l, cols, out, inline_step<yang_zhang_update_candle>);
    });
    return st;
}

}  // namespace qx

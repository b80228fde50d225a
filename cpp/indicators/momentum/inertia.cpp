#include "indicators/momentum/inertia.hpp"

#include <utility>

#include "core/batch.hpp"
#include "core/candle_columns.hpp"
#include "core/fast_batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<InertiaState> inertia_state_new(std::uint64_t rvi_period, std::uint64_t linreg_period) {
    if (rvi_period == 0 || linreg_period == 0) return CoreError::period_zero();
    auto rvi = rvi_volatility_state_new(rvi_period);
    if (!rvi) return rvi.error();
    if (linreg_period == 1) return CoreError::invalid_period("linear regression needs period >= 2");
    if (linreg_period > MAX_PERIOD) return max_period_error();
    InertiaState s;
    s.rvi = std::move(rvi).value();
    s.window = LinRegWindow::with_period(linreg_period);
    s.rvi_period = rvi_period;
    s.linreg_period = linreg_period;
    return s;
}

namespace detail {

namespace {
[[gnu::always_inline]] inline double inertia_step_value(InertiaState& s, double close) {
    const std::optional<double> r = rvi_volatility_update(s.rvi, close);
    if (!r) return NO_VALUE;
    const std::optional<double> v = linreg_update(s.window, *r);
    return v ? *v : NO_VALUE;
}
}  // namespace

[[gnu::flatten, gnu::target("avx2,fma")]] double inertia_step_hw_fma(InertiaState& s, double close) {
    return inertia_step_value(s, close);
}

[[gnu::flatten]] double inertia_step_base(InertiaState& s, double close) { return inertia_step_value(s, close); }

}  // namespace detail

Status inertia_batch(InertiaState& s, std::span<const double> open, std::span<const double> high,
                     std::span<const double> low, std::span<const double> close, std::span<double> out) {
    const ColumnSpans<Columns::OpenHighLowClose> cols{open, high, low, close};
    Status st;
    // The state in a local for the loop: its fields stay in registers across
    // the stores into the output.
    LocalState<InertiaState> l_guard(s);
    InertiaState& l = l_guard.local;
    run_route([&] { st = candle_column_batch<Columns::OpenHighLowClose>(l, cols, out, inline_step<inertia_step>); });
    return st;
}

}  // namespace qx

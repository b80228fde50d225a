#include "indicators/momentum/inertia.hpp"

#include <utility>

#include "core/batch.hpp"
#include "core/candle_column_route.hpp"
#include "core/candle_columns.hpp"
#include "core/period.hpp"
#include "core/scratch.hpp"
#include "indicators/base/linreg_rows.hpp"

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

// The rows before the first bad candle at once: the index's own batch over
// their closes, then the regression window's batch over the index. The step
// gives the window exactly the index's values (finite, 0 .. 100) and nothing
// on a row without one, as the window's batch does with a NaN; so every row,
// and the state after them, is the step's.
Status inertia_batch(InertiaState& s, std::span<const double> open, std::span<const double> high,
                     std::span<const double> low, std::span<const double> close, std::span<double> out) {
    const std::size_t n = close.size();
    require_same_length(n, out.size());
    if (open.size() != n || high.size() != n || low.size() != n) internal_error("every column must be equally long");
    const ColumnSpans<Columns::OpenHighLowClose> cols{open, high, low, close};
    const std::size_t k = first_bad_row<Columns::OpenHighLowClose>(cols);
    if (k > 0) {
        ScratchBorrow scratch(k);
        const std::span<double> index(scratch.data(), k);
        rvi_volatility_batch(s.rvi, close.first(k), index);
        linreg_rows::regression_batch(s.window, index, out.first(k), linreg_rows::FittedAt{s.window.newest_x});
    }
    if (k < n) return row_error<Columns::OpenHighLowClose>(cols, k);
    return Status::ok();
}

}  // namespace qx

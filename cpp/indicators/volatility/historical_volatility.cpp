#include "indicators/volatility/historical_volatility.hpp"

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<HistoricalVolatilityState> historical_volatility_state_new(std::uint64_t period,
                                                                  std::uint64_t trading_periods) {
    if (auto e = check_nonzero(period)) return *e;
    if (auto e = check_nonzero(trading_periods)) return *e;
    if (period < 2) return CoreError::invalid_period("historical volatility period must be >= 2");
    if (period > MAX_PERIOD) return max_period_error();
    HistoricalVolatilityState s;
    s.returns = SampleVarianceWindow(period);
    s.period = period;
    s.trading_periods = trading_periods;
    s.root_periods = std::sqrt(static_cast<double>(trading_periods));
    return s;
}

namespace {

// A run of returns (return_window_batch): the rows that fill the window by
// the step's own take, then those of the full window with its fields in
// locals (SampleVarianceRows), no call to the log among them.
void historical_volatility_rows(HistoricalVolatilityState& s, double, const double*, const double* r,
                                std::size_t len, double* o) {
    std::size_t k = rows_until_full(len, o, [&] { return s.returns.full(); },
                                    [&](std::size_t j) { return historical_volatility_take(s, r[j]); });
    if (k == len) return;
    SampleVarianceRows w(s.returns);
    const double root_periods = s.root_periods;
    for (; k < len; ++k) {
        w.push_finite(r[k]);
        o[k] = historical_volatility_of(w, root_periods);
    }
    w.settle();
    s.value = o[len - 1];
}

}  // namespace

void historical_volatility_batch(HistoricalVolatilityState& s, std::span<const double> in, std::span<double> out) {
    run_route([&] { return_window_batch(s, in, out, [](auto&&... a) { historical_volatility_rows(a...); }); });
}

}  // namespace qx

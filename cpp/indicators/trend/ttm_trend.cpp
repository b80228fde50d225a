#include "indicators/trend/ttm_trend.hpp"

#include <cmath>

#include "core/batch.hpp"
#include "core/candle_columns.hpp"
#include "core/fast_batch.hpp"

namespace qx {

Result<TtmTrendState> ttm_trend_state_new(std::uint64_t period) {
    Result<SmaState> sma = sma_state_new(period);
    if (!sma.ok()) return sma.error();
    TtmTrendState s;
    s.sma = std::move(sma).value();
    s.period = period;
    return s;
}

namespace {

// Rows from `i` on while the average's window is full, every operation the
// step's: the ring's place, the sum and the run of equal midpoints in
// locals. Stops before the first row that fails a candle check, whose prices
// lie beyond FAST_ABS_LIMIT, whose midpoint the value leaving the window
// exceeds 2^10 times (the guard's test: only such a row can re-sum) or that
// re-sums the average on its rhythm; the row loop takes that row. Prices
// within FAST_ABS_LIMIT keep a finite sum finite and give the midpoint
// (high + low) / 2. Gives that row's index.
std::size_t ttm_full_rows(TtmTrendState& s, const double* high, const double* low, const double* close,
                          std::size_t i, std::size_t n, double* o) {
    SmaState& a = s.sma;
    if (!std::isfinite(a.sum)) return i;
    double* ring = a.ring.data();
    const std::uint64_t p = a.period;
    const double pd = static_cast<double>(p);
    std::uint64_t head = a.head;
    double sum = a.sum;
    std::uint64_t run = s.midpoints.length;
    double last = s.midpoints.last;
    // The rows before the one that re-sums (since_resum < 16 p holds).
    const std::uint64_t left = 16 * p - 1 - a.since_resum;
    const std::size_t stop = n - i < left ? n : i + static_cast<std::size_t>(left);
    const std::size_t from = i;
    for (; i < stop; ++i) {
        const double h = high[i], l = low[i], c = close[i];
        // low <= close <= high with high and low within the limit: every
        // price is finite and within it (a NaN fails a compare).
        if (!((l <= c) & (c <= h) & (h <= FAST_ABS_LIMIT) & (l >= -FAST_ABS_LIMIT))) break;
        const double m = (h + l) * 0.5;
        const double old = ring[head];
        if (std::fabs(old) > DWARF_RATIO * std::fabs(m)) [[unlikely]]
            break;
        ring[head] = m;
        sum = m + (sum - old);
        head = head + 1 == p ? 0 : head + 1;
        run = (run != 0 && m == last) ? run + 1 : 1;
        last = m;
        // A window of equal midpoints averages to that midpoint.
        const double average = run >= p ? m : sum / pd;
        o[i] = c > average ? 1.0 : -1.0;
    }
    a.head = head;
    a.sum = sum;
    a.since_resum += i - from;
    s.midpoints.length = run;
    s.midpoints.last = last;
    return i;
}

}  // namespace

Status ttm_trend_batch(TtmTrendState& s, std::span<const double> high, std::span<const double> low,
                       std::span<const double> close, std::span<double> out) {
    const std::size_t n = high.size();
    if (low.size() != n || close.size() != n) internal_error("every column must be equally long");
    require_same_length(n, out.size());
    Status st = Status::ok();
    LocalState<TtmTrendState> local_guard(s);
    TtmTrendState& l = local_guard.local;
    run_route([&] {
        std::size_t i = 0;
        while (i < n) {
            if (l.sma.is_ready()) {
                i = ttm_full_rows(l, high.data(), low.data(), close.data(), i, n, out.data());
                if (i == n) break;
            }
            // Warm-up rows, a failing row and the rows the loop leaves: the
            // row loop, one row at a time.
            const ColumnSpans<Columns::HighLowClose> row{high.subspan(i, 1), low.subspan(i, 1), close.subspan(i, 1)};
            st = candle_column_batch<Columns::HighLowClose>(l, row, out.subspan(i, 1), inline_step<ttm_trend_update>);
            if (st.failed()) return;
            ++i;
        }
    });
    return st;
}

}  // namespace qx

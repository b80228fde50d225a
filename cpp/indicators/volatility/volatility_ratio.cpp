#include "indicators/volatility/volatility_ratio.hpp"

#include "core/candle_columns.hpp"
#include "core/period.hpp"
#include "core/simd.hpp"

namespace qx {

Result<VolatilityRatioState> volatility_ratio_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    VolatilityRatioState s;
    s.period = period;
    s.alpha = 2.0 / (static_cast<double>(period) + 1.0);
    return s;
}

namespace {

// The rows the step runs before the seeded loop takes over: up to and
// including the seed row, or the first row once seeded (it measures against
// the stored close).
std::size_t head_rows(const VolatilityRatioState& s, std::size_t n) {
    if (s.tr_ema) return n < 1 ? n : 1;
    const std::uint64_t left = (s.prev_close ? 0 : 1) + (s.period - s.seed_count);
    return left < n ? static_cast<std::size_t>(left) : n;
}

}  // namespace

Status volatility_ratio_column_batch(VolatilityRatioState& s, std::span<const double> high,
                                     std::span<const double> low, std::span<const double> close,
                                     std::span<double> out) {
    const std::size_t n = high.size();
    if (low.size() != n || close.size() != n || out.size() != n)
        internal_error("high, low, close and the output must be equal length");
    const ColumnSpans<Columns::HighLowClose> cols{high, low, close};
    // With AVX2, the rows after the seed go through one loop that checks them,
    // carries the average and divides four rows at a time; the head rows,
    // checked first, run through the step. A failing row anywhere puts the
    // state back and leaves the call to the row loop, which names the first
    // failing candle.
    const std::size_t k = head_rows(s, n);
    if (simd_level() != SimdLevel::Scalar && k < n &&
        validate_hlc_columns(high.first(k), low.first(k), close.first(k))) {
        const VolatilityRatioState before = s;
        const double* h = high.data();
        const double* l = low.data();
        const double* c = close.data();
        double* o = out.data();
        for (std::size_t i = 0; i < k; ++i) {
            const auto v = volatility_ratio_update(s, Candle{c[i], h[i], l[i], c[i], 0.0, 0});
            o[i] = v ? *v : NO_VALUE;
        }
        double ema = *s.tr_ema;
        if (detail::volatility_ratio_tail_checked_avx2(h, l, c, k, n, 1.0 - s.alpha, s.alpha, ema, o)) {
            s.tr_ema = ema;
            s.prev_close = c[n - 1];
            s.last_value = o[n - 1];
            return Status::ok();
        }
        s = before;
    }
    return candle_column_batch<Columns::HighLowClose>(
        s, cols, out, [](VolatilityRatioState& t, const Candle& c) { return volatility_ratio_update(t, c); });
}

}  // namespace qx

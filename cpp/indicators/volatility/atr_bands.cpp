#include "indicators/volatility/atr_bands.hpp"

#include "core/candle_columns.hpp"
#include "core/simd.hpp"

namespace qx {

Result<AtrBandsState> atr_bands_state_new(std::uint64_t period, double multiplier) {
    if (auto e = check_multiplier(multiplier)) return *e;
    Result<AtrState> atr = atr_state_new(period);
    if (!atr) return atr.error();
    return AtrBandsState{std::move(atr).value(), multiplier};
}

Status atr_bands_column_batch(AtrBandsState& s, std::span<const double> high, std::span<const double> low,
                              std::span<const double> close, Rows<3> out) {
    const std::size_t n = high.size();
    if (low.size() != n || close.size() != n) internal_error("every column must be equally long");
    if (out.data.size() != 3 * n) internal_error("batch output length must equal input length");
    const ColumnSpans<Columns::HighLowClose> cols{high, low, close};
    // With the hardware fma, the rows after the seed go through one loop that
    // checks them and carries the average; the head rows, checked first, run
    // through the step. A failing row anywhere puts the state back and leaves
    // the call to the row loop, which names the first failing candle.
    const std::size_t k = detail::atr_head_rows(s.atr, n);
    if (simd_level() != SimdLevel::Scalar && k < n &&
        validate_hlc_columns(high.first(k), low.first(k), close.first(k))) {
        const AtrBandsState before = s;
        double* o = out.data.data();
        const double* h = high.data();
        const double* l = low.data();
        const double* c = close.data();
        for (std::size_t i = 0; i < k; ++i) {
            const auto v = atr_bands_update(s, Candle{c[i], h[i], l[i], c[i], 0.0, 0});
            for (std::size_t j = 0; j < 3; ++j) o[3 * i + j] = v ? (*v)[j] : NO_VALUE;
        }
        double atr = s.atr.atr;
        // A non-finite end means the average overflowed on the way: the row
        // loop runs the step, which keeps such candles out.
        if (detail::atr_bands_tail_checked_fma(h, l, c, k, n, s.atr.period_minus_one, s.atr.inv_period,
                                               s.multiplier, atr, o) &&
            std::isfinite(atr)) {
            s.atr.atr = atr;
            s.atr.prev_close = c[n - 1];
            return Status::ok();
        }
        s = before;
    }
    return candle_column_batch<Columns::HighLowClose>(s, cols, out,
                                                     [](AtrBandsState& t, const Candle& c) { return atr_bands_update(t, c); });
}

}  // namespace qx

#include "indicators/momentum/balance_of_power.hpp"

#include <emmintrin.h>

#include "core/batch.hpp"
#include "core/candle_columns.hpp"
#include "core/fast_batch.hpp"
#include "core/simd.hpp"

namespace qx {

Result<BalanceOfPowerState> balance_of_power_state_new() { return BalanceOfPowerState{}; }

namespace {

// Rows [b, e) of valid candles: (close - open) / (high - low), 0.0 where the
// range is 0 (the quotient there is replaced, never used).
void bop_rows(const double* o, const double* h, const double* l, const double* c, std::size_t b, std::size_t e,
              double* out) {
    std::size_t i = b;
    const __m128d zero = _mm_setzero_pd();
    for (; i + 2 <= e; i += 2) {
        const __m128d r = _mm_sub_pd(_mm_loadu_pd(h + i), _mm_loadu_pd(l + i));
        const __m128d q = _mm_div_pd(_mm_sub_pd(_mm_loadu_pd(c + i), _mm_loadu_pd(o + i)), r);
        _mm_storeu_pd(out + i, _mm_andnot_pd(_mm_cmpeq_pd(r, zero), q));
    }
    for (; i < e; ++i) {
        const double r = h[i] - l[i];
        out[i] = r == 0.0 ? 0.0 : (c[i] - o[i]) / r;
    }
}

}  // namespace

Status balance_of_power_batch(BalanceOfPowerState& s, std::span<const double> open, std::span<const double> high,
                              std::span<const double> low, std::span<const double> close, std::span<double> out) {
    const std::size_t n = open.size();
    if (high.size() != n || low.size() != n || close.size() != n) internal_error("every column must be equally long");
    require_same_length(n, out.size());
    // A block passes when every row has finite high and low with low <= open,
    // close <= high: exactly the rows the candle checks accept.
    std::size_t i = 0;
    while (i < n) {
        const std::size_t e = n - i > FINITE_BLOCK ? i + FINITE_BLOCK : n;
        const auto h = high.subspan(i, e - i), l = low.subspan(i, e - i);
        if (!validate_hlc_columns(h, l, close.subspan(i, e - i)) || !validate_hlc_columns(h, l, open.subspan(i, e - i)))
            break;
        bop_rows(open.data(), high.data(), low.data(), close.data(), i, e, out.data());
        s.seen = true;
        i = e;
    }
    if (i == n) return Status::ok();
    const ColumnSpans<Columns::OpenHighLowClose> rest{open.subspan(i), high.subspan(i), low.subspan(i),
                                                      close.subspan(i)};
    return candle_column_batch<Columns::OpenHighLowClose>(
        s, rest, out.subspan(i),
        [](BalanceOfPowerState& st, const Candle& c) { return balance_of_power_update(st, c); });
}

}  // namespace qx

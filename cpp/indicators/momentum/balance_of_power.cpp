#include "indicators/momentum/balance_of_power.hpp"

#include <emmintrin.h>

#include "core/batch.hpp"
#include "core/candle_columns.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/simd.hpp"

namespace qx {

Result<BalanceOfPowerState> balance_of_power_state_new() { return BalanceOfPowerState{}; }

namespace {

// Rows [b, e): (close - open) / (high - low), 0.0 where the range is 0 (the
// quotient there is replaced, never used), two rows at a time, with the
// candle checks of the same rows folded in as they are read. True when every
// row passes: finite high and low with low <= open, close <= high, exactly
// the rows the candle checks accept. The outputs of a failing block are
// written over by the row loop.
bool bop_rows(const double* o, const double* h, const double* l, const double* c, std::size_t b, std::size_t e,
              double* out) {
    std::size_t i = b;
    const __m128d zero = _mm_setzero_pd();
    const __m128d bound = _mm_set1_pd(1.7976931348623157e308);
    const __m128d abs_mask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    __m128d ok = _mm_castsi128_pd(_mm_set1_epi64x(-1));
    for (; i + 2 <= e; i += 2) {
        const __m128d vo = _mm_loadu_pd(o + i), vh = _mm_loadu_pd(h + i), vl = _mm_loadu_pd(l + i),
                      vc = _mm_loadu_pd(c + i);
        __m128d good = _mm_and_pd(_mm_cmple_pd(_mm_and_pd(vh, abs_mask), bound),
                                  _mm_cmple_pd(_mm_and_pd(vl, abs_mask), bound));
        good = _mm_and_pd(good, _mm_and_pd(_mm_cmple_pd(vl, vo), _mm_cmple_pd(vo, vh)));
        good = _mm_and_pd(good, _mm_and_pd(_mm_cmple_pd(vl, vc), _mm_cmple_pd(vc, vh)));
        ok = _mm_and_pd(ok, good);
        const __m128d r = _mm_sub_pd(vh, vl);
        const __m128d q = _mm_div_pd(_mm_sub_pd(vc, vo), r);
        _mm_storeu_pd(out + i, _mm_andnot_pd(_mm_cmpeq_pd(r, zero), q));
    }
    bool all = _mm_movemask_pd(ok) == 3;
    for (; i < e; ++i) {
        all &= is_finite(h[i]) && is_finite(l[i]) && l[i] <= o[i] && o[i] <= h[i] && l[i] <= c[i] && c[i] <= h[i];
        const double r = h[i] - l[i];
        out[i] = r == 0.0 ? 0.0 : (c[i] - o[i]) / r;
    }
    return all;
}

}  // namespace

Status balance_of_power_batch(BalanceOfPowerState& s, std::span<const double> open, std::span<const double> high,
                              std::span<const double> low, std::span<const double> close, std::span<double> out) {
    const std::size_t n = open.size();
    if (high.size() != n || low.size() != n || close.size() != n) internal_error("every column must be equally long");
    require_same_length(n, out.size());
    const double *o = open.data(), *h = high.data(), *l = low.data(), *c = close.data();
    double* y = out.data();
    std::size_t i = 0;
    run_route([&] {
        while (i < n) {
            const std::size_t e = n - i > FINITE_BLOCK ? i + FINITE_BLOCK : n;
            if (!bop_rows(o, h, l, c, i, e, y)) break;
            s.seen = true;
            i = e;
        }
    });
    if (i == n) return Status::ok();
    const ColumnSpans<Columns::OpenHighLowClose> rest{open.subspan(i), high.subspan(i), low.subspan(i),
                                                      close.subspan(i)};
    return candle_column_batch<Columns::OpenHighLowClose>(
        s, rest, out.subspan(i),
        [](BalanceOfPowerState& st, const Candle& c) { return balance_of_power_update(st, c); });
}

}  // namespace qx

#include "indicators/momentum/qstick.hpp"

#include <emmintrin.h>

#include <utility>

#include "core/batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

Result<QstickState> qstick_state_new(std::uint64_t period) {
    auto sma = sma_state_new(period);
    if (!sma) return sma.error();
    QstickState s;
    s.average = std::move(sma).value();
    s.period = period;
    return s;
}

namespace {

// The candle bodies close - open as the average's source, formed where the
// average reads them (the same doubles the step forms). A non-finite price
// gives a non-finite body, so the average's finiteness check over the bodies
// also stops at the first row with a non-finite price.
struct QstickBodies {
    const double* o;
    const double* c;
    double at(std::size_t j) const { return c[j] - o[j]; }
    __m128d pair(std::size_t j) const { return _mm_sub_pd(_mm_loadu_pd(c + j), _mm_loadu_pd(o + j)); }
    __m128d one(std::size_t j) const { return _mm_sub_sd(_mm_load_sd(c + j), _mm_load_sd(o + j)); }
    bool all_finite(std::size_t i, std::size_t len) const {
        const __m128d bound = _mm_set1_pd(1.7976931348623157e308);
        const __m128d abs_mask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
        __m128d ok = _mm_castsi128_pd(_mm_set1_epi64x(-1));
        std::size_t k = i;
        const std::size_t e = i + len;
        // NaN fails the magnitude test too.
        for (; k + 2 <= e; k += 2)
            ok = _mm_and_pd(ok, _mm_cmple_pd(_mm_and_pd(pair(k), abs_mask), bound));
        bool all = _mm_movemask_pd(ok) == 3;
        if (k < e) all = all && is_finite(at(k));
        return all;
    }
};

}  // namespace

Status qstick_batch(QstickState& s, std::span<const double> open, std::span<const double> close,
                    std::span<double> out) {
    const std::size_t n = open.size();
    if (close.size() != n) internal_error("every column must be equally long");
    require_same_length(n, out.size());
    const double* o = open.data();
    const double* c = close.data();
    double* r = out.data();
    std::size_t i = 0;
    // From a fresh state the rows up to the first block with a non-finite
    // body go through the average's exact route; the rest, row by row.
    if (n != 0 && s.average.is_fresh()) i = detail::sma_fresh_rows(s.average, QstickBodies{o, c}, n, r);
    for (; i < n; ++i) {
        if (!is_finite(o[i]) || !is_finite(c[i])) return CoreError::invalid_candle(candle_msg::PRICES_FINITE);
        const auto v = sma_update(s.average, c[i] - o[i]);
        r[i] = v ? *v : NO_VALUE;
    }
    return Status::ok();
}

}  // namespace qx

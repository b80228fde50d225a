#include "indicators/momentum/qstick.hpp"

#include <emmintrin.h>

#include <utility>

#include "core/batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"
#include "core/scratch.hpp"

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

// close - open of the rows before the first with a non-finite price, two rows
// at a time; gives that row (n when every row is finite).
std::size_t qstick_bodies(const double* o, const double* c, std::size_t n, double* b) {
    const __m128d bound = _mm_set1_pd(1.7976931348623157e308);
    const __m128d abs_mask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128d ov = _mm_loadu_pd(o + i), cv = _mm_loadu_pd(c + i);
        // NaN fails the magnitude test too.
        const __m128d ok = _mm_and_pd(_mm_cmple_pd(_mm_and_pd(ov, abs_mask), bound),
                                      _mm_cmple_pd(_mm_and_pd(cv, abs_mask), bound));
        if (_mm_movemask_pd(ok) != 3) break;
        _mm_storeu_pd(b + i, _mm_sub_pd(cv, ov));
    }
    for (; i < n; ++i) {
        if (!is_finite(o[i]) || !is_finite(c[i])) break;
        b[i] = c[i] - o[i];
    }
    return i;
}

}  // namespace

Status qstick_batch(QstickState& s, std::span<const double> open, std::span<const double> close,
                    std::span<double> out) {
    const std::size_t n = open.size();
    if (close.size() != n) internal_error("every column must be equally long");
    require_same_length(n, out.size());
    // The bodies of the rows before the first non-finite price go through one
    // exact average batch (the rows the step would have applied); that row then fails.
    if (n == 0) return Status::ok();
    ScratchBorrow body(n);
    const std::size_t good = qstick_bodies(open.data(), close.data(), n, body.data());
    const double* b = body.data();
    sma_batch(s.average, std::span<const double>(b, good), out.first(good));
    if (good < n) return CoreError::invalid_candle(candle_msg::PRICES_FINITE);
    return Status::ok();
}

}  // namespace qx

#include "indicators/momentum/qstick.hpp"

#include <emmintrin.h>

#include <utility>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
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
// gives a non-finite body, so the average's scan of the bodies also stops at
// the first block with a non-finite price.
struct QstickBodies {
    static constexpr bool SUMS_FROM_QUADS = true;
    const double* o;
    const double* c;
    double at(std::size_t j) const { return c[j] - o[j]; }
    void quad(std::size_t j, SmaQuad& q) const {
        SmaQuad cq, oq;
        __builtin_memcpy(&cq, c + j, sizeof cq);
        __builtin_memcpy(&oq, o + j, sizeof oq);
        q = cq - oq;
    }
    bool flag_rows(std::size_t from, std::size_t to, std::size_t p, SmaFlags& f) const {
        return sma_flag_rows(c, o, from, to, p, f);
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
    if (n != 0 && s.average.is_fresh())
        run_route([&] { i = detail::sma_fresh_rows(s.average, QstickBodies{o, c}, n, r); });
    for (; i < n; ++i) {
        if (!is_finite(o[i]) || !is_finite(c[i])) return CoreError::invalid_candle(candle_msg::PRICES_FINITE);
        const auto v = sma_update(s.average, c[i] - o[i]);
        r[i] = v ? *v : NO_VALUE;
    }
    return Status::ok();
}

}  // namespace qx

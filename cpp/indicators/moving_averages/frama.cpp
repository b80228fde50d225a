#include "indicators/moving_averages/frama.hpp"

#include <cmath>
#include <limits>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

Result<FramaState> frama_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    if (period == 1) return CoreError::invalid_period("FRAMA period must be at least 2");
    if (period % 2 != 0) return CoreError::invalid_period("FRAMA period must be even");
    FramaState s;
    s.period = period;
    s.half = period / 2;
    s.window = WindowRing<double>(period);
    return s;
}

std::optional<double> frama_update(FramaState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.window.push(x);
    if (!s.window.full()) return std::nullopt;
    constexpr double inf = std::numeric_limits<double>::infinity();
    double hi = -inf, lo = inf, hi1 = -inf, lo1 = inf, hi2 = -inf, lo2 = inf;
    std::size_t i = 0;
    const std::size_t half = static_cast<std::size_t>(s.half);
    s.window.for_each([&](double v) {
        if (v > hi) hi = v;
        if (v < lo) lo = v;
        if (i < half) {
            if (v > hi1) hi1 = v;
            if (v < lo1) lo1 = v;
        } else {
            if (v > hi2) hi2 = v;
            if (v < lo2) lo2 = v;
        }
        ++i;
    });
    const double n3 = (hi - lo) / static_cast<double>(s.period);
    const double n1 = (hi1 - lo1) / static_cast<double>(s.half);
    const double n2 = (hi2 - lo2) / static_cast<double>(s.half);
    double alpha = 0.01;
    // A flat window or a flat half has no dimension: the slowest factor.
    if (n3 > 0.0 && n1 > 0.0 && n2 > 0.0) {
        const double d = (std::log(n1 + n2) - std::log(n3)) / 0.6931471805599453;
        double f = std::exp((d - 1.0) * -4.6);
        if (f < 0.01) f = 0.01;
        if (f > 1.0) f = 1.0;
        alpha = f;
    }
    const double p = s.value ? *s.value : x;
    const double out = (1.0 - alpha) * p + x * alpha;
    s.value = out;
    return out;
}

void frama_batch(FramaState& s, std::span<const double> in, std::span<double> out) {
    run_flat([&] { local_batch(s, in, out, inline_step<frama_update>); });
}

}  // namespace qx

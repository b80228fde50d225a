#include "indicators/moving_averages/t3_gd.hpp"

#include "core/batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

namespace {
bool volume_factor_ok(double v) { return is_finite(v) && v >= 0.0 && v <= 1.0; }
}  // namespace

Result<T3State> t3_state_new(std::uint64_t period, double v) {
    if (auto e = check_period(period)) return *e;
    if (!volume_factor_ok(v)) return CoreError::invalid_period("T3 volume factor must be a finite value in [0.0, 1.0]");
    T3State s;
    s.period = period;
    s.v = v;
    for (auto& st : s.stages) st = EmaState::with_period(period);
    const double v2 = v * v;
    const double v3 = v * v2;
    s.c1 = -v3;
    s.c2 = 3.0 * v3 + 3.0 * v2;
    s.c3 = ((-6.0) * v2 - 3.0 * v) - 3.0 * v3;
    s.c4 = ((1.0 + 3.0 * v) + v3) + 3.0 * v2;
    return s;
}

std::optional<double> t3_update(T3State& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    std::array<double, 6> e{};
    std::optional<double> r = x;
    // The last stage's value is used as it is, finite or not.
    for (std::size_t k = 0; k < 6; ++k) {
        r = ema_chain(s.stages[k], r);
        if (!r) return std::nullopt;
        e[k] = *r;
    }
    const double out = ((s.c1 * e[5] + s.c2 * e[4]) + s.c3 * e[3]) + s.c4 * e[2];
    s.value = out;
    return out;
}

void t3_batch(T3State& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, t3_update);
}

Result<GdState> gd_state_new(std::uint64_t period, double v) {
    if (auto e = check_period(period)) return *e;
    if (!volume_factor_ok(v)) return CoreError::invalid_period("GD volume factor must be a finite value in [0.0, 1.0]");
    GdState s;
    s.period = period;
    s.v = v;
    s.ema1 = EmaState::with_period(period);
    s.ema2 = EmaState::with_period(period);
    return s;
}

std::optional<double> gd_update(GdState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    const auto e1 = ema_update(s.ema1, x);
    const auto e2 = ema_chain(s.ema2, e1);
    if (!e2) return std::nullopt;
    return *e1 * (1.0 + s.v) - *e2 * s.v;
}

void gd_batch(GdState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, gd_update);
}

}  // namespace qx

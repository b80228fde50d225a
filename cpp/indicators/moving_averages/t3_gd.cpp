#include "indicators/moving_averages/t3_gd.hpp"

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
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

// Once every stage is seeded, blocks of finite input run the six fused
// recurrences alone (see warm_then_steady); a stage that overflows shows in
// the rows (every weight multiplies an infinity into a NaN or an infinity) and
// sends its block back through the step.
void t3_batch(T3State& s, std::span<const double> in, std::span<double> out) {
    run_route([&] {
        warm_then_steady<1>(
            s, in, out, inline_step<t3_update>, [](const T3State& st) { return st.stages[5].seeded; },
            [](T3State& st, const double* x, double* o, std::size_t b, std::size_t e) {
                // Every stage has the same period, so the same factors.
                const double a = st.stages[0].alpha, m = st.stages[0].one_minus_alpha;
                const double c1 = st.c1, c2 = st.c2, c3 = st.c3, c4 = st.c4;
                double e1 = st.stages[0].value, e2 = st.stages[1].value, e3 = st.stages[2].value;
                double e4 = st.stages[3].value, e5 = st.stages[4].value, e6 = st.stages[5].value;
                double out = 0.0;
                for (std::size_t i = b; i < e; ++i) {
                    e1 = std::fma(a, x[i], e1 * m);
                    e2 = std::fma(a, e1, e2 * m);
                    e3 = std::fma(a, e2, e3 * m);
                    e4 = std::fma(a, e3, e4 * m);
                    e5 = std::fma(a, e4, e5 * m);
                    e6 = std::fma(a, e5, e6 * m);
                    out = ((c1 * e6 + c2 * e5) + c3 * e4) + c4 * e3;
                    o[i] = out;
                }
                st.stages[0].value = e1;
                st.stages[1].value = e2;
                st.stages[2].value = e3;
                st.stages[3].value = e4;
                st.stages[4].value = e5;
                st.stages[5].value = e6;
                if (e > b) st.value = out;
            });
    });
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
    run_route([&] {
        warm_then_steady<1>(
            s, in, out, inline_step<gd_update>, [](const GdState& st) { return st.ema2.seeded; },
            [](GdState& st, const double* x, double* o, std::size_t b, std::size_t e) {
                const double a1 = st.ema1.alpha, m1 = st.ema1.one_minus_alpha;
                const double a2 = st.ema2.alpha, m2 = st.ema2.one_minus_alpha;
                const double v = st.v;
                double e1 = st.ema1.value, e2 = st.ema2.value;
                for (std::size_t i = b; i < e; ++i) {
                    e1 = std::fma(a1, x[i], e1 * m1);
                    e2 = std::fma(a2, e1, e2 * m2);
                    o[i] = e1 * (1.0 + v) - e2 * v;
                }
                st.ema1.value = e1;
                st.ema2.value = e2;
            });
    });
}

}  // namespace qx

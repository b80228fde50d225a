/*
 * Runs the MESA adaptive average one finite price at a time through a chain of fixed-length
 * histories (prices, smoothed prices, detrender, quadrature and in-phase), each stage returning
 * nothing until its history is full. Once all are full, smoothed in-phase and quadrature
 * components give a period and a phase, and the phase change sets the factor of both averages.
 * FAMA wraps the same engine and keeps only its second value.
 */
#include "indicators/moving_averages/mama.hpp"

#include <cmath>
#include <utility>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"

namespace qx {

namespace {

// The double machine epsilon: components at or below it in magnitude count as zero in the period
// and phase steps.
constexpr double EPS = 2.220446049250313e-16;

}  // namespace

void MamaState::reset() {
    last.reset();
    prices.clear();
    smooth.clear();
    detrender.clear();
    q1.clear();
    i1.clear();
    // The limits stay as constructed; every other field returns to its start.
    i2 = q2 = re = im = period = phase = mama = fama = 0.0;
    count = 0;
}

Result<MamaState> mama_state_new(double fast_limit, double slow_limit) {
    const bool ok = is_finite(fast_limit) && is_finite(slow_limit) && slow_limit > 0.0 &&
                    slow_limit <= fast_limit && fast_limit <= 1.0;
    if (!ok) return CoreError::invalid_period("fast_limit, slow_limit must satisfy 0 < slow_limit <= fast_limit <= 1");
    MamaState s;
    s.fast_limit = fast_limit;
    s.slow_limit = slow_limit;
    return s;
}

std::optional<std::array<double, 2>> mama_update(MamaState& s, double x) {
    // A non-finite price is skipped before the count, so it neither fills a history nor advances
    // the warmup.
    if (!is_finite(x)) return std::nullopt;
    s.count += 1;
    s.prices.push(x);
    if (!s.prices.full()) return std::nullopt;

    const double p1 = s.prices[1], p2 = s.prices[2], p3 = s.prices[3];
    // A weighted mean with weights 4, 3, 2, 1, summing to 10, heaviest on x.
    const double sm = (((p2 + p2) + (3.0 * p1 + 4.0 * x)) + p3) / 10.0;
    s.smooth.push(sm);
    if (!s.smooth.full()) {
        // Until the smoother has a full history both lines start from it.
        s.mama = sm;
        s.fama = sm;
        return std::nullopt;
    }

    // With the period clamped to 6..50, m ranges from 0.99 to 4.29; the start period 0 gives 0.99.
    const double m = 0.075 * std::fmin(std::fmax(s.period, 6.0), 50.0) + 0.54;
    const double det = hilbert_detrend_taps(s.smooth) * m;
    s.detrender.push(det);
    if (!s.detrender.full()) return std::nullopt;

    const double q1 = hilbert_taps(s.detrender) * m;
    const double i1 = s.detrender[3];
    s.q1.push(q1);
    s.i1.push(i1);
    if (!s.q1.full() || !s.i1.full()) return std::nullopt;

    const double ji = hilbert_taps(s.i1) * m;
    const double jq = hilbert_taps(s.q1) * m;

    const double i2p = s.i2, q2p = s.q2;
    const double i2 = 0.8 * i2p + 0.2 * (i1 - jq);
    const double q2 = 0.8 * q2p + 0.2 * (q1 + ji);
    s.re = 0.8 * s.re + 0.2 * (i2 * i2p + q2 * q2p);
    s.im = 0.8 * s.im + 0.2 * (i2 * q2p - q2 * i2p);
    s.i2 = i2;
    s.q2 = q2;

    const double pp = s.period;
    double r = (std::fabs(s.re) > EPS && std::fabs(s.im) > EPS) ? 6.283185307179586 / std::atan2(s.im, s.re) : pp;
    // fmin/fmax: a NaN bound is ignored rather than propagated.
    r = std::fmin(r, 1.5 * pp);
    r = std::fmax(r, 0.67 * pp);
    // From the start period 0, fmin gives at most 0, fmax brings it to 0 and then to 6, so the
    // first period is 0.2 * 6 = 1.2.
    r = std::fmax(r, 6.0);
    r = std::fmin(r, 50.0);
    s.period = 0.8 * pp + 0.2 * r;

    const double phase_prev = s.phase;
    const double phase = std::fabs(i1) > EPS ? std::atan(q1 / i1) * 57.29577951308232 : phase_prev;
    s.phase = phase;
    const double delta = phase_prev - phase;

    // A phase change below 1, negative included, gives fast_limit; fast 0.5, slow 0.05 and delta 5
    // give 0.1.
    const double alpha = std::fmax(s.slow_limit, s.fast_limit / std::fmax(1.0, delta));
    s.mama = (1.0 - alpha) * s.mama + x * alpha;
    s.fama = (1.0 - 0.5 * alpha) * s.fama + (0.5 * alpha) * s.mama;

    // Both averages keep moving during warmup but are emitted only from the 33rd finite price on.
    if (s.count < MAMA_WARMUP) return std::nullopt;
    const std::array<double, 2> pair{s.mama, s.fama};
    s.last = pair;
    return pair;
}

void mama_batch(MamaState& s, std::span<const double> in, Rows<2> out) {
    default_batch_rows<2>(s, in, out.data, mama_update);
}

Result<FamaState> fama_state_new(double fast_limit, double slow_limit) {
    auto e = mama_state_new(fast_limit, slow_limit);
    if (!e) return e.error();
    FamaState s;
    s.engine = std::move(e).value();
    return s;
}

std::optional<double> fama_update(FamaState& s, double x) {
    const auto r = mama_update(s.engine, x);
    if (!r) return std::nullopt;
    s.value = (*r)[1];
    return s.value;
}

void fama_batch(FamaState& s, std::span<const double> in, std::span<double> out) {
    run_flat([&] { local_batch(s, in, out, inline_step<fama_update>); });
}

}  // namespace qx

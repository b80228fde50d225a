/*
 * Runs the homodyne cycle estimator one price at a time. Each price passes through a four-bar
 * weighted smoother, a Hilbert detrender and Hilbert taps that give in-phase and quadrature parts.
 * The angle between each smoothed phasor and the one before it becomes the period. The windows in
 * HomodyneState fill in order (price, smooth, detrender, then q1 and i1), and a step reports
 * Complete only once all are full. The HT_PHASOR, dominant-cycle and adaptive-cycle wrappers
 * reject non-finite inputs before calling homodyne_update, then read i1 and q1 or smooth_period.
 */
#include "indicators/cycles/homodyne.hpp"

#include <cmath>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"

namespace qx {

namespace {

// When re or im is no larger than this in magnitude, the angle is not measured and the previous
// period stands.
constexpr double EPS = 2.220446049250313e-16;  // 2^-52
constexpr double TWO_PI = 6.283185307179586;

// A NaN on either side gives the other side.
double min_ignoring_nan(double a, double b) {
    // a != a holds only for NaN.
    if (a != a) return b;
    if (b != b) return a;
    return b < a ? b : a;
}
double max_ignoring_nan(double a, double b) {
    if (a != a) return b;
    if (b != b) return a;
    return b > a ? b : a;
}

}  // namespace

void HomodyneState::reset() {
    price.clear();
    smooth.clear();
    detrender.clear();
    q1.clear();
    i1.clear();
    i2 = q2 = re = im = period = smooth_period = 0.0;
}

HomodyneStep homodyne_update(HomodyneState& s, double x) {
    HomodyneStep r;
    s.price.push(x);
    // Until the price window is full, r keeps its default stage None.
    if (!s.price.full()) return r;
    // Weights 4, 3, 2, 1 over the window, divided by their sum of 10, so a flat series passes
    // unchanged: four prices of 10 give (40 + 30 + 20 + 10) / 10 = 10.
    const double sm = (((4.0 * s.price[0] + 3.0 * s.price[1]) + 2.0 * s.price[2]) + s.price[3]) / 10.0;
    r.stage = HomodyneStep::Partial;
    r.smoothed = sm;
    s.smooth.push(sm);
    if (!s.smooth.full()) return r;

    // The gain follows the previous period held in [6, 50] (a NaN period gives 6).
    double c = s.period > 6.0 ? s.period : 6.0;
    c = c < 50.0 ? c : 50.0;
    // Worked numbers: a period of 0 clamps to 6 and gives g = 0.99; a period of 50 gives g = 4.29.
    const double g = 0.075 * c + 0.54;

    s.detrender.push(hilbert_detrend_taps(s.smooth) * g);
    if (!s.detrender.full()) return r;

    const double q1 = hilbert_taps(s.detrender) * g;
    const double i1 = s.detrender[3];
    s.q1.push(q1);
    s.i1.push(i1);
    if (!s.q1.full() || !s.i1.full()) return r;

    // Advance the phase by 90 degrees.
    const double ji = g * hilbert_taps(s.i1);
    const double jq = g * hilbert_taps(s.q1);

    // The old i2 and q2 are kept because re and im multiply the new phasor by the previous one.
    const double i2p = s.i2, q2p = s.q2;
    const double i2 = 0.8 * i2p + 0.2 * (i1 - jq);
    const double q2 = 0.8 * q2p + 0.2 * (q1 + ji);
    s.i2 = i2;
    s.q2 = q2;
    // re and im are the smoothed real and imaginary parts of the new phasor times the conjugate of
    // the old one, so atan2(im, re) is the phase advance per bar.
    s.re = 0.8 * s.re + 0.2 * (i2 * i2p + q2 * q2p);
    s.im = 0.8 * s.im + 0.2 * (i2 * q2p - q2 * i2p);

    const double prev = s.period;
    // An advance of pi/10 per bar gives q = 20. On the first complete step prev is 0, so both
    // limits are 0, the floor lifts q to 6, and period becomes 0.2 * 6 = 1.2.
    double q = (std::fabs(s.re) > EPS && std::fabs(s.im) > EPS) ? TWO_PI / std::atan2(s.im, s.re) : prev;
    // Holds the change to between 0.67 and 1.5 times the previous period.
    q = min_ignoring_nan(q, 1.5 * prev);
    q = max_ignoring_nan(q, 0.67 * prev);
    if (q < 6.0) q = 6.0;
    if (q > 50.0) q = 50.0;
    s.period = 0.8 * prev + 0.2 * q;
    s.smooth_period = 0.67 * s.smooth_period + 0.33 * s.period;

    r.stage = HomodyneStep::Complete;
    r.i1 = i1;
    r.q1 = q1;
    return r;
}

Result<HtPhasorState> ht_phasor_state_new() { return HtPhasorState{}; }

std::optional<std::array<double, 2>> ht_phasor_update(HtPhasorState& s, double x) {
    // A non-finite input returns before the estimator is touched.
    if (!is_finite(x)) return std::nullopt;
    const HomodyneStep r = homodyne_update(s.homodyne, x);
    if (r.stage != HomodyneStep::Complete) return std::nullopt;
    // ready stays true until reset.
    s.ready = true;
    return std::array<double, 2>{r.i1, r.q1};
}

void ht_phasor_batch(HtPhasorState& s, std::span<const double> in, Rows<2> out) {
    run_flat([&] { local_batch_rows<2>(s, in, out.data, inline_step<ht_phasor_update>); });
}

Result<DominantCycleState> dominant_cycle_state_new() { return DominantCycleState{}; }

std::optional<double> ht_dcperiod_update(DominantCycleState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    // Only finite inputs are counted, because the check above returns first.
    s.count += 1;
    const HomodyneStep r = homodyne_update(s.homodyne, x);
    // The estimator completes well before 50 inputs; the count gate, not the stage, decides the
    // first output.
    if (r.stage != HomodyneStep::Complete || s.count < DOMINANT_CYCLE_WARMUP) return std::nullopt;
    s.last = s.homodyne.smooth_period;
    return s.last;
}

void ht_dcperiod_batch(DominantCycleState& s, std::span<const double> in, std::span<double> out) {
    run_flat([&] { local_batch(s, in, out, inline_step<ht_dcperiod_update>); });
}

Result<AdaptiveCycleState> adaptive_cycle_state_new() { return AdaptiveCycleState{}; }

std::optional<double> adaptive_cycle_update(AdaptiveCycleState& s, double x) {
    const std::optional<double> v = ht_dcperiod_update(s.cycle, x);
    if (!v) return std::nullopt;
    // Worked numbers: 17.3 halves to 8.65 and rounds to 9; 5 halves to 2.5, which std::round takes
    // away from zero to 3.
    double a = std::round(0.5 * *v);
    if (3.0 > a) a = 3.0;
    if (25.0 < a) a = 25.0;
    s.last = a;
    return a;
}

void adaptive_cycle_batch(AdaptiveCycleState& s, std::span<const double> in, std::span<double> out) {
    run_flat([&] { local_batch(s, in, out, inline_step<adaptive_cycle_update>); });
}

}  // namespace qx

/*
 * Decides trend mode. Each finite input is stored raw, stepped through the homodyne estimator, and
 * its smoothed price is pushed onto the history. Every Complete step computes the phase, its sine
 * and its lead, and a trendline from the last four one-cycle means of the raw inputs. It then sets
 * the flag and updates the prev_ values and means, before the first output too. Output starts once
 * 50 finite inputs have arrived.
 */
#include "indicators/cycles/ht_trendmode.hpp"

#include <cmath>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"

namespace qx {

namespace {
constexpr double PI = 3.141592653589793;
}  // namespace

void TrendModeState::reset() {
    last.reset();
    homodyne.reset();
    history.clear();
    raw.clear();
    prev_phase = prev_sine = prev_lead = days_in_trend = 0.0;
    m1 = m2 = m3 = 0.0;
    count = 0;
}

Result<TrendModeState> ht_trendmode_state_new() { return TrendModeState{}; }

std::optional<double> ht_trendmode_update(TrendModeState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.count += 1;
    s.raw.push(x);
    const HomodyneStep r = homodyne_update(s.homodyne, x);
    if (r.stage != HomodyneStep::None) s.history.push(r.smoothed);
    // The decision runs on every complete step, before its first output too.
    if (r.stage != HomodyneStep::Complete) return std::nullopt;

    const double sp = s.homodyne.smooth_period;
    const DcPhase dc = dc_phase(s.history.data(), s.history.size(), sp);
    const double phase = dc.phase;
    const double sine = std::sin((phase * PI) / 180.0);
    const double lead = std::sin(((phase + 45.0) * PI) / 180.0);

    // The mean price over one cycle; the raw window holds at least as many
    // values as the history it was measured on.
    const double* raw = s.raw.data();
    double sum = 0.0;
    // Sums the newest dc.period raw inputs.
    for (std::size_t k = 0; k < dc.period; ++k) sum = sum + raw[k];
    const double mean = sum / static_cast<double>(dc.period);
    // Weights 4, 3, 2, 1 over this mean and the three before it. At first m1..m3 are zero, so a
    // first mean of 100 gives a trendline of 40.
    const double trendline = (((4.0 * mean + 3.0 * s.m1) + 2.0 * s.m2) + s.m3) / 10.0;
    s.m3 = s.m2;
    s.m2 = s.m1;
    s.m1 = mean;

    double trend = 1.0;
    // A crossing of sine and lead in either direction restarts the count since the last crossing
    // and forces cycle mode.
    if ((sine > lead && s.prev_lead >= s.prev_sine) || (lead > sine && s.prev_sine >= s.prev_lead)) {
        s.days_in_trend = 0.0;
        trend = 0.0;
    }
    s.days_in_trend = s.days_in_trend + 1.0;
    // Trend also needs at least half a smooth period since the last crossing: with sp = 20, fewer
    // than 10 steps give 0.
    if (s.days_in_trend < 0.5 * sp) trend = 0.0;
    const double d = phase - s.prev_phase;
    // A phase advance per bar inside this band, which scales with 1 / sp, means cycle mode.
    if (sp != 0.0 && 241.20000000000002 / sp < d && d < 540.0 / sp) trend = 0.0;
    // A smoothed price 1.5% or more from the trendline overrides everything: with a trendline of
    // 100, 101.5 gives 1.
    if (trendline != 0.0 && std::fabs((r.smoothed - trendline) / trendline) >= 0.015) trend = 1.0;

    // These are saved on every complete step, so the first output's crossing test uses real prior
    // values.
    s.prev_phase = phase;
    s.prev_sine = sine;
    s.prev_lead = lead;
    if (s.count < DOMINANT_CYCLE_WARMUP) return std::nullopt;
    s.last = trend;
    return trend;
}

void ht_trendmode_batch(TrendModeState& s, std::span<const double> in, std::span<double> out) {
    run_flat([&] { local_batch(s, in, out, inline_step<ht_trendmode_update>); });
}

}  // namespace qx

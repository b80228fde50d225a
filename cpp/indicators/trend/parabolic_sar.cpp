/*
 * Builds the parabolic SAR and its extended form after checking their acceleration settings, and
 * runs both column batches through phased_hlc_batch. Rows go through the per-candle update until
 * the state is ready. Then sar_steady advances a local copy of the track, reading the rule once,
 * until a row fails the candle checks, and the checked row loop resumes there. The extended form
 * writes values of a short track negated.
 */
#include "indicators/trend/parabolic_sar.hpp"

#include "core/numeric.hpp"
#include "core/period.hpp"
#include "indicators/trend/local_column_batch.hpp"

namespace qx {

Result<PsarState> psar_state_new(double af_start, double af_step, double af_max) {
    // Each factor must pass check_multiplier, and the first one that fails gives the error.
    for (double v : {af_start, af_step, af_max})
        if (auto e = check_multiplier(v)) return *e;
    if (af_start > af_max) return CoreError::invalid_period("af_start must be <= af_max");
    PsarState s;
    s.af_start = af_start;
    s.af_step = af_step;
    s.af_max = af_max;
    s.reset();
    return s;
}

namespace {
constexpr const char* ACCEL_ORDER = "acceleration init must be <= max";

// This applies to one side of the extended form the same checks the plain constructor makes: each
// factor, then init not above max.
std::optional<CoreError> check_schedule(double init, double step, double max) {
    for (double v : {init, step, max})
        if (auto e = check_multiplier(v)) return e;
    if (init > max) return CoreError::invalid_period(ACCEL_ORDER);
    return std::nullopt;
}
}  // namespace

// Once started, the rows run through the started step on the track held in
// locals, the rule read once.
template <bool Ext>
std::size_t sar_steady(SarTrack& track, const SarRule& r, const double* h, const double* l, const double* c,
                       double* y, std::size_t m) {
    // The track is worked on in a local and stored back after the loop, even when the loop stops
    // early, so the rows taken so far are kept.
    SarTrack t = track;
    std::size_t k = 0;
    for (; k < m; ++k) {
        // The first row failing the candle checks ends the run, and the returned count lets the
        // checked loop take that row and report its failure.
        if (!hlc_row_ok(h[k], l[k], c[k])) break;
        sar_advance<Ext>(t, r, h[k], l[k]);
        // Only the extended form marks the short side by sign; for example, sar 101.5 on a short
        // track is written as -101.5.
        y[k] = Ext && t.is_short ? -t.sar : t.sar;
    }
    track = t;
    return k;
}

Status psar_batch(PsarState& s, std::span<const double> high, std::span<const double> low,
                  std::span<const double> close, std::span<double> out) {
    return phased_hlc_batch<psar_update_candle>(
        s, high, low, close, out, [](const PsarState& l) { return l.is_ready(); },
        [](PsarState& l, const double* h, const double* lo, const double* c, double* y, std::size_t m) {
            return sar_steady<false>(l.t, l.rule(), h, lo, c, y, m);
        });
}

Status sarext_batch(SarExtState& s, std::span<const double> high, std::span<const double> low,
                    std::span<const double> close, std::span<double> out) {
    return phased_hlc_batch<sarext_update_candle>(
        s, high, low, close, out, [](const SarExtState& l) { return l.is_ready(); },
        [](SarExtState& l, const double* h, const double* lo, const double* c, double* y, std::size_t m) {
            return sar_steady<true>(l.t, l.rule(), h, lo, c, y, m);
        });
}

Result<SarExtState> sarext_state_new(double start_value, double offset_on_reverse, double accel_init_long,
                                     double accel_long, double accel_max_long, double accel_init_short,
                                     double accel_short, double accel_max_short) {
    // -0.0 passes as an offset: only values below zero are refused.
    if (!is_finite(start_value) || !is_finite(offset_on_reverse) || offset_on_reverse < 0.0)
        return CoreError::non_positive_multiplier();
    // The long schedule is checked before the short one, so when both are wrong the long side's
    // error is the one returned.
    if (auto e = check_schedule(accel_init_long, accel_long, accel_max_long)) return *e;
    if (auto e = check_schedule(accel_init_short, accel_short, accel_max_short)) return *e;
    SarExtState s;
    s.start_value = start_value;
    s.offset_on_reverse = offset_on_reverse;
    s.accel_init_long = accel_init_long;
    s.accel_long = accel_long;
    s.accel_max_long = accel_max_long;
    s.accel_init_short = accel_init_short;
    s.accel_short = accel_short;
    s.accel_max_short = accel_max_short;
    s.reset();
    return s;
}

}  // namespace qx

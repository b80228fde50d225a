// Wilder's parabolic stop-and-reverse: the classic step (PSAR) and the
// extended one (SAREXT) with a fixed start, a gap at every reversal and
// separate acceleration schedules for long and short runs. Both read only the
// high and the low of a candle.
//
// The first candle is only remembered. The second opens the first run: on it
// the "previous" values that a reversal looks at are the candle's own, and
// after it both the previous and the before-previous values hold it, so the
// third candle's clamp looks at the second candle twice.
#pragma once
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/core_error.hpp"

namespace qx {

namespace sar_detail {
// Largest / smallest of three, compared left to right.
inline double max3(double a, double b, double c) {
    double m = a;
    if (b > m) m = b;
    if (c > m) m = c;
    return m;
}
inline double min3(double a, double b, double c) {
    double m = a;
    if (b < m) m = b;
    if (c < m) m = c;
    return m;
}
inline double capped(double af, double step, double cap) {
    const double v = af + step;
    return v < cap ? v : cap;
}
}  // namespace sar_detail

// The tracking fields both variants keep.
struct SarTrack {
    static constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    double prev_high = NaN;
    double prev_low = NaN;
    double prev2_high = NaN;
    double prev2_low = NaN;
    double sar = NaN;
    double ep = NaN;  // extreme point of the run
    double af = 0.0;
    bool has_prev = false;
    bool started = false;
    bool is_short = false;

    void clear(double af_init) { *this = SarTrack{.af = af_init}; }
    // The first candle is only kept: true when this was it.
    [[gnu::always_inline]] bool take_first(double high, double low) {
        if (has_prev) return false;
        prev_high = high;
        prev_low = low;
        has_prev = true;
        return true;
    }
};

// The acceleration schedules of a run and the gap put between the stop and the
// price at a reversal (PSAR has one schedule for both sides and no gap).
struct SarRule {
    double init_long, step_long, max_long;
    double init_short, step_short, max_short;
    double offset;
};

// A started stop on the next candle: the level moves towards the extreme
// point, is held behind the two candles before, and reverses when the candle
// touches it; otherwise a new extreme raises the factor. `Gap`: the reversal
// level is put |b| * offset beyond b (SAREXT) rather than at b (PSAR).
template <bool Gap>
[[gnu::always_inline]] inline void sar_advance(SarTrack& t, const SarRule& r, double high, double low) {
    using namespace sar_detail;
    const double candidate = (t.ep - t.sar) * t.af + t.sar;
    t.sar = t.is_short ? max3(candidate, t.prev_high, t.prev2_high) : min3(candidate, t.prev_low, t.prev2_low);
    const double h1 = t.prev_high, l1 = t.prev_low;
    if (!t.is_short) {
        if (low <= t.sar) {
            const double b = max3(t.ep, h1, high);
            t.sar = Gap ? b + std::fabs(b) * r.offset : b;
            t.ep = low;
            t.af = r.init_short;
            t.is_short = true;
        } else {
            // A new extreme comes about every other row: selects, not a branch.
            const bool extreme = high > t.ep;
            const double af = capped(t.af, r.step_long, r.max_long);
            t.ep = extreme ? high : t.ep;
            t.af = extreme ? af : t.af;
        }
    } else {
        if (high >= t.sar) {
            const double b = min3(t.ep, l1, low);
            t.sar = Gap ? b - std::fabs(b) * r.offset : b;
            t.ep = high;
            t.af = r.init_long;
            t.is_short = false;
        } else {
            const bool extreme = low < t.ep;
            const double af = capped(t.af, r.step_short, r.max_short);
            t.ep = extreme ? low : t.ep;
            t.af = extreme ? af : t.af;
        }
    }
    t.prev2_high = h1;
    t.prev2_low = l1;
    t.prev_high = high;
    t.prev_low = low;
}

// The second candle opens the first run on the side and at the level given
// (the stop is tested against this candle at once, with the candle's own high
// and low standing for the previous ones).
template <bool Gap>
inline void sar_open(SarTrack& t, const SarRule& r, double high, double low, bool is_short, double level) {
    using namespace sar_detail;
    t.is_short = is_short;
    t.sar = level;
    t.ep = is_short ? low : high;
    t.af = is_short ? r.init_short : r.init_long;
    t.prev_high = high;
    t.prev_low = low;
    if (!t.is_short && low <= t.sar) {
        const double b = max3(t.ep, high, high);
        t.sar = Gap ? b + std::fabs(b) * r.offset : b;
        t.ep = low;
        t.af = r.init_short;
        t.is_short = true;
    } else if (t.is_short && high >= t.sar) {
        const double b = min3(t.ep, low, low);
        t.sar = Gap ? b - std::fabs(b) * r.offset : b;
        t.ep = high;
        t.af = r.init_long;
        t.is_short = false;
    }
    t.prev2_high = high;
    t.prev2_low = low;
    t.started = true;
}

// The direction test of the second candle: short when the low fell further
// than the high rose, and fell at all.
inline bool sar_opens_short(const SarTrack& t, double high, double low) {
    const double up = high - t.prev_high;
    const double down = t.prev_low - low;
    return up < down && down > 0.0;
}

// ---------------------------------------------------------------------- PSAR

struct PsarState {
    double af_start = 0.0;
    double af_step = 0.0;
    double af_max = 0.0;
    SarTrack t;

    SarRule rule() const { return {af_start, af_step, af_max, af_start, af_step, af_max, 0.0}; }
    bool is_ready() const { return t.started; }
    std::uint64_t warmup_period() const { return 2; }
    void reset() { t.clear(af_start); }
};

// Each of the three finite and above zero (NonPositiveMultiplier), then
// af_start <= af_max (InvalidPeriod "af_start must be <= af_max").
Result<PsarState> psar_state_new(double af_start, double af_step, double af_max);

inline std::optional<double> psar_update(PsarState& s, double high, double low) {
    SarTrack& t = s.t;
    if (t.take_first(high, low)) return std::nullopt;
    if (!t.started) {
        // The factor opens at af_start on either side, as construction and
        // reset leave it.
        const bool is_short = sar_opens_short(t, high, low);
        sar_open<false>(t, s.rule(), high, low, is_short, is_short ? t.prev_high : t.prev_low);
        return t.sar;
    }
    sar_advance<false>(t, s.rule(), high, low);
    return t.sar;
}

inline std::optional<double> psar_update_candle(PsarState& s, const Candle& c) { return psar_update(s, c.high, c.low); }

// -------------------------------------------------------------------- SAREXT

struct SarExtState {
    double start_value = 0.0;
    double offset_on_reverse = 0.0;
    double accel_init_long = 0.0;
    double accel_long = 0.0;
    double accel_max_long = 0.0;
    double accel_init_short = 0.0;
    double accel_short = 0.0;
    double accel_max_short = 0.0;
    SarTrack t;

    SarRule rule() const {
        return {accel_init_long, accel_long, accel_max_long, accel_init_short, accel_short, accel_max_short,
                offset_on_reverse};
    }
    bool is_ready() const { return t.started; }
    std::uint64_t warmup_period() const { return 2; }
    void reset() { t.clear(accel_init_long); }
};

// In this order: start_value finite and offset_on_reverse finite and not
// below zero; the long factors finite and above zero; accel_init_long <=
// accel_max_long; the same two for the short side. NonPositiveMultiplier for
// the value checks, InvalidPeriod "acceleration init must be <= max" for the
// relations.
Result<SarExtState> sarext_state_new(double start_value, double offset_on_reverse, double accel_init_long,
                                     double accel_long, double accel_max_long, double accel_init_short,
                                     double accel_short, double accel_max_short);

// +SAR while long, the SAR with its sign bit flipped while short.
inline std::optional<double> sarext_update(SarExtState& s, double high, double low) {
    SarTrack& t = s.t;
    if (t.take_first(high, low)) return std::nullopt;
    if (!t.started) {
        // A start value fixes the side by its sign and the level by its size.
        const bool is_short = s.start_value == 0.0 ? sar_opens_short(t, high, low) : s.start_value < 0.0;
        const double level =
            s.start_value != 0.0 ? std::fabs(s.start_value) : (is_short ? t.prev_high : t.prev_low);
        sar_open<true>(t, s.rule(), high, low, is_short, level);
    } else {
        sar_advance<true>(t, s.rule(), high, low);
    }
    return t.is_short ? -t.sar : t.sar;
}

inline std::optional<double> sarext_update_candle(SarExtState& s, const Candle& c) {
    return sarext_update(s, c.high, c.low);
}

// Column batches: rows before a failing row stay applied and that row's
// candle error is returned; the close column is only checked.
Status psar_batch(PsarState& s, std::span<const double> high, std::span<const double> low,
                  std::span<const double> close, std::span<double> out);
Status sarext_batch(SarExtState& s, std::span<const double> high, std::span<const double> low,
                    std::span<const double> close, std::span<double> out);

}  // namespace qx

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
};

// ---------------------------------------------------------------------- PSAR

struct PsarState {
    double af_start = 0.0;
    double af_step = 0.0;
    double af_max = 0.0;
    SarTrack t;

    bool is_ready() const { return t.started; }
    std::uint64_t warmup_period() const { return 2; }
    void reset() { t.clear(af_start); }
};

// Each of the three finite and above zero (NonPositiveMultiplier), then
// af_start <= af_max (InvalidPeriod "af_start must be <= af_max").
Result<PsarState> psar_state_new(double af_start, double af_step, double af_max);

inline std::optional<double> psar_update(PsarState& s, double high, double low) {
    using namespace sar_detail;
    SarTrack& t = s.t;
    if (!t.has_prev) {
        t.prev_high = high;
        t.prev_low = low;
        t.has_prev = true;
        return std::nullopt;
    }
    double h1, l1;
    if (!t.started) {
        const double up = high - t.prev_high;
        const double down = t.prev_low - low;
        t.is_short = up < down && down > 0.0;
        if (t.is_short) {
            t.sar = t.prev_high;
            t.ep = low;
        } else {
            t.sar = t.prev_low;
            t.ep = high;
        }
        h1 = high;
        l1 = low;
    } else {
        const double candidate = (t.ep - t.sar) * t.af + t.sar;
        t.sar = t.is_short ? max3(candidate, t.prev_high, t.prev2_high) : min3(candidate, t.prev_low, t.prev2_low);
        h1 = t.prev_high;
        l1 = t.prev_low;
    }
    if (!t.is_short && low <= t.sar) {
        t.sar = max3(t.ep, h1, high);
        t.ep = low;
        t.af = s.af_start;
        t.is_short = true;
    } else if (t.is_short && high >= t.sar) {
        t.sar = min3(t.ep, l1, low);
        t.ep = high;
        t.af = s.af_start;
        t.is_short = false;
    } else if (!t.is_short && high > t.ep) {
        t.ep = high;
        t.af = capped(t.af, s.af_step, s.af_max);
    } else if (t.is_short && low < t.ep) {
        t.ep = low;
        t.af = capped(t.af, s.af_step, s.af_max);
    }
    t.prev2_high = h1;
    t.prev2_low = l1;
    t.prev_high = high;
    t.prev_low = low;
    t.started = true;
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
    using namespace sar_detail;
    SarTrack& t = s.t;
    if (!t.has_prev) {
        t.prev_high = high;
        t.prev_low = low;
        t.has_prev = true;
        return std::nullopt;
    }
    double h1, l1;
    if (!t.started) {
        if (s.start_value == 0.0) {
            const double up = high - t.prev_high;
            const double down = t.prev_low - low;
            t.is_short = up < down && down > 0.0;
        } else {
            t.is_short = s.start_value < 0.0;
        }
        if (s.start_value != 0.0)
            t.sar = std::fabs(s.start_value);
        else
            t.sar = t.is_short ? t.prev_high : t.prev_low;
        t.ep = t.is_short ? low : high;
        t.af = t.is_short ? s.accel_init_short : s.accel_init_long;
        h1 = high;
        l1 = low;
    } else {
        const double candidate = (t.ep - t.sar) * t.af + t.sar;
        t.sar = t.is_short ? max3(candidate, t.prev_high, t.prev2_high) : min3(candidate, t.prev_low, t.prev2_low);
        h1 = t.prev_high;
        l1 = t.prev_low;
    }
    if (!t.is_short && low <= t.sar) {
        const double b = max3(t.ep, h1, high);
        t.sar = b + std::fabs(b) * s.offset_on_reverse;
        t.ep = low;
        t.af = s.accel_init_short;
        t.is_short = true;
    } else if (t.is_short && high >= t.sar) {
        const double b = min3(t.ep, l1, low);
        t.sar = b - std::fabs(b) * s.offset_on_reverse;
        t.ep = high;
        t.af = s.accel_init_long;
        t.is_short = false;
    } else if (!t.is_short && high > t.ep) {
        t.ep = high;
        t.af = capped(t.af, s.accel_long, s.accel_max_long);
    } else if (t.is_short && low < t.ep) {
        t.ep = low;
        t.af = capped(t.af, s.accel_short, s.accel_max_short);
    }
    t.prev2_high = h1;
    t.prev2_low = l1;
    t.prev_high = high;
    t.prev_low = low;
    t.started = true;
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

// Wilder's directional movement: the smoothed movements (PLUS_DM, MINUS_DM),
// the directional indicators (PLUS_DI, MINUS_DI), the directional index (DX),
// its average (ADX) and the average's rating (ADXR).
//
// Every smoothed quantity is a Wilder sum, not a mean: the plain sum of the
// first n values, then S = x + (S - S / n) with the division, the subtraction
// and the addition each rounded once. The first candle only supplies the
// previous candle.
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "core/candle.hpp"
#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/true_range.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

// (plus, minus) movement of a candle against the previous one. Strict
// comparisons: equal moves, and moves that are not positive, give 0.0.
inline std::pair<double, double> directional_movement(double prev_high, double prev_low, double high, double low) {
    const double up = high - prev_high;
    const double down = prev_low - low;
    // Either side wins about as often as not: selects, not branches.
    const bool p = (down < up) & (up > 0.0);
    const bool m = (up < down) & (down > 0.0);
    const double plus = p ? up : 0.0;
    const double minus = m ? down : 0.0;
    return {plus, minus};
}

inline double wilder_step(double s, double x, double n) { return x + (s - s / n); }

// The previous candle's high, low and close (all a step reads of it).
struct PrevCandle {
    double high = 0.0;
    double low = 0.0;
    double close = 0.0;
    bool present = false;

    void set(const Candle& c) {
        high = c.high;
        low = c.low;
        close = c.close;
        present = true;
    }
};

// ------------------------------------------------------------ PLUS_DM, MINUS_DM

struct DirectionalMovementState {
    PrevCandle prev;
    std::optional<double> smoothed;
    std::uint64_t period = 0;
    double n = 0.0;  // period as a double
    double seed_sum = 0.0;
    std::uint64_t seed_count = 0;

    bool is_ready() const { return smoothed.has_value(); }
    std::uint64_t warmup_period() const { return period + 1; }
    void reset() {
        prev.present = false;
        smoothed.reset();
        seed_sum = 0.0;
        seed_count = 0;
    }
};

// 0: PeriodZero; above MAX_PERIOD: the window-limit InvalidPeriod.
Result<DirectionalMovementState> directional_movement_state_new(std::uint64_t period);

// Feeds one side's movement to the Wilder sum.
inline std::optional<double> dm_smooth(DirectionalMovementState& s, double x) {
    if (s.smoothed) {
        s.smoothed = wilder_step(*s.smoothed, x, s.n);
        return s.smoothed;
    }
    s.seed_sum = x + s.seed_sum;
    s.seed_count += 1;
    if (s.seed_count < s.period) return std::nullopt;
    s.smoothed = s.seed_sum;
    return s.smoothed;
}

template <bool Plus>
inline std::optional<double> dm_side_update(DirectionalMovementState& s, const Candle& c) {
    if (!s.prev.present) {
        s.prev.set(c);
        return std::nullopt;
    }
    const auto [plus, minus] = directional_movement(s.prev.high, s.prev.low, c.high, c.low);
    s.prev.set(c);
    return dm_smooth(s, Plus ? plus : minus);
}

inline std::optional<double> plus_dm_update(DirectionalMovementState& s, const Candle& c) {
    return dm_side_update<true>(s, c);
}
inline std::optional<double> minus_dm_update(DirectionalMovementState& s, const Candle& c) {
    return dm_side_update<false>(s, c);
}

// ------------------------------------------------------------ PLUS_DI, MINUS_DI

struct DirectionalIndexState {
    PrevCandle prev;
    std::optional<double> smoothed_dm;
    std::optional<double> smoothed_tr;
    std::uint64_t period = 0;
    double n = 0.0;
    double seed_dm_sum = 0.0;
    double seed_tr_sum = 0.0;
    std::uint64_t seed_count = 0;

    bool is_ready() const { return smoothed_dm.has_value(); }
    std::uint64_t warmup_period() const { return period + 1; }
    void reset() {
        prev.present = false;
        smoothed_dm.reset();
        smoothed_tr.reset();
        seed_dm_sum = 0.0;
        seed_tr_sum = 0.0;
        seed_count = 0;
    }
};

Result<DirectionalIndexState> directional_index_state_new(std::uint64_t period);

// 100 * dm / tr, the product rounded first; 0.0 for a zero true-range sum.
inline double directional_indicator(double dm, double tr) {
    if (tr == 0.0) return 0.0;
    return (dm * 100.0) / tr;
}

template <bool Plus>
inline std::optional<double> di_side_update(DirectionalIndexState& s, const Candle& c) {
    if (!s.prev.present) {
        s.prev.set(c);
        return std::nullopt;
    }
    const double tr = true_range(c.high, c.low, s.prev.close);
    const auto [plus, minus] = directional_movement(s.prev.high, s.prev.low, c.high, c.low);
    s.prev.set(c);
    const double dm = Plus ? plus : minus;
    if (s.smoothed_dm && s.smoothed_tr) {
        s.smoothed_dm = wilder_step(*s.smoothed_dm, dm, s.n);
        s.smoothed_tr = wilder_step(*s.smoothed_tr, tr, s.n);
    } else {
        s.seed_dm_sum = dm + s.seed_dm_sum;
        s.seed_tr_sum = tr + s.seed_tr_sum;
        s.seed_count += 1;
        if (s.seed_count < s.period) return std::nullopt;
        s.smoothed_dm = s.seed_dm_sum;
        s.smoothed_tr = s.seed_tr_sum;
    }
    return directional_indicator(*s.smoothed_dm, *s.smoothed_tr);
}

inline std::optional<double> plus_di_update(DirectionalIndexState& s, const Candle& c) {
    return di_side_update<true>(s, c);
}
inline std::optional<double> minus_di_update(DirectionalIndexState& s, const Candle& c) {
    return di_side_update<false>(s, c);
}

// ------------------------------------------------------------------------ DX

struct DxState {
    PrevCandle prev;
    std::optional<double> smoothed_plus_dm;
    std::optional<double> smoothed_minus_dm;
    std::optional<double> smoothed_tr;
    std::uint64_t period = 0;
    double n = 0.0;
    double seed_plus_dm_sum = 0.0;
    double seed_minus_dm_sum = 0.0;
    double seed_tr_sum = 0.0;
    std::uint64_t seed_count = 0;

    bool is_ready() const { return smoothed_tr.has_value(); }
    std::uint64_t warmup_period() const { return period + 1; }
    void reset() {
        prev.present = false;
        smoothed_plus_dm.reset();
        smoothed_minus_dm.reset();
        smoothed_tr.reset();
        seed_plus_dm_sum = 0.0;
        seed_minus_dm_sum = 0.0;
        seed_tr_sum = 0.0;
        seed_count = 0;
    }
};

Result<DxState> dx_state_new(std::uint64_t period);

// The (+DI, -DI) pair of a candle, once the three sums are seeded.
inline std::optional<std::pair<double, double>> dx_indicators(DxState& s, const Candle& c) {
    if (!s.prev.present) {
        s.prev.set(c);
        return std::nullopt;
    }
    const auto [plus, minus] = directional_movement(s.prev.high, s.prev.low, c.high, c.low);
    const double tr = true_range(c.high, c.low, s.prev.close);
    s.prev.set(c);
    if (s.smoothed_plus_dm && s.smoothed_minus_dm && s.smoothed_tr) {
        s.smoothed_plus_dm = wilder_step(*s.smoothed_plus_dm, plus, s.n);
        s.smoothed_minus_dm = wilder_step(*s.smoothed_minus_dm, minus, s.n);
        s.smoothed_tr = wilder_step(*s.smoothed_tr, tr, s.n);
    } else {
        s.seed_plus_dm_sum = plus + s.seed_plus_dm_sum;
        s.seed_minus_dm_sum = minus + s.seed_minus_dm_sum;
        s.seed_tr_sum = tr + s.seed_tr_sum;
        s.seed_count += 1;
        if (s.seed_count < s.period) return std::nullopt;
        s.smoothed_plus_dm = s.seed_plus_dm_sum;
        s.smoothed_minus_dm = s.seed_minus_dm_sum;
        s.smoothed_tr = s.seed_tr_sum;
    }
    return std::pair{directional_indicator(*s.smoothed_plus_dm, *s.smoothed_tr),
                     directional_indicator(*s.smoothed_minus_dm, *s.smoothed_tr)};
}

// 100 * |+DI - -DI| / (+DI + -DI), the product rounded first; 0.0 for a zero sum.
inline double directional_index(double pdi, double mdi) {
    const double sum = pdi + mdi;
    if (sum == 0.0) return 0.0;
    return (std::fabs(pdi - mdi) * 100.0) / sum;
}

inline std::optional<double> dx_update(DxState& s, const Candle& c) {
    const auto di = dx_indicators(s, c);
    if (!di) return std::nullopt;
    return directional_index(di->first, di->second);
}

// ----------------------------------------------------------------------- ADX

// The DX seed list is only ever summed in insertion order from -0.0, so its
// running total stands for it.
struct AdxState {
    DxState dx;
    std::optional<double> adx;
    double dx_seed_sum = -0.0;
    std::uint64_t dx_seed_count = 0;
    std::uint64_t period = 0;

    bool is_ready() const { return adx.has_value(); }
    std::uint64_t warmup_period() const { return 2 * period; }
    void reset() {
        dx.reset();
        adx.reset();
        dx_seed_sum = -0.0;
        dx_seed_count = 0;
    }
};

Result<AdxState> adx_state_new(std::uint64_t period);

// (plus_di, minus_di, adx).
inline std::optional<std::array<double, 3>> adx_update(AdxState& s, const Candle& c) {
    const auto di = dx_indicators(s.dx, c);
    if (!di) return std::nullopt;
    const double dx = directional_index(di->first, di->second);
    const double n = s.dx.n;
    if (s.adx) {
        s.adx = (dx + (n - 1.0) * *s.adx) / n;
    } else {
        s.dx_seed_sum += dx;
        s.dx_seed_count += 1;
        if (s.dx_seed_count < s.period) return std::nullopt;
        s.adx = s.dx_seed_sum / n;
    }
    return std::array<double, 3>{di->first, di->second, *s.adx};
}

// ---------------------------------------------------------------------- ADXR

struct AdxrState {
    AdxState adx;
    std::optional<double> adxr;
    WindowRing<double> adx_ring;  // the last n ADX values
    std::uint64_t period = 0;

    bool is_ready() const { return adxr.has_value(); }
    std::uint64_t warmup_period() const { return 3 * period - 1; }
    std::optional<double> value() const { return adxr; }
    void reset() {
        adx.reset();
        adxr.reset();
        adx_ring.clear();
    }
};

Result<AdxrState> adxr_state_new(std::uint64_t period);

inline std::optional<double> adxr_update(AdxrState& s, const Candle& c) {
    const auto a = adx_update(s.adx, c);
    if (!a) return std::nullopt;
    const double adx = (*a)[2];
    s.adx_ring.push(adx);
    if (!s.adx_ring.full()) return std::nullopt;
    // (adx + old) * 0.5, or old * 0.5 + adx * 0.5 near the top of the range.
    s.adxr = safe_midpoint(s.adx_ring.oldest(), adx);
    return s.adxr;
}

// ------------------------------------------------------------ column batches
// Rows before a failing row stay applied and that row's candle error is
// returned; the columns and the output are equally long.

Status plus_dm_batch(DirectionalMovementState& s, std::span<const double> high, std::span<const double> low,
                     std::span<const double> close, std::span<double> out);
Status minus_dm_batch(DirectionalMovementState& s, std::span<const double> high, std::span<const double> low,
                      std::span<const double> close, std::span<double> out);
Status plus_di_batch(DirectionalIndexState& s, std::span<const double> high, std::span<const double> low,
                     std::span<const double> close, std::span<double> out);
Status minus_di_batch(DirectionalIndexState& s, std::span<const double> high, std::span<const double> low,
                      std::span<const double> close, std::span<double> out);
Status dx_batch(DxState& s, std::span<const double> high, std::span<const double> low,
                std::span<const double> close, std::span<double> out);
Status adx_batch(AdxState& s, std::span<const double> high, std::span<const double> low,
                 std::span<const double> close, Rows<3> out);
Status adxr_batch(AdxrState& s, std::span<const double> high, std::span<const double> low,
                  std::span<const double> close, std::span<double> out);

}  // namespace qx

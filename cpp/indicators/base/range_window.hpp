// Range window steps: the range of a rolling window measured against the path
// travelled inside it (choppiness index, vertical horizontal filter), or its
// centre (MIDPOINT, MIDPRICE). Each record is built by its owner's constructor
// through the `*_state_new` below, which applies the owner's period checks.
//
// The extremes are what one scan of the window from its oldest entry with a
// strict compare finds (the maximum from -inf, the minimum from +inf): the
// arriving value is compared with the extreme held, and the window is scanned
// again only when the entry leaving equals it. Among equal values the oldest
// copy stands, which decides the sign of a zero extreme.
#pragma once
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/running_sum.hpp"
#include "core/true_range.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

// The largest (Max = true) or smallest value of a WindowRing<double>, carried
// across pushes. Starts from -inf (largest) or +inf (smallest); NaN entries,
// which the steps never push, would be passed over.
template <bool Max>
struct RingExtreme {
    static constexpr double START =
        Max ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    double v = START;

    static bool beats(double x, double cur) { return Max ? x > cur : x < cur; }
    void clear() { v = START; }
    void rescan(const WindowRing<double>& w) {
        double e = START;
        w.for_each([&](double x) {
            if (beats(x, e)) e = x;
        });
        v = e;
    }
    // After `evicted = w.push(x, left)`.
    [[gnu::always_inline]] void follow(const WindowRing<double>& w, bool evicted, double left, double x) {
        if (evicted && left == v) [[unlikely]] {
            rescan(w);
            return;
        }
        if (beats(x, v)) v = x;
    }
};

// One column's last `period` values with their largest and smallest.
struct ExtremeWindow {
    WindowRing<double> values;
    RingExtreme<true> highest;
    RingExtreme<false> lowest;

    ExtremeWindow() = default;
    explicit ExtremeWindow(std::uint64_t period) : values(period) {}
    bool full() const { return values.full(); }
    void clear() {
        values.clear();
        highest.clear();
        lowest.clear();
    }
    [[gnu::always_inline]] void push(double x) {
        double left = 0.0;
        const bool ev = values.push(x, left);
        highest.follow(values, ev, left, x);
        lowest.follow(values, ev, left, x);
    }
    // After the ring was refilled without the extremes following it.
    void rescan() {
        highest.rescan(values);
        lowest.rescan(values);
    }
};

// The highs and lows of the last `period` candles with the highest high and
// the lowest low.
struct HighLowWindow {
    WindowRing<double> highs;
    WindowRing<double> lows;
    RingExtreme<true> highest;
    RingExtreme<false> lowest;

    HighLowWindow() = default;
    explicit HighLowWindow(std::uint64_t period) : highs(period), lows(period) {}
    bool full() const { return highs.full(); }
    void clear() {
        highs.clear();
        lows.clear();
        highest.clear();
        lowest.clear();
    }
    [[gnu::always_inline]] void push(double high, double low) {
        double lh = 0.0, ll = 0.0;
        const bool eh = highs.push(high, lh);
        const bool el = lows.push(low, ll);
        highest.follow(highs, eh, lh, high);
        lowest.follow(lows, el, ll, low);
    }
    // After the rings were refilled without the extremes following them.
    void rescan() {
        highest.rescan(highs);
        lowest.rescan(lows);
    }
};

// ---------------------------------------------------------------- choppiness

struct ChoppinessState {
    std::optional<double> prev_close;
    WindowRing<double> true_ranges;
    HighLowWindow range;
    std::uint64_t period = 0;
    double log_period = 0.0;  // log10(period)
    double tr_sum = 0.0;      // running, rebuilt only after overflow or a true range dwarfing the rest

    bool is_ready() const { return true_ranges.full(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        prev_close.reset();
        true_ranges.clear();
        range.clear();
        tr_sum = 0.0;
    }
};

// period < 2 (0 included): InvalidPeriod "choppiness index needs period >= 2";
// above MAX_PERIOD: the window-limit InvalidPeriod.
Result<ChoppinessState> choppiness_state_new(std::uint64_t period);

// A validated candle; high, low and close are read.
inline std::optional<double> choppiness_update(ChoppinessState& s, const Candle& c) {
    const double tr = true_range(c.high, c.low, s.prev_close);
    s.prev_close = c.close;
    double left = 0.0;
    if (s.true_ranges.push(tr, left)) s.tr_sum = s.tr_sum - left;
    s.tr_sum = tr + s.tr_sum;
    // Huge true ranges can overflow the sum, or leave a residue that outweighs
    // the ordinary ones; once they have left, the window's own total brings it back.
    guard_sums(s.true_ranges, left, tr, abs_magnitude, [](const auto& r) { return window_sum(r); }, s.tr_sum);
    s.range.push(c.high, c.low);
    if (!s.true_ranges.full()) return std::nullopt;
    const double range = s.range.highest.v - s.range.lowest.v;
    if (range == 0.0) return 100.0;
    return (std::log10(s.tr_sum / range) * 100.0) / s.log_period;
}

// ----------------------------------------------------- vertical horizontal filter

struct VhfState {
    std::optional<double> prev;  // the last accepted value
    ExtremeWindow window;
    WindowRing<double> changes;  // |x - prev| of consecutive accepted values
    std::uint64_t period = 0;
    double change_sum = 0.0;  // running, rebuilt only after overflow or a change dwarfing the rest

    bool is_ready() const { return changes.full(); }
    std::uint64_t warmup_period() const { return period + 1; }
    void reset() {
        prev.reset();
        window.clear();
        changes.clear();
        change_sum = 0.0;
    }
};

// 0: PeriodZero; above MAX_PERIOD: the window-limit InvalidPeriod. 1 is valid.
Result<VhfState> vhf_state_new(std::uint64_t period);

inline std::optional<double> vhf_update(VhfState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.window.push(x);
    if (s.prev) {
        const double a = std::fabs(x - *s.prev);
        double o = 0.0;
        if (s.changes.push(a, o)) s.change_sum = s.change_sum - o;
        s.change_sum = a + s.change_sum;
        guard_sums(s.changes, o, a, abs_magnitude, [](const auto& r) { return window_sum(r); }, s.change_sum);
    }
    s.prev = x;
    if (!s.window.full() || !s.changes.full()) return std::nullopt;
    if (s.change_sum == 0.0) return 0.0;
    return (s.window.highest.v - s.window.lowest.v) / s.change_sum;
}

void vhf_batch(VhfState& s, std::span<const double> in, std::span<double> out);

// ------------------------------------------------------------------ midpoint

struct MidpointState {
    ExtremeWindow window;
    std::uint64_t period = 0;

    bool is_ready() const { return window.full(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() { window.clear(); }
};

// 0: PeriodZero; above MAX_PERIOD: the window-limit InvalidPeriod. 1 is valid.
Result<MidpointState> midpoint_state_new(std::uint64_t period);

inline std::optional<double> midpoint_update(MidpointState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.window.push(x);
    if (!s.window.full()) return std::nullopt;
    return safe_midpoint(s.window.highest.v, s.window.lowest.v);
}

// ------------------------------------------------------------------ midprice

// The window of the last `period` candles keeps only what is read of them:
// their highs and lows.
struct MidpriceState {
    HighLowWindow range;
    std::uint64_t period = 0;

    bool is_ready() const { return range.full(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() { range.clear(); }
};

// 0: PeriodZero; above MAX_PERIOD: the window-limit InvalidPeriod. 1 is valid.
Result<MidpriceState> midprice_state_new(std::uint64_t period);

// A validated candle; high and low are read. No finiteness test of its own.
inline std::optional<double> midprice_update(MidpriceState& s, const Candle& c) {
    s.range.push(c.high, c.low);
    if (!s.range.full()) return std::nullopt;
    return safe_midpoint(s.range.highest.v, s.range.lowest.v);
}

}  // namespace qx

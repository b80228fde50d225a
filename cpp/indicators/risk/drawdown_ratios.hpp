// Mean return of the last `period` RETURNS over a measure of the drawdowns
// those returns produce: CalmarRatio (the deepest), MartinRatio (the ulcer
// index), SterlingRatio (the mean episode depth) and BurkeRatio (the root of
// the summed squared episode depths).
//
// Every value walks the window afresh, oldest first, on an equity curve that
// starts at 1.0 and compounds each return; the start counts as a high, so a
// first loss is already a drawdown. The peak never falls below 1.0, so every
// drawdown division is defined; an equity that overflowed to NaN never
// becomes the peak. CalmarRatio keeps the window's sum running (re-summed
// every `period` values, and also once a return dwarfing the window has left
// it or the sum has overflowed: a huge return in the window at a re-sum takes
// the small ones with it, and the sum would read wrong from the row it leaves
// until the next re-sum); the others sum the returns during the walk.
#pragma once
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/running_sum.hpp"
#include "indicators/base/window_ring.hpp"
#include "indicators/risk/risk_frame.hpp"

namespace qx {

// MartinRatio, SterlingRatio, BurkeRatio.
struct ReturnWindowState {
    WindowRing<double> ring;  // capacity `period`, oldest first
    std::uint64_t period = 0;

    bool is_ready() const { return ring.size() == period; }
    std::uint64_t warmup_period() const { return period; }
    void reset() { ring.clear(); }
};

struct CalmarRatioState {
    WindowRing<double> ring;
    std::uint64_t period = 0;
    double sum = 0.0;                       // the ring's returns
    std::uint64_t updates_since_resum = 0;  // re-summed on every `period`-th

    bool is_ready() const { return ring.size() == period; }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        ring.clear();
        sum = 0.0;
        updates_since_resum = 0;
    }
};

// A period below 2 (0 included), then above MAX_PERIOD: InvalidPeriod.
Result<CalmarRatioState> calmar_ratio_state_new(std::uint64_t period);
Result<ReturnWindowState> martin_ratio_state_new(std::uint64_t period);
Result<ReturnWindowState> sterling_ratio_state_new(std::uint64_t period);
Result<ReturnWindowState> burke_ratio_state_new(std::uint64_t period);

namespace detail {

// Calls f(return, peak, equity) for every return of the window, oldest
// first, with the compounded equity and the peak after that return.
template <class F>
[[gnu::always_inline]] inline void walk_equity(const WindowRing<double>& ring, F&& f) {
    double equity = 1.0, peak = 1.0;
    ring.for_each([&](double r) {
        equity = (r + 1.0) * equity;
        if (equity > peak) peak = equity;
        f(r, peak, equity);
    });
}

// Walks the equity curve's drawdown episodes: calls depth(d) for each, in
// the order they close, one still open last; returns the sum of the returns.
// A step at or above the peak closes the open episode; one below it (or NaN)
// opens an episode or deepens the open one.
template <class F>
[[gnu::always_inline]] inline double walk_episodes(const WindowRing<double>& ring, F&& depth) {
    double equity = 1.0, peak = 1.0, trough = 0.0, sum = 0.0;
    bool open = false;
    ring.for_each([&](double r) {
        equity = (r + 1.0) * equity;
        sum = sum + r;
        if (equity >= peak) {
            if (open) depth((peak - trough) / peak);
            open = false;
            peak = equity;
        } else if (!open) {
            open = true;
            trough = equity;
        } else if (equity < trough) {
            trough = equity;
        }
    });
    if (open) depth((peak - trough) / peak);
    return sum;
}

void calmar_resum(CalmarRatioState& s);
// The window's sum afresh, oldest first, from 0.0: the rhythm's re-summing,
// and the guard's.
struct CalmarWindowSum {
    template <class View>
    double operator()(const View& w) const {
        return window_sum(w);
    }
};
inline constexpr CalmarWindowSum calmar_window_sum{};

}  // namespace detail

// Mean return over the deepest drawdown; 0.0 without a drawdown.
inline std::optional<double> calmar_ratio_update(CalmarRatioState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    double gone;
    if (s.ring.push(x, gone)) s.sum = s.sum - gone;
    s.sum = s.sum + x;
    if (++s.updates_since_resum >= s.period)
        detail::calmar_resum(s);
    else
        guard_sums(s.ring, gone, x, abs_magnitude, detail::calmar_window_sum, s.sum);
    if (s.ring.size() < s.period) return std::nullopt;
    const double mean = s.sum / static_cast<double>(s.period);
    double deepest = 0.0;
    detail::walk_equity(s.ring, [&](double, double peak, double equity) {
        const double d = (peak - equity) / peak;
        if (d > deepest) deepest = d;
    });
    return deepest == 0.0 ? 0.0 : mean / deepest;
}

// Mean return (a fraction) over the ulcer index (in percent); 0.0 without a
// drawdown.
inline std::optional<double> martin_ratio_update(ReturnWindowState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.ring.push(x);
    if (s.ring.size() < s.period) return std::nullopt;
    double squares = 0.0, sum = 0.0;
    detail::walk_equity(s.ring, [&](double r, double peak, double equity) {
        const double d = (peak - equity) * 100.0 / peak;
        squares = squares + d * d;
        sum = sum + r;
    });
    const double n = static_cast<double>(s.period);
    const double mean_square = squares / n;
    if (!(mean_square > 0.0)) return 0.0;
    return (sum / n) / std::sqrt(mean_square);
}

// Mean return over the mean episode depth; 0.0 without episodes.
inline std::optional<double> sterling_ratio_update(ReturnWindowState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.ring.push(x);
    if (s.ring.size() < s.period) return std::nullopt;
    double depths = 0.0;
    std::uint64_t count = 0;
    const double sum = detail::walk_episodes(s.ring, [&](double d) {
        depths = depths + d;
        ++count;
    });
    if (count == 0) return 0.0;
    const double average = depths / static_cast<double>(count);
    if (!(average > 0.0)) return 0.0;
    return (sum / static_cast<double>(s.period)) / average;
}

// Mean return over the root of the summed squared episode depths (not
// divided by their number); 0.0 without episodes.
inline std::optional<double> burke_ratio_update(ReturnWindowState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.ring.push(x);
    if (s.ring.size() < s.period) return std::nullopt;
    double squares = 0.0;
    const double sum = detail::walk_episodes(s.ring, [&](double d) { squares = squares + d * d; });
    if (!(squares > 0.0)) return 0.0;
    return (sum / static_cast<double>(s.period)) / std::sqrt(squares);
}

void calmar_ratio_batch(CalmarRatioState& s, std::span<const double> in, std::span<double> out);
void martin_ratio_batch(ReturnWindowState& s, std::span<const double> in, std::span<double> out);
void sterling_ratio_batch(ReturnWindowState& s, std::span<const double> in, std::span<double> out);
void burke_ratio_batch(ReturnWindowState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx

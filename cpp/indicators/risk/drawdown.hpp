// How far a series of LEVELS (prices, account values) has fallen from its
// highs. MaxDrawdown, AverageDrawdown and PainIndex look only inside the last
// `period` levels and rescan them for every value: a high that has left the
// window no longer counts. DrawdownDuration and RecoveryFactor run over
// everything since construction or reset.
//
// A drawdown is (peak - level) / peak, measured only under a positive peak
// (zero and negative levels are legal input and simply measure nothing), and
// never clipped: a negative level after a positive peak falls by more than 1.
#pragma once
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/window_ring.hpp"
#include "indicators/risk/risk_frame.hpp"

namespace qx {

// MaxDrawdown, AverageDrawdown, PainIndex.
struct LevelWindowState {
    WindowRing<double> ring;  // capacity `period`, oldest first
    std::uint64_t period = 0;

    bool is_ready() const { return ring.size() == period; }
    std::uint64_t warmup_period() const { return period; }
    void reset() { ring.clear(); }
};

struct DrawdownDurationState {
    double peak = -std::numeric_limits<double>::infinity();  // highest level since the start
    std::uint32_t below = 0;                                  // levels since the peak, saturating
    bool seen = false;

    bool is_ready() const { return seen; }
    std::uint64_t warmup_period() const { return 1; }
    void reset() { *this = DrawdownDurationState{}; }
};

struct RecoveryFactorState {
    double first = 0.0;
    double peak = -std::numeric_limits<double>::infinity();
    double max_drawdown = 0.0;
    bool started = false;

    // A first level of zero gives no return to measure, for good (until reset).
    bool is_ready() const { return started && first != 0.0; }
    std::uint64_t warmup_period() const { return 1; }
    void reset() { *this = RecoveryFactorState{}; }
};

// 0 -> PeriodZero, above MAX_PERIOD -> InvalidPeriod.
Result<LevelWindowState> level_window_state_new(std::uint64_t period);
Result<DrawdownDurationState> drawdown_duration_state_new();
Result<RecoveryFactorState> recovery_factor_state_new();

namespace detail {

// Calls f(peak, level) for every level of the window, oldest first, with the
// running peak after that level (from minus infinity).
template <class F>
[[gnu::always_inline]] inline void walk_levels(const WindowRing<double>& ring, F&& f) {
    double peak = -std::numeric_limits<double>::infinity();
    ring.for_each([&](double v) {
        if (v > peak) peak = v;
        f(peak, v);
    });
}

}  // namespace detail

// The deepest drawdown inside the window.
inline std::optional<double> max_drawdown_update(LevelWindowState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.ring.push(x);
    if (s.ring.size() < s.period) return std::nullopt;
    double m = 0.0;
    detail::walk_levels(s.ring, [&](double peak, double v) {
        if (peak > 0.0) {
            const double d = (peak - v) / peak;
            if (d > m) m = d;
        }
    });
    return m;
}

// The drawdowns of every position summed and divided by `period`.
inline std::optional<double> pain_index_update(LevelWindowState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.ring.push(x);
    if (s.ring.size() < s.period) return std::nullopt;
    double sum = 0.0;
    detail::walk_levels(s.ring, [&](double peak, double v) {
        if (peak > 0.0) sum = (peak - v) / peak + sum;
    });
    return sum / static_cast<double>(s.period);
}

// The mean depth of the window's drawdown episodes (an episode opens below the
// running peak and closes at a level back at or above it; one still open
// counts); 0.0 without episodes.
std::optional<double> average_drawdown_update(LevelWindowState& s, double x);

// Levels since the last high (a level equal to the high is a new high).
inline std::optional<std::uint32_t> drawdown_duration_update(DrawdownDurationState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    if (s.seen && x < s.peak) {
        if (s.below != std::numeric_limits<std::uint32_t>::max()) ++s.below;
    } else {
        s.peak = x;
        s.below = 0;
    }
    s.seen = true;
    return s.below;
}

// Total return since the first level over the deepest drawdown since then.
inline std::optional<double> recovery_factor_update(RecoveryFactorState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    if (!s.started) {
        s.first = x;
        s.peak = x;
        s.started = true;
    } else {
        if (x > s.peak) s.peak = x;
        if (s.peak > 0.0) {
            const double d = (s.peak - x) / s.peak;
            if (d > s.max_drawdown) s.max_drawdown = d;
        }
    }
    if (s.first == 0.0) return std::nullopt;
    if (s.max_drawdown == 0.0) return 0.0;
    return (x / s.first - 1.0) / s.max_drawdown;
}

void max_drawdown_batch(LevelWindowState& s, std::span<const double> in, std::span<double> out);
void average_drawdown_batch(LevelWindowState& s, std::span<const double> in, std::span<double> out);
void pain_index_batch(LevelWindowState& s, std::span<const double> in, std::span<double> out);
// The durations as doubles (3 -> 3.0), NaN for a non-finite level.
void drawdown_duration_batch(DrawdownDurationState& s, std::span<const double> in, std::span<double> out);
void recovery_factor_batch(RecoveryFactorState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx

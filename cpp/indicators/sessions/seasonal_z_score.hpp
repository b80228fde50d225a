// SeasonalZScore: each close-to-close return scored against the running mean
// and sample deviation of the earlier returns of the same local hour. An hour
// keeps its returns for good, so a return beyond the double range (a bad
// print's) and a sum of squares that overflows are kept as return_terms.hpp
// says: the hour scores against what its formula keeps, never against an
// infinity or a NaN for good.
#pragma once
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "indicators/sessions/return_terms.hpp"
#include "indicators/sessions/session_calendar.hpp"

namespace qx {

struct SeasonalZScoreState {
    std::optional<double> prev_close;
    std::optional<double> last_score;
    std::array<std::uint64_t, 24> counts{};  // returns seen per local hour
    std::array<double, 24> means{};          // their running means (Welford)
    std::array<double, 24> m2{};             // their sums of squared deviations from the mean (infinite: in `wide`)
    std::array<double, 24> wide{};           // a sum that overflowed, scaled by 2^-1100 (return_terms.hpp)
    std::int32_t utc_offset_minutes = 0;

    bool is_ready() const { return last_score.has_value(); }
    std::uint64_t warmup_period() const { return 2; }
    void reset() {
        prev_close.reset();
        last_score.reset();
        counts.fill(0);
        means.fill(0.0);
        m2.fill(0.0);
        wide.fill(0.0);
    }
};

inline Result<SeasonalZScoreState> seasonal_z_score_state_new(std::int32_t utc_offset_minutes) {
    SeasonalZScoreState s;
    s.utc_offset_minutes = utc_offset_minutes;
    return s;
}

// An hour whose return lies beyond the range, or whose sum of squared
// deviations overflows or has overflowed before (every later step of such an
// hour comes here, its sum being marked infinite): the score `z` taken
// against the scaled sum where the hour keeps one, then the return joins the
// hour held in range and the sum goes on scaled (return_terms.hpp), from the
// hour's mean before the step. Out of the step's loop.
[[gnu::noinline, gnu::cold]] inline double seasonal_z_score_widen(SeasonalZScoreState& s, std::size_t h, double r,
                                                                 std::uint64_t n, double z) {
    const double old_mean = s.means[h];
    if (n >= 2 && s.m2[h] > DBL_MAX) z = (r - old_mean) / m2_root(s.m2[h], s.wide[h], static_cast<double>(n - 1));
    r = within_range(r);
    const double new_mean = (r - old_mean) / static_cast<double>(n + 1) + old_mean;
    s.means[h] = new_mean;
    const double m2 = s.m2[h] + (r - new_mean) * (r - old_mean);
    if (m2 <= DBL_MAX) {
        s.m2[h] = m2;
    } else {
        s.wide[h] = widened_m2(s.m2[h], s.wide[h], r - new_mean, r - old_mean);
        s.m2[h] = std::numeric_limits<double>::infinity();
    }
    return z;
}

// The return is scored before it joins its hour, so it is never compared with
// itself; an hour scores from its third return on.
[[gnu::always_inline]] inline std::optional<double> seasonal_z_score_update(SeasonalZScoreState& s, const Candle& c) {
    if (!s.prev_close) {
        s.prev_close = c.close;
        return std::nullopt;
    }
    const std::size_t h = static_cast<std::size_t>(candle_hour(c.timestamp, s.utc_offset_minutes));
    const double r = ratio_return(*s.prev_close, c.close);
    const std::uint64_t n = s.counts[h];
    double z = 0.0;
    if (n >= 2) {
        const double variance = s.m2[h] / static_cast<double>(n - 1);
        if (variance > 0.0) z = (r - s.means[h]) / std::sqrt(variance);
    }
    const double old_mean = s.means[h];
    s.counts[h] = n + 1;
    const double new_mean = (r - old_mean) / static_cast<double>(n + 1) + old_mean;
    const double m2 = s.m2[h] + (r - new_mean) * (r - old_mean);
    // A return beyond the range makes m2 infinite or NaN too, and so does a
    // sum kept scaled: one test.
    if (m2 <= DBL_MAX) [[likely]] {
        s.means[h] = new_mean;
        s.m2[h] = m2;
    } else {
        z = seasonal_z_score_widen(s, h, r, n, z);
    }
    s.prev_close = c.close;
    if (n < 2) return std::nullopt;
    s.last_score = z;
    return z;
}

}  // namespace qx

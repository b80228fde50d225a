// CyberneticCycle (a two-pole high-pass over a four-tap smoothed price),
// InstantaneousTrendline (a two-pole low-pass on the price) and
// CenterOfGravity (the weighted balance point of the last `period` prices).
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct CyberneticCycleState {
    double x1 = 0.0, x2 = 0.0, x3 = 0.0;  // the finite inputs before the current one, newest first
    double s1 = 0.0, s2 = 0.0;            // the smoothed values before the current one
    double c1 = 0.0, c2 = 0.0;            // the last two cycle values
    // Finite inputs taken, saturating at 4. After n inputs the n newest of
    // each history exist; the recursion needs three, the four-tap smoother four.
    std::uint8_t seen = 0;
    std::optional<double> last;
    std::uint64_t period = 0;
    double alpha = 0.0;
    double k = 0.0;                // ((-0.5 * alpha) + 1)^2
    double m2 = 0.0, msq = 0.0;    // twice (1 - alpha) and (1 - alpha)^2

    std::optional<double> value() const { return last; }
    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return 1; }
    void reset() {
        x1 = x2 = x3 = s1 = s2 = c1 = c2 = 0.0;
        seen = 0;
        last.reset();
    }
};

Result<CyberneticCycleState> cybernetic_cycle_state_new(std::uint64_t period);

inline std::optional<double> cybernetic_cycle_update(CyberneticCycleState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    if (s.seen < 4) [[unlikely]]
        s.seen += 1;
    const double sm = s.seen == 4 ? (s.x3 + (2.0 * s.x2 + (2.0 * s.x1 + x))) / 6.0 : x;
    double c;
    if (s.seen >= 3) [[likely]] {
        c = (s.m2 * s.c1 + (s.s2 + (sm - (s.s1 + s.s1))) * s.k) - s.msq * s.c2;
    } else {
        const double p1 = s.seen >= 2 ? s.x1 : x;
        c = ((x - 2.0 * p1) + x) * 0.25;  // x2 is not there yet: it stands in as x
    }
    s.x3 = s.x2;
    s.x2 = s.x1;
    s.x1 = x;
    s.s2 = s.s1;
    s.s1 = sm;
    s.c2 = s.c1;
    s.c1 = c;
    s.last = c;
    return c;
}

void cybernetic_cycle_batch(CyberneticCycleState& s, std::span<const double> in, std::span<double> out);

struct InstantaneousTrendlineState {
    double x1 = 0.0, x2 = 0.0;  // the finite inputs before the current one, newest first
    double t1 = 0.0, t2 = 0.0;  // the last two trend values
    std::optional<double> last;
    std::uint64_t period = 0;
    double alpha = 0.0;
    double k0 = 0.0, k1 = 0.0, k2 = 0.0, m2 = 0.0, msq = 0.0;  // fixed at construction
    std::uint64_t count = 0;

    std::optional<double> value() const { return last; }
    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return 1; }
    void reset() {
        x1 = x2 = t1 = t2 = 0.0;
        last.reset();
        count = 0;
    }
};

Result<InstantaneousTrendlineState> instantaneous_trendline_state_new(std::uint64_t period);

inline std::optional<double> instantaneous_trendline_update(InstantaneousTrendlineState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.count += 1;
    double t;
    if (s.count > 6) [[likely]] {
        t = (s.m2 * s.t1 + ((s.x1 * s.k1 + x * s.k0) - s.x2 * s.k2)) - s.msq * s.t2;
    } else {
        const double p1 = s.count >= 2 ? s.x1 : x;
        const double p2 = s.count >= 3 ? s.x2 : x;
        t = ((x + 2.0 * p1) + p2) * 0.25;
    }
    s.x2 = s.x1;
    s.x1 = x;
    s.t2 = s.t1;
    s.t1 = t;
    s.last = t;
    return t;
}

void instantaneous_trendline_batch(InstantaneousTrendlineState& s, std::span<const double> in,
                                   std::span<double> out);

struct CenterOfGravityState {
    std::optional<double> last;
    WindowRing<double> window;
    std::uint64_t period = 0;

    std::optional<double> value() const { return last; }
    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        last.reset();
        window.clear();
    }
};

Result<CenterOfGravityState> center_of_gravity_state_new(std::uint64_t period);
std::optional<double> center_of_gravity_update(CenterOfGravityState& s, double x);
void center_of_gravity_batch(CenterOfGravityState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx

// Advance/decline breadth: the cumulative line, the count ratios, Trin, the
// up/down volume ratio, the McClellan oscillator and summation index, and the
// breadth thrust. Counts enter double arithmetic converted one by one; the
// count floors are taken on the integers, the volume floors on the doubles.
#pragma once
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "indicators/base/ema.hpp"
#include "indicators/order_flow/breadth_cross_section.hpp"

namespace qx {

// A breadth state whose value depends on its own tick alone.
struct BreadthReadyState {
    bool ready = false;
    bool is_ready() const { return ready; }
    std::uint64_t warmup_period() const { return 1; }
    void reset() { ready = false; }
};
inline Result<BreadthReadyState> breadth_ready_state_new() { return BreadthReadyState{}; }

// A running line of per-tick values (AdvanceDecline, AdVolumeLine, CumulativeVolumeIndex).
struct BreadthLineState {
    double line = 0.0;
    bool ready = false;
    bool is_ready() const { return ready; }
    std::uint64_t warmup_period() const { return 1; }
    void reset() { *this = BreadthLineState{}; }
};
inline Result<BreadthLineState> breadth_line_state_new() { return BreadthLineState{}; }

inline double as_double(std::uint64_t n) { return static_cast<double>(n); }
inline std::uint64_t floor_one(std::uint64_t n) { return n < 1 ? 1 : n; }
inline double floor_one(double v) { return v < 1.0 ? 1.0 : v; }

// ---- steps

inline std::optional<double> advance_decline_step(BreadthLineState& s, const CrossSection& cs) {
    const BreadthCounts c = breadth_counts(cs);
    const double net = as_double(c.advancing) - as_double(c.declining);
    s.line = net + s.line;
    s.ready = true;
    return s.line;
}

inline std::optional<double> advance_decline_ratio_step(BreadthReadyState& s, const CrossSection& cs) {
    const BreadthCounts c = breadth_counts(cs);
    s.ready = true;
    return as_double(c.advancing) / as_double(floor_one(c.declining));
}

inline std::optional<double> absolute_breadth_index_step(BreadthReadyState& s, const CrossSection& cs) {
    const BreadthCounts c = breadth_counts(cs);
    s.ready = true;
    return std::fabs(as_double(c.advancing) - as_double(c.declining));
}

inline std::optional<double> trin_step(BreadthReadyState& s, const CrossSection& cs) {
    const BreadthCounts c = breadth_counts(cs);
    const BreadthVolumes v = breadth_volumes(cs);
    s.ready = true;
    const double counts = as_double(c.advancing) / as_double(floor_one(c.declining));
    const double volumes = floor_one(v.advancing) / floor_one(v.declining);
    return counts / volumes;
}

inline std::optional<double> up_down_volume_ratio_step(BreadthReadyState& s, const CrossSection& cs) {
    const BreadthVolumes v = breadth_volumes(cs);
    s.ready = true;
    return v.advancing / floor_one(v.declining);
}

// The McClellan averages: a 10% and a 5% exponential average of the
// ratio-adjusted net advances, seeded with the first tick's value.
struct McClellanAverages {
    double fast = 0.0;
    double slow = 0.0;
    bool seeded = false;
    bool ready = false;
    bool is_ready() const { return ready; }
    std::uint64_t warmup_period() const { return 1; }
    void reset() { *this = McClellanAverages{}; }
};
inline Result<McClellanAverages> mcclellan_oscillator_state_new() { return McClellanAverages{}; }

// (A - D) / max(A + D, 1) * 1000, in [-1000, 1000].
inline double ratio_adjusted_net_advances(const BreadthCounts& c) {
    return (as_double(c.advancing) - as_double(c.declining)) / as_double(floor_one(c.advancing + c.declining)) *
           1000.0;
}

inline double mcclellan_step(McClellanAverages& m, const CrossSection& cs) {
    const double x = ratio_adjusted_net_advances(breadth_counts(cs));
    if (m.seeded) {
        m.fast = (x - m.fast) * 0.1 + m.fast;
        m.slow = (x - m.slow) * 0.05 + m.slow;
    } else {
        m.fast = x;
        m.slow = x;
        m.seeded = true;
    }
    m.ready = true;
    return m.fast - m.slow;
}
inline std::optional<double> mcclellan_oscillator_step(McClellanAverages& m, const CrossSection& cs) {
    return mcclellan_step(m, cs);
}

struct McClellanSummationState {
    double sum = 0.0;
    McClellanAverages averages;
    bool ready = false;
    bool is_ready() const { return ready; }
    std::uint64_t warmup_period() const { return 1; }
    void reset() { *this = McClellanSummationState{}; }
};
inline Result<McClellanSummationState> mcclellan_summation_state_new() { return McClellanSummationState{}; }
inline std::optional<double> mcclellan_summation_step(McClellanSummationState& s, const CrossSection& cs) {
    const double o = mcclellan_step(s.averages, cs);
    s.sum = o + s.sum;
    s.ready = true;
    return s.sum;
}

// BreadthThrust(period): the advancing share of the members that moved,
// averaged by an SMA-seeded exponential average.
inline std::optional<double> breadth_thrust_step(EmaState& s, const CrossSection& cs) {
    const BreadthCounts c = breadth_counts(cs);
    const double r = as_double(c.advancing) / as_double(floor_one(c.advancing + c.declining));
    return ema_update(s, r);
}

}  // namespace qx

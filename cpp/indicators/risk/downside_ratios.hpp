// SortinoRatio, UpsidePotentialRatio and OmegaRatio: each window of returns
// split at a fixed level, the minimum acceptable return `mar` or the
// `threshold`. The downside deviation of the first two divides by the window
// length, not by the number of values below `mar`.
//
// SortinoRatio keeps the window's sum (rebuilt every `period` values, and
// also once a value dwarfing the window has left it, whose residue would
// otherwise stay in the mean until then) and rescans the window for its
// downside deviation (the batch keeps each value's term as it arrives and
// sums the window's terms, in the scan's order); UpsidePotentialRatio keeps
// both of its sums running and never rebuilds them for ordinary input, so
// their rounding residue stays part of its results (only a sum made
// non-finite, or one that a term dwarfing every other in the window has just
// left, is summed again). Each of its sums takes terms from one side of `mar`
// only: once the last value on that side has left, the window still holds
// others and nothing dwarfs them, so the sum keeps a residue of the terms
// that left. The count of each sum's terms other than zero tells such a
// window apart, and it reads as one that never held such a value does.
// OmegaRatio rescans the window for both sides (its batch as SortinoRatio's).
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/running_sum.hpp"
#include "indicators/base/window_ring.hpp"
#include "indicators/risk/risk_frame.hpp"

namespace qx {

struct SortinoRatioState {
    WindowRing<double> ring;  // capacity `period`, oldest first
    std::uint64_t period = 0;
    double mar = 0.0;
    double window_sum = 0.0;  // the ring's values
    std::uint64_t updates_since_resum = 0;

    bool is_ready() const { return ring.size() == period; }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        ring.clear();
        window_sum = 0.0;
        updates_since_resum = 0;
    }
};

struct UpsidePotentialRatioState {
    WindowRing<double> ring;
    std::uint64_t period = 0;
    double mar = 0.0;
    double upside_sum = 0.0;           // sum of max(v - mar, 0) over the ring
    double downside_square_sum = 0.0;  // sum of min(v - mar, 0)^2 over the ring
    std::uint64_t upside_terms = 0;    // the ring's terms of each sum other than zero
    std::uint64_t downside_terms = 0;

    bool is_ready() const { return ring.size() == period; }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        ring.clear();
        upside_sum = 0.0;
        downside_square_sum = 0.0;
        upside_terms = 0;
        downside_terms = 0;
    }
};

struct OmegaRatioState {
    WindowRing<double> ring;
    std::uint64_t period = 0;
    double threshold = 0.0;

    bool is_ready() const { return ring.size() == period; }
    std::uint64_t warmup_period() const { return period; }
    void reset() { ring.clear(); }
};

// Below 2 -> "sortino ratio needs period >= 2"; any mar.
Result<SortinoRatioState> sortino_ratio_state_new(std::uint64_t period, double mar);
// Below 2 -> "upside potential ratio needs period >= 2"; then mar not finite
// -> InvalidParameter "mar must be finite".
Result<UpsidePotentialRatioState> upside_potential_ratio_state_new(std::uint64_t period, double mar);
// 0 -> PeriodZero; any threshold.
Result<OmegaRatioState> omega_ratio_state_new(std::uint64_t period, double threshold);

namespace detail {
[[gnu::noinline]] void sortino_resum(SortinoRatioState& s);
// The window's sum afresh, oldest first, from -0.0: the rhythm's re-summing,
// and the guard's once a value dwarfing the window has left it.
struct SortinoWindowSum {
    template <class View>
    double operator()(const View& w) const {
        double total = -0.0;
        w.for_each([&](double v) { total = total + v; });
        return total;
    }
};
inline constexpr SortinoWindowSum sortino_window_sum{};
inline double upside_of(double v, double mar) {
    const double d = v - mar;
    return d > 0.0 ? d : 0.0;
}
inline double downside_square_of(double v, double mar) {
    const double d = v - mar;
    const double m = d < 0.0 ? d : 0.0;
    return m * m;
}
}  // namespace detail

namespace detail {
// The step up to its scan: the ring, the window's sum, its rhythm and guard.
[[gnu::always_inline]] inline void sortino_push(SortinoRatioState& s, double x) {
    double gone = 0.0;
    if (s.ring.push(x, gone)) s.window_sum = s.window_sum - gone;
    s.window_sum = x + s.window_sum;
    if (++s.updates_since_resum >= s.period)
        detail::sortino_resum(s);
    else
        guard_sums(s.ring, gone, x, abs_magnitude, detail::sortino_window_sum, s.window_sum);
}
// A value's term of the downside sum: its square below mar, else +0.0 (a
// select, not a branch: +0.0 added to the sum, never -0.0, leaves it as it was).
[[gnu::always_inline]] inline double sortino_term(double v, double mar) {
    const double d = v - mar;
    return kept_or_zero(d < 0.0, d * d);
}
// The ratio of a full window whose terms, added oldest first to +0.0, made `acc`.
[[gnu::always_inline]] inline double sortino_ratio_of(const SortinoRatioState& s, double acc) {
    const double n = static_cast<double>(s.period);
    const double mean = s.window_sum / n;
    const double q = acc / n;
    if (q == 0.0) return 0.0;
    return (mean - s.mar) / std::sqrt(q);
}
}  // namespace detail

// Mean excess over mar per unit of downside deviation; 0.0 when nothing in
// the window lies below mar.
[[gnu::always_inline]] inline std::optional<double> sortino_ratio_update(SortinoRatioState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    detail::sortino_push(s, x);
    if (s.ring.size() < s.period) return std::nullopt;
    const double mar = s.mar;
    double acc = 0.0;
    s.ring.for_each([&](double v) { acc = detail::sortino_term(v, mar) + acc; });
    return detail::sortino_ratio_of(s, acc);
}

// Mean upside over mar per unit of downside deviation; 0.0 when no term of
// the downside sum is kept, or the sum is not above zero, and also when
// nothing in the window lies above mar.
[[gnu::always_inline]] inline std::optional<double> upside_potential_ratio_update(UpsidePotentialRatioState& s,
                                                                                  double x) {
    if (!is_finite(x)) return std::nullopt;
    const double mar = s.mar;
    double gone;
    const bool left = s.ring.push(x, gone);
    double gone_up = 0.0, gone_down2 = 0.0;
    if (left) {
        gone_up = detail::upside_of(gone, mar);
        gone_down2 = detail::downside_square_of(gone, mar);
        s.upside_sum = s.upside_sum - gone_up;
        s.downside_square_sum = s.downside_square_sum - gone_down2;
    }
    const double up = detail::upside_of(x, mar), down2 = detail::downside_square_of(x, mar);
    s.upside_sum = up + s.upside_sum;
    s.downside_square_sum = down2 + s.downside_square_sum;
    s.upside_terms = count_nonzero(s.upside_terms, up, gone_up);
    s.downside_terms = count_nonzero(s.downside_terms, down2, gone_down2);
    // One test for both sums, over |v - mar| (the sums' terms are d and d^2
    // of it, of different orders).
    const auto distance = [mar](double v) { return std::fabs(v - mar); };
    guard_sums_by(
        [&s] { return s.ring.view(); }, ring_magnitudes(distance), left ? distance(gone) : 0.0, distance(x),
        [mar](const auto& r) {
            return std::array{window_sum(r, [mar](double v) { return detail::upside_of(v, mar); }),
                              window_sum(r, [mar](double v) { return detail::downside_square_of(v, mar); })};
        },
        s.upside_sum, s.downside_square_sum);
    if (s.ring.size() < s.period) return std::nullopt;
    const double n = static_cast<double>(s.period);
    const double g = s.downside_square_sum / n;
    if ((s.downside_terms == 0) | !(g > 0.0)) return 0.0;
    const double upside = s.upside_terms != 0 ? s.upside_sum : 0.0;
    return (upside / n) / std::sqrt(g);
}

namespace detail {
// A value's gain above the threshold and its shortfall below it (negative),
// each +0.0 on the other side: selects, not branches; +0.0 added to the gain
// or taken from the loss (neither can be -0.0) leaves it as it was.
[[gnu::always_inline]] inline std::array<double, 2> omega_terms(double v, double threshold) {
    const double d = v - threshold;
    return {kept_or_zero(d >= 0.0, d), kept_or_zero(d < 0.0, d)};
}
[[gnu::always_inline]] inline double omega_ratio_of(double gain, double loss) {
    if (loss != 0.0) return gain / loss;
    return gain != 0.0 ? std::numeric_limits<double>::infinity() : 1.0;
}
}  // namespace detail

// Gain above the threshold over shortfall below it; +inf with no shortfall
// and some gain, 1.0 with neither.
[[gnu::always_inline]] inline std::optional<double> omega_ratio_update(OmegaRatioState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.ring.push(x);
    if (s.ring.size() < s.period) return std::nullopt;
    const double t = s.threshold;
    double gain = 0.0, loss = 0.0;
    s.ring.for_each([&](double v) {
        const auto [up, down] = detail::omega_terms(v, t);
        gain = gain + up;
        loss = loss - down;
    });
    return detail::omega_ratio_of(gain, loss);
}

void sortino_ratio_batch(SortinoRatioState& s, std::span<const double> in, std::span<double> out);
void upside_potential_ratio_batch(UpsidePotentialRatioState& s, std::span<const double> in, std::span<double> out);
void omega_ratio_batch(OmegaRatioState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx

// Hedge ratios of one price series against another: the rolling beta of the
// prices and of their log returns, the residual against the rolling
// least-squares line, and a Kalman filter tracking slope and intercept.
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/pair_moment_window.hpp"
#include "indicators/statistics/pair_correlation.hpp"

namespace qx {

// Beta (x = asset, y = benchmark) and BetaNeutralSpread (x = a, y = b).
struct BetaState {
    PairMomentWindow w;
    std::uint64_t period = 0;

    bool is_ready() const { return w.is_full(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() { w.clear(); }
};

Result<BetaState> beta_state_new(std::uint64_t period);
Result<BetaState> beta_neutral_spread_state_new(std::uint64_t period);

// Both finite: each less itself is 0, never NaN (one compare for the two).
[[gnu::always_inline]] inline bool both_finite(double a, double b) { return (a - a) + (b - b) == 0.0; }

inline std::optional<double> beta_update(BetaState& s, double asset, double benchmark) {
    if (!both_finite(asset, benchmark)) return std::nullopt;
    s.w.push(asset, benchmark);
    if (!s.w.is_full()) return std::nullopt;
    return s.w.slope_x_on_y();
}

inline std::optional<double> beta_neutral_spread_update(BetaState& s, double a, double b) {
    if (!both_finite(a, b)) return std::nullopt;
    PairMomentWindow& w = s.w;
    w.push(a, b);
    if (!w.is_full()) return std::nullopt;
    return pair_reading::residual(w.sum_x, w.sum_y, w.sum_xx, w.sum_yy, w.sum_xy, w.count(), w.pivot_x, w.pivot_y,
                                  a, b);
}

void beta_batch(BetaState& s, std::span<const double> asset, std::span<const double> benchmark,
                std::span<double> out);
void beta_neutral_spread_batch(BetaState& s, std::span<const double> a, std::span<const double> b,
                               std::span<double> out);

// PairwiseBeta: the beta of the log returns; the class keeps the previous
// prices, as the changes of two series do.
using PairwiseBetaState = ReturnPairState;

Result<PairwiseBetaState> pairwise_beta_state_new(std::uint64_t period);

// The core on two log returns. A return that is not finite (a quotient that
// overflowed or underflowed to zero) is refused: nothing, window untouched.
inline std::optional<double> pairwise_beta_returns_update(PairwiseBetaState& s, double ra, double rb) {
    if (!is_finite(ra) || !is_finite(rb)) return std::nullopt;
    s.w.push(ra, rb);
    if (!s.w.is_full()) return std::nullopt;
    return s.w.slope_x_on_y();
}

// Prices must be finite and above zero; the previous prices move before the
// returns are formed.
inline std::optional<double> pairwise_beta_update(PairwiseBetaState& s, double a, double b) {
    if (!(is_finite(a) && a > 0.0 && is_finite(b) && b > 0.0)) return std::nullopt;
    if (!s.has_previous) {
        s.has_previous = true;
        s.previous_a = a;
        s.previous_b = b;
        return std::nullopt;
    }
    const double pa = s.previous_a, pb = s.previous_b;
    s.previous_a = a;
    s.previous_b = b;
    return pairwise_beta_returns_update(s, std::log(a / pa), std::log(b / pb));
}

void pairwise_beta_batch(PairwiseBetaState& s, std::span<const double> a, std::span<const double> b,
                         std::span<double> out);

// The feed of pair_window_batch for PairwiseBeta: the previous prices in
// locals, moved by every pair of valid prices, and the log returns, refused
// when one is not finite (as pairwise_beta_update does).
struct PairLogReturns {
    double previous_a = 0.0, previous_b = 0.0;

    void start(const PairwiseBetaState& s) {
        previous_a = s.previous_a;
        previous_b = s.previous_b;
    }
    [[gnu::always_inline]] bool operator()(double a, double b, double& ra, double& rb) {
        if (!(is_finite(a) && a > 0.0 && is_finite(b) && b > 0.0)) return false;
        const double pa = previous_a, pb = previous_b;
        previous_a = a;
        previous_b = b;
        ra = std::log(a / pa);
        rb = std::log(b / pb);
        return is_finite(ra) && is_finite(rb);
    }
    void settle(PairwiseBetaState& s) const {
        s.previous_a = previous_a;
        s.previous_b = previous_b;
    }
};

// KalmanHedgeRatio: state (hedge_ratio, intercept) as a random walk, observed
// through a = hedge_ratio * b + intercept + noise.
struct KalmanHedgeState {
    double p00 = 0.0, p01 = 0.0, p10 = 0.0, p11 = 0.0;
    double delta = 0.0;
    double process_var = 0.0;
    double observation_var = 0.0;
    double hedge_ratio = 0.0;
    double intercept = 0.0;
    std::uint64_t updates = 0;

    bool is_ready() const { return updates > 0; }
    std::uint64_t warmup_period() const { return 1; }
    void reset() {
        p00 = p01 = p10 = p11 = 0.0;
        hedge_ratio = intercept = 0.0;
        updates = 0;
    }
};

Result<KalmanHedgeState> kalman_hedge_ratio_state_new(double delta, double observation_var);
// (hedge_ratio, intercept, spread against the prior estimate).
std::optional<std::array<double, 3>> kalman_hedge_update(KalmanHedgeState& s, double a, double b);
void kalman_hedge_ratio_batch(KalmanHedgeState& s, std::span<const double> a, std::span<const double> b,
                              Rows<3> out);

}  // namespace qx

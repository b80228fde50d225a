/*
 * Builds the hedge-ratio states and runs them over two price spans. The three rolling kinds share
 * the `pair_window_batch` path and differ in the feed (raw prices or log returns) and in the
 * reading (slope or residual). The Kalman filter keeps a 2x2 covariance `p` alongside the estimate
 * and does one predict-and-correct step per finite pair.
 */
#include "indicators/statistics/hedge_ratios.hpp"

#include <cmath>

#include "core/batch.hpp"
#include "core/period.hpp"
#include "indicators/statistics/window_params.hpp"

namespace qx {

namespace {

// Shared by Beta and BetaNeutralSpread. `message` becomes the error when `check_window` refuses
// `period` for being under 2.
Result<BetaState> beta_window_new(std::uint64_t period, const char* message) {
    if (auto e = check_window(period, 2, message)) return *e;
    BetaState s;
    s.w = PairMomentWindow(period, PairSpreads::second);  // the line of the first on the second
    s.period = period;
    return s;
}

}  // namespace

Result<BetaState> beta_state_new(std::uint64_t period) { return beta_window_new(period, "beta needs period >= 2"); }
Result<BetaState> beta_neutral_spread_state_new(std::uint64_t period) {
    return beta_window_new(period, "beta-neutral spread needs period >= 2");
}

void beta_batch(BetaState& s, std::span<const double> asset, std::span<const double> benchmark,
                std::span<double> out) {
    pair_window_batch(s, &BetaState::w, asset, benchmark, out, inline_step<beta_update>, PairAsItComes{},
                      pair_reading::SlopeReading{});
}
void beta_neutral_spread_batch(BetaState& s, std::span<const double> a, std::span<const double> b,
                               std::span<double> out) {
    pair_window_batch(s, &BetaState::w, a, b, out, inline_step<beta_neutral_spread_update>, PairAsItComes{},
                      pair_reading::ResidualReading{});
}

Result<PairwiseBetaState> pairwise_beta_state_new(std::uint64_t period) {
    return return_pair_state_new(period, "pairwise beta needs period >= 2", PairSpreads::second);
}

void pairwise_beta_batch(PairwiseBetaState& s, std::span<const double> a, std::span<const double> b,
                         std::span<double> out) {
    pair_window_batch(s, &PairwiseBetaState::w, a, b, out, inline_step<pairwise_beta_update>, PairLogReturns{},
                      pair_reading::SlopeReading{});
}

Result<KalmanHedgeState> kalman_hedge_ratio_state_new(double delta, double observation_var) {
    if (!(is_finite(delta) && delta > 0.0 && delta < 1.0))
        return CoreError::invalid_parameter("kalman hedge ratio needs delta in (0, 1)");
    if (!(is_finite(observation_var) && observation_var > 0.0))
        return CoreError::invalid_parameter("kalman hedge ratio needs observation_var > 0");
    KalmanHedgeState s;
    s.delta = delta;
    // The process variance is delta / (1 - delta): delta 0.5 gives 1.0, delta 0.01 gives about
    // 0.0101.
    s.process_var = delta / (1.0 - delta);
    s.observation_var = observation_var;
    return s;
}

std::optional<std::array<double, 3>> kalman_hedge_update(KalmanHedgeState& s, double a, double b) {
    if (!is_finite(a) || !is_finite(b)) return std::nullopt;
    double q00 = s.p00, q11 = s.p11;
    // Process noise is added only from the second update on. From a reset, with a zero covariance,
    // both gains are 0, so the first update leaves (0, 0) unchanged and only raises the count.
    if (s.updates > 0) {
        q00 = q00 + s.process_var;
        q11 = q11 + s.process_var;
    }
    const double q01 = s.p01, q10 = s.p10;
    // The residual against the prior estimate, returned as the spread.
    const double e = a - (b * s.hedge_ratio + s.intercept);
    // With observation row H = (b, 1), h is H·Q, sv is H·Q·Hᵀ plus the observation variance, and k
    // is the gain Q·Hᵀ / sv.
    const double h0 = q10 + b * q00;
    const double h1 = q11 + b * q01;
    const double sv = (b * h0 + h1) + s.observation_var;
    const double k0 = (q01 + b * q00) / sv;
    const double k1 = (q11 + b * q10) / sv;
    s.hedge_ratio = e * k0 + s.hedge_ratio;
    s.intercept = e * k1 + s.intercept;
    // The covariance update is Q - K·H·Q.
    s.p00 = q00 - h0 * k0;
    s.p01 = q01 - k0 * h1;
    s.p10 = q10 - k1 * h0;
    s.p11 = q11 - k1 * h1;
    s.updates = s.updates + 1;
    return std::array<double, 3>{s.hedge_ratio, s.intercept, e};
}

void kalman_hedge_ratio_batch(KalmanHedgeState& s, std::span<const double> a, std::span<const double> b,
                              Rows<3> out) {
    // Each accepted pair fills a row of three: hedge ratio, intercept and prior spread.
    default_pair_batch_rows<3>(s, a, b, out.data, kalman_hedge_update);
}

}  // namespace qx

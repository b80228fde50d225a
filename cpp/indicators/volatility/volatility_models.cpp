/*
 * Creates EWMA volatility and GARCH(1,1) states after validating their parameters. Each model's
 * batch passes that model's step function to local_batch inside run_route.
 */
#include "indicators/volatility/volatility_models.hpp"

#include "core/batch.hpp"
#include "core/fast_batch.hpp"

namespace qx {

Result<EwmaVolatilityState> ewma_volatility_state_new(double lambda_) {
    // The negated form also rejects NaN, and both 0 and 1 are excluded.
    if (!(is_finite(lambda_) && lambda_ > 0.0 && lambda_ < 1.0))
        return CoreError::invalid_parameter("EWMA volatility lambda must be in the open interval (0, 1)");
    EwmaVolatilityState s;
    s.lambda_ = lambda_;
    return s;
}

void ewma_volatility_batch(EwmaVolatilityState& s, std::span<const double> in, std::span<double> out) {
    run_route([&] { local_batch(s, in, out, inline_step<ewma_volatility_update>); });
}

Result<Garch11State> garch11_state_new(double omega, double alpha, double beta) {
    // Finiteness is checked first, so the sign and sum comparisons below only ever see real
    // numbers.
    if (!(is_finite(omega) && is_finite(alpha) && is_finite(beta)))
        return CoreError::invalid_parameter("GARCH(1,1) parameters must be finite");
    if (omega <= 0.0) return CoreError::invalid_parameter("GARCH(1,1) omega must be > 0");
    if (alpha < 0.0 || beta < 0.0) return CoreError::invalid_parameter("GARCH(1,1) alpha and beta must be >= 0");
    // This keeps the divisor at 776 strictly positive.
    if (alpha + beta >= 1.0)
        return CoreError::invalid_parameter("GARCH(1,1) requires alpha + beta < 1 (covariance stationarity)");
    Garch11State s;
    s.omega = omega;
    s.alpha = alpha;
    s.beta = beta;
    // omega / (1 - alpha - beta); for example, omega 0.1, alpha 0.1 and beta 0.8 give 0.1 / 0.1 =
    // 1.0.
    s.unconditional_variance = omega / ((1.0 - alpha) - beta);
    return s;
}

void garch11_batch(Garch11State& s, std::span<const double> in, std::span<double> out) {
    run_route([&] { local_batch(s, in, out, inline_step<garch11_update>); });
}

}  // namespace qx

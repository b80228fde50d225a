// Volatility models on log returns: the exponentially weighted variance
// (EwmaVolatility) and the GARCH(1,1) conditional variance (Garch11). Both
// report the per-period volatility, the square root of the current variance.
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"

namespace qx {

// A price the models take: finite and above zero (positive subnormals too).
inline bool model_accepts_price(double p) { return is_finite(p) && p > 0.0; }

// The models' return is ln(p / previous) by log_ratio, so that two accepted
// prices always give a finite return: a print of 5e-324 beside prices about
// 100 gives about -749 and then +749, where the log of the rounded quotient
// would be -inf and then +inf. A finite return keeps the variance
// finite: its square is below 2.2e6 (the widest ratio of positive doubles
// has a log below 1490), and each recursion weighs such squares and its own
// past with weights summing to less than 1 (plus omega), so the state stays
// within double range and the print's term decays by lambda (or beta) at
// each step, as in exact arithmetic, instead of an infinity kept for good.

struct EwmaVolatilityState {
    std::optional<double> prev_price;
    std::optional<double> variance;
    std::optional<double> value;
    double lambda_ = 0.0;

    bool is_ready() const { return value.has_value(); }
    std::uint64_t warmup_period() const { return 2; }
    void reset() {
        prev_price.reset();
        variance.reset();
        value.reset();
    }
};

// lambda_ must be finite and inside (0, 1).
Result<EwmaVolatilityState> ewma_volatility_state_new(double lambda_);

// A price that is not accepted gives nothing and changes nothing.
inline std::optional<double> ewma_volatility_update(EwmaVolatilityState& s, double p) {
    if (!model_accepts_price(p)) return std::nullopt;
    if (!s.prev_price) {
        s.prev_price = p;
        return std::nullopt;
    }
    const double r = log_ratio(p, *s.prev_price);
    s.prev_price = p;
    const double lambda = s.lambda_;
    s.variance = s.variance ? ((1.0 - lambda) * r) * r + *s.variance * lambda : r * r;
    const double v = *s.variance;
    const double out = std::sqrt(v > 0.0 ? v : 0.0);
    s.value = out;
    return out;
}

void ewma_volatility_batch(EwmaVolatilityState& s, std::span<const double> in, std::span<double> out);

struct Garch11State {
    std::optional<double> prev_price;
    // The variance the last step reported and that step's squared return,
    // present together.
    std::optional<double> variance;
    double last_sq_return = 0.0;
    std::optional<double> value;
    double omega = 0.0;
    double alpha = 0.0;
    double beta = 0.0;
    double unconditional_variance = 0.0;

    bool is_ready() const { return value.has_value(); }
    std::uint64_t warmup_period() const { return 2; }
    std::array<double, 3> params() const { return {omega, alpha, beta}; }
    void reset() {
        prev_price.reset();
        variance.reset();
        last_sq_return = 0.0;
        value.reset();
    }
};

// Checks in order: all three finite; omega > 0; alpha and beta >= 0;
// alpha + beta < 1.
Result<Garch11State> garch11_state_new(double omega, double alpha, double beta);

// The variance reported comes from the returns before this one: the current
// squared return enters the next step's variance. The first value is the
// square root of the unconditional variance.
inline std::optional<double> garch11_update(Garch11State& s, double p) {
    if (!model_accepts_price(p)) return std::nullopt;
    if (!s.prev_price) {
        s.prev_price = p;
        return std::nullopt;
    }
    const double q = log_ratio(p, *s.prev_price);
    const double r2 = q * q;
    s.prev_price = p;
    const double s2 = s.variance ? (s.omega + s.alpha * s.last_sq_return) + s.beta * *s.variance
                                 : s.unconditional_variance;
    s.variance = s2;
    s.last_sq_return = r2;
    const double out = std::sqrt(s2);
    s.value = out;
    return out;
}

void garch11_batch(Garch11State& s, std::span<const double> in, std::span<double> out);

}  // namespace qx

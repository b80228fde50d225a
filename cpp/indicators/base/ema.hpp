// Exponential moving average seeded with the simple mean of its first
// `period` inputs. Embedded by many indicators.
#pragma once
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"

namespace qx {

struct EmaState {
    std::uint64_t period = 0;
    double alpha = 0.0;
    double one_minus_alpha = 1.0;
    double value = 0.0;
    double seed_sum = -0.0;
    std::uint64_t seed_count = 0;
    bool seeded = false;

    // The usual smoothing 2 / (period + 1).
    static EmaState with_period(std::uint64_t period) {
        return with_alpha(period, 2.0 / (static_cast<double>(period) + 1.0));
    }
    static EmaState with_alpha(std::uint64_t period, double alpha) {
        EmaState s;
        s.period = period;
        s.alpha = alpha;
        s.one_minus_alpha = 1.0 - alpha;
        return s;
    }
    bool is_fresh() const { return !seeded && seed_count == 0; }
    bool is_ready() const { return seeded; }
    std::uint64_t warmup_period() const { return period; }
    std::optional<double> current() const {
        if (!seeded) return std::nullopt;
        return value;
    }
    void reset() {
        value = 0.0;
        seed_sum = -0.0;
        seed_count = 0;
        seeded = false;
    }
};

// Checks the period (0, MAX_PERIOD), then the usual smoothing.
Result<EmaState> ema_state_new(std::uint64_t period);

// One step. A non-finite x gives no value and changes nothing.
inline std::optional<double> ema_update(EmaState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    if (!s.seeded) {
        s.seed_sum = x + s.seed_sum;
        s.seed_count += 1;
        if (s.seed_count == s.period) {
            s.value = s.seed_sum / static_cast<double>(s.period);
            s.seeded = true;
            return s.value;
        }
        return std::nullopt;
    }
    s.value = std::fma(s.alpha, x, s.value * s.one_minus_alpha);
    return s.value;
}

// What ema_update does once the state is seeded, for a finite x: the steady
// loops of the batches that chain averages call this after their warm-up.
inline double ema_seeded_update(EmaState& s, double x) {
    s.value = std::fma(s.alpha, x, s.value * s.one_minus_alpha);
    return s.value;
}

// The next average of a chain, fed with the previous stage's value when there
// is one. A non-finite value (an overflowed stage) ends the chain there: the
// average passes it over and gives nothing.
inline std::optional<double> ema_chain(EmaState& s, std::optional<double> v) {
    if (!v) return std::nullopt;
    return ema_update(s, *v);
}

// A fast and a slow average over the same input; both take every finite value,
// and the pair exists once both are seeded.
struct EmaPair {
    double fast;
    double slow;
};
inline std::optional<EmaPair> ema_pair_update(EmaState& fast, EmaState& slow, double x) {
    const std::optional<double> f = ema_update(fast, x);
    const std::optional<double> s = ema_update(slow, x);
    if (!f || !s) return std::nullopt;
    return EmaPair{*f, *s};
}

// Exact batch: the outputs and final state of per-element ema_update. A fresh
// state over all-finite input takes a one-pass route with the same arithmetic.
void ema_batch(EmaState& s, std::span<const double> in, std::span<double> out);
// Vector batch on eligible input (fresh, n >= period, every |x| <= 1e100);
// otherwise ema_batch. The seed row is exact; later rows agree to rounding.
void ema_batch_fast(EmaState& s, std::span<const double> in, std::span<double> out);

namespace detail {
// Rows period .. n-1 of the fast path from the seed value f at row period-1;
// returns the last value. Scalar and AVX2 give the same doubles.
double ema_kernel_scalar(const double* x, std::size_t n, std::size_t period, double alpha, double m, double f,
                         double* out);
double ema_kernel_avx2(const double* x, std::size_t n, std::size_t period, double alpha, double m, double f,
                       double* out);
}  // namespace detail

}  // namespace qx

// Chained exponential averages: DEMA = 2 e1 - e2 and TEMA = 3 e1 - 3 e2 + e3,
// every stage an EmaState over the same period. MACDEXT embeds both.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "indicators/moving_averages/ema.hpp"

namespace qx {

struct DemaState {
    std::uint64_t period = 0;
    EmaState ema1;
    EmaState ema2;

    static DemaState with_period(std::uint64_t period) {
        return DemaState{period, EmaState::with_period(period), EmaState::with_period(period)};
    }
    bool is_fresh() const { return ema1.is_fresh() && ema2.is_fresh(); }
    bool is_ready() const { return ema2.seeded; }
    void reset() {
        ema1.reset();
        ema2.reset();
    }
};

struct TemaState {
    std::uint64_t period = 0;
    EmaState ema1;
    EmaState ema2;
    EmaState ema3;

    static TemaState with_period(std::uint64_t period) {
        return TemaState{period, EmaState::with_period(period), EmaState::with_period(period),
                         EmaState::with_period(period)};
    }
    bool is_fresh() const { return ema1.is_fresh() && ema2.is_fresh() && ema3.is_fresh(); }
    bool is_ready() const { return ema3.seeded; }
    void reset() {
        ema1.reset();
        ema2.reset();
        ema3.reset();
    }
};

// 0 -> PeriodZero, above MAX_PERIOD -> InvalidPeriod.
Result<DemaState> dema_state_new(std::uint64_t period);
Result<TemaState> tema_state_new(std::uint64_t period);

// (e1 + e1) - e2; a non-finite e1 stops the chain (the second stage is not fed).
std::optional<double> dema_update(DemaState& s, double x);
// ((3 e1) - (3 e2)) + e3; a non-finite e1 or e2 stops the chain.
std::optional<double> tema_update(TemaState& s, double x);

void dema_batch(DemaState& s, std::span<const double> in, std::span<double> out);
void tema_batch(TemaState& s, std::span<const double> in, std::span<double> out);
// Vector batches on eligible input (all stages fresh, n >= warm-up, |x| <= 1e100);
// otherwise the exact batch. Afterwards every stage is seeded with its last value.
void dema_batch_fast(DemaState& s, std::span<const double> in, std::span<double> out);
void tema_batch_fast(TemaState& s, std::span<const double> in, std::span<double> out);

namespace detail {
// Powers of the complement d for the eight-wide blocked exponential scheme.
struct ExpPowers {
    double a, d, d2, d3, d4, d5, d6, d7, d8;
};
ExpPowers exp_powers(double a, double d);
// e = d e + a x over x[0 .. n): groups of eight by the blocked scheme (unfused,
// shifted-in lanes add d x 0), then one at a time. Writes every average into
// out[0 .. n) and returns the last. Scalar and AVX2 give the same doubles.
double exp_blocks_scalar(const double* x, std::size_t n, const ExpPowers& p, double e, double* out);
double exp_blocks_avx2(const double* x, std::size_t n, const ExpPowers& p, double e, double* out);
}  // namespace detail

}  // namespace qx

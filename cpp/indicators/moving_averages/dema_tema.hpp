// Chained exponential averages: DEMA = 2 e1 - e2 and TEMA = 3 e1 - 3 e2 + e3,
// every stage an EmaState over the same period. MACDEXT embeds both.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/ema.hpp"
#include "indicators/base/exp_blocks.hpp"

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
    std::uint64_t warmup_period() const { return 2 * period - 1; }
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
    std::uint64_t warmup_period() const { return 3 * period - 2; }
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
inline std::optional<double> dema_update(DemaState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    const auto e1 = ema_update(s.ema1, x);
    const auto e2 = ema_chain(s.ema2, e1);
    if (!e2) return std::nullopt;
    return (*e1 + *e1) - *e2;
}
// ((3 e1) - (3 e2)) + e3; a non-finite e1 or e2 stops the chain.
inline std::optional<double> tema_update(TemaState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    const auto e1 = ema_update(s.ema1, x);
    const auto e2 = ema_chain(s.ema2, e1);
    const auto e3 = ema_chain(s.ema3, e2);
    if (!e3) return std::nullopt;
    return ((3.0 * *e1) - (3.0 * *e2)) + *e3;
}

void dema_batch(DemaState& s, std::span<const double> in, std::span<double> out);
void tema_batch(TemaState& s, std::span<const double> in, std::span<double> out);
// Vector batches on eligible input (all stages fresh, n >= warm-up, |x| <= 1e100);
// otherwise the exact batch. Afterwards every stage is seeded with its last value.
void dema_batch_fast(DemaState& s, std::span<const double> in, std::span<double> out);
void tema_batch_fast(TemaState& s, std::span<const double> in, std::span<double> out);


}  // namespace qx

// The rate-of-change family: the newest price against the price `period`
// accepted inputs earlier, as a difference (MOM), a percentage change (ROC),
// a fractional change (ROCP), a ratio (ROCR) or a ratio times 100 (ROCR100).
// One record layout and one step; the members differ only in the formula.
// RocState is also the building block of KST and Coppock.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

enum class LagFormula : std::uint8_t { Mom, Roc, Rocp, Rocr, Rocr100 };

template <LagFormula F>
struct LagRateState {
    std::optional<double> last;   // the most recent result
    WindowRing<double> window;    // the last period + 1 accepted inputs, oldest first
    std::uint64_t period = 0;

    void reset() {
        window.clear();
        last.reset();
    }
    bool is_ready() const { return window.size() == period + 1; }
    // The first value comes with the (period + 1)-th accepted input.
    std::uint64_t warmup_period() const { return period + 1; }
    std::optional<double> value() const { return last; }
};

using MomState = LagRateState<LagFormula::Mom>;
using RocState = LagRateState<LagFormula::Roc>;
using RocpState = LagRateState<LagFormula::Rocp>;
using RocrState = LagRateState<LagFormula::Rocr>;
using Rocr100State = LagRateState<LagFormula::Rocr100>;

// x against the lagged input p, in the written order of operations and without
// fused multiply-add. A lagged 0.0 of either sign makes the dividing members
// give +0.0; MOM never divides.
template <LagFormula F>
inline double lag_formula(double x, double p) {
    if constexpr (F == LagFormula::Mom) {
        return x - p;
    } else {
        double r;
        if constexpr (F == LagFormula::Roc) r = ((x - p) / p) * 100.0;
        if constexpr (F == LagFormula::Rocp) r = (x - p) / p;
        if constexpr (F == LagFormula::Rocr) r = x / p;
        if constexpr (F == LagFormula::Rocr100) r = (x / p) * 100.0;
        return p == 0.0 ? 0.0 : r;
    }
}

// 0 -> PeriodZero, above MAX_PERIOD -> InvalidPeriod; then room for period + 1
// inputs, allocated once.
template <LagFormula F>
Result<LagRateState<F>> lag_rate_new(std::uint64_t period);

// One step. A non-finite x gives no value and changes nothing. The quotient is
// not tested: a tiny lagged price can make it infinite, and that is returned.
template <LagFormula F>
[[gnu::always_inline]] inline std::optional<double> lag_rate_update(LagRateState<F>& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.window.push(x);  // evicts the oldest once period + 1 are held
    if (!s.window.full()) return std::nullopt;
    const double r = lag_formula<F>(x, s.window.oldest());
    s.last = r;
    return r;
}

// Exact batch: bit for bit the per-element step, from any state.
template <LagFormula F>
void lag_rate_batch(LagRateState<F>& s, std::span<const double> in, std::span<double> out);

extern template Result<MomState> lag_rate_new(std::uint64_t);
extern template Result<RocState> lag_rate_new(std::uint64_t);
extern template Result<RocpState> lag_rate_new(std::uint64_t);
extern template Result<RocrState> lag_rate_new(std::uint64_t);
extern template Result<Rocr100State> lag_rate_new(std::uint64_t);
extern template void lag_rate_batch(MomState&, std::span<const double>, std::span<double>);
extern template void lag_rate_batch(RocState&, std::span<const double>, std::span<double>);
extern template void lag_rate_batch(RocpState&, std::span<const double>, std::span<double>);
extern template void lag_rate_batch(RocrState&, std::span<const double>, std::span<double>);
extern template void lag_rate_batch(Rocr100State&, std::span<const double>, std::span<double>);

// For composites that have checked their input already: roc_batch over input
// known to be all finite, and the same rows added into `acc` (acc[i] + rate,
// NaN on rows without a rate).
void roc_batch_finite(RocState& s, std::span<const double> in, std::span<double> out);
void roc_batch_finite_add(RocState& s, std::span<const double> in, std::span<double> acc);

// The members under their own names.
inline Result<MomState> mom_state_new(std::uint64_t period) { return lag_rate_new<LagFormula::Mom>(period); }
inline Result<RocState> roc_state_new(std::uint64_t period) { return lag_rate_new<LagFormula::Roc>(period); }
inline Result<RocpState> rocp_state_new(std::uint64_t period) { return lag_rate_new<LagFormula::Rocp>(period); }
inline Result<RocrState> rocr_state_new(std::uint64_t period) { return lag_rate_new<LagFormula::Rocr>(period); }
inline Result<Rocr100State> rocr100_state_new(std::uint64_t period) {
    return lag_rate_new<LagFormula::Rocr100>(period);
}

[[gnu::always_inline]] inline std::optional<double> mom_update(MomState& s, double x) {
    return lag_rate_update(s, x);
}
[[gnu::always_inline]] inline std::optional<double> roc_update(RocState& s, double x) {
    return lag_rate_update(s, x);
}
[[gnu::always_inline]] inline std::optional<double> rocp_update(RocpState& s, double x) {
    return lag_rate_update(s, x);
}
[[gnu::always_inline]] inline std::optional<double> rocr_update(RocrState& s, double x) {
    return lag_rate_update(s, x);
}
[[gnu::always_inline]] inline std::optional<double> rocr100_update(Rocr100State& s, double x) {
    return lag_rate_update(s, x);
}

inline void mom_batch(MomState& s, std::span<const double> in, std::span<double> out) { lag_rate_batch(s, in, out); }
inline void roc_batch(RocState& s, std::span<const double> in, std::span<double> out) { lag_rate_batch(s, in, out); }
inline void rocp_batch(RocpState& s, std::span<const double> in, std::span<double> out) {
    lag_rate_batch(s, in, out);
}
inline void rocr_batch(RocrState& s, std::span<const double> in, std::span<double> out) {
    lag_rate_batch(s, in, out);
}
inline void rocr100_batch(Rocr100State& s, std::span<const double> in, std::span<double> out) {
    lag_rate_batch(s, in, out);
}

}  // namespace qx

// What every risk and performance class shares: the period checks in their
// order, the text of unequal two-series batches, and the batch loops over one
// series of returns (or levels) and over (asset, benchmark) pairs.
//
// A risk class is a state with `reset`, `is_ready`, `warmup_period`, one step
// (std::optional<double> step(S&, double), or (S&, double asset, double
// benchmark) for the two-series classes) that refuses a non-finite input
// without touching the state, and its batch: `risk_batch` or
// `risk_pair_batch` over that step. No figure is annualised: every ratio is
// taken over the raw window.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/batch.hpp"
#include "core/core_error.hpp"
#include "core/fast_batch.hpp"
#include "core/period.hpp"

namespace qx {

// v where `keep` holds, else +0.0: a select through a bit mask, so that a
// scan over returns of random sign does not branch on each one (the compiler
// turns a plain conditional back into a branch).
[[gnu::always_inline]] inline double kept_or_zero(bool keep, double v) {
    const std::uint64_t mask = std::uint64_t{0} - static_cast<std::uint64_t>(keep);
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(v) & mask);
}

// ValueError text of a two-series batch whose series differ in length.
inline constexpr const char* ASSET_BENCHMARK_LENGTH = "asset and benchmark must have equal length";

// The window-length checks of a risk class, before any parameter check.
// `least` <= 1: a class without a minimum, 0 is PeriodZero. Otherwise a period
// below `least` (0 included) is InvalidPeriod with `message` ("sharpe ratio
// needs period >= 2"). Then a period above MAX_PERIOD.
inline std::optional<CoreError> check_risk_period(std::uint64_t period, std::uint64_t least,
                                                  const char* message = nullptr) {
    if (least <= 1) return check_period(period);
    if (period < least) return CoreError::invalid_period(message);
    if (period > MAX_PERIOD) return max_period_error();
    return std::nullopt;
}

// `batch(prices)` of a one-series class: the step over every element from the
// state as it is, NaN where it gives no value; the state ends as the same
// updates leave it. `step` is inline_step<f>, so the loop keeps the state in
// registers.
template <class State, class Step>
void risk_batch(State& s, std::span<const double> in, std::span<double> out, Step step) {
    run_flat([&] { local_batch(s, in, out, step); });
}

// The same, in the copy built for processors with fused multiply-add when
// there is one: for steps that call std::fma, which is then one instruction
// (the same doubles) instead of a library call.
template <class State, class Step>
void risk_batch_fma(State& s, std::span<const double> in, std::span<double> out, Step step) {
    run_route([&] { local_batch(s, in, out, step); });
}

// `batch(asset, benchmark)` of a two-series class, over pairs of equal-length
// series (the binding has raised ASSET_BENCHMARK_LENGTH otherwise); the _fma
// form as risk_batch_fma.
template <class State, class Step>
void risk_pair_batch(State& s, std::span<const double> asset, std::span<const double> benchmark,
                     std::span<double> out, Step step) {
    run_flat([&] { default_pair_batch(s, asset, benchmark, out, step); });
}
template <class State, class Step>
void risk_pair_batch_fma(State& s, std::span<const double> asset, std::span<const double> benchmark,
                         std::span<double> out, Step step) {
    run_route([&] { default_pair_batch(s, asset, benchmark, out, step); });
}

}  // namespace qx

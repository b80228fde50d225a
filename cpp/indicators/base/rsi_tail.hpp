// The per-change pieces of RSI and its exact batch tail, included by rsi.cpp
// (library fma) and rsi_avx2.cpp (hardware fma). Internal linkage on purpose:
// each translation unit keeps its own copy, compiled with its own instruction
// set, and the copies produce identical doubles because fma rounds once either way.
#pragma once
#include <cmath>
#include <cstddef>
#include <optional>

#include "core/numeric.hpp"
#include "indicators/base/gain_loss.hpp"
#include "indicators/base/rsi.hpp"

namespace qx::detail {
namespace {

// A zero total means no movement at all: report the midpoint. NaN is not zero.
inline double rsi_of(double avg_gain, double avg_loss) {
    const double t = avg_loss + avg_gain;
    return t == 0.0 ? 50.0 : (avg_gain * 100.0) / t;
}

// The smallest normal double. Averages decaying below it (a long flat stretch
// after a move, or tiny moves) keep only a few significant bits, so the
// blocked scan and the exact recurrence round them apart: one reaches zero,
// and the midpoint, rows before the other. The blocked batch reports such a
// total and the caller takes the exact path instead.
constexpr double RSI_LEAST_NORMAL = 0x1p-1022;

[[maybe_unused]] inline bool rsi_total_subnormal(double avg_gain, double avg_loss) {
    const double t = avg_loss + avg_gain;
    return (t != 0.0) & (t < RSI_LEAST_NORMAL);
}

// Rows start .. n-1 of a seeded run: the step's fused smoothing without its
// per-element tests. The inputs are tested beside the recurrence; when one is
// not finite the rows written mean nothing, the averages are left as they
// were and the result is false (the caller steps those rows instead).
[[maybe_unused]] bool rsi_tail_exact_body(const double* x, std::size_t n, std::size_t start, double nm1, double inv,
                                          double& avg_gain, double& avg_loss, double* out) {
    constexpr double MAX = 1.7976931348623157e308;
    double ag = avg_gain;
    double al = avg_loss;
    double prev = x[start - 1];
    bool finite = true;
    for (std::size_t i = start; i < n; ++i) {
        finite &= std::fabs(x[i]) <= MAX;
        const double d = x[i] - prev;
        prev = x[i];
        ag = std::fma(ag, nm1, gain_of(d)) * inv;
        al = std::fma(al, nm1, loss_of(d)) * inv;
        out[i] = rsi_of(ag, al);
    }
    // A non-finite average stays so to the end: a finite end shows that no
    // step overflowed, one the step keeps out (rsi_seeded_body).
    if (!finite || !(std::fabs(ag) <= MAX) || !(std::fabs(al) <= MAX)) return false;
    avg_gain = ag;
    avg_loss = al;
    return true;
}

// One step of a seeded state on a finite x: the difference, the fused
// smoothing of both averages and the output, stored as the last output.
// Averages that overflow would make non-finite stay so for good: such a step
// moves only the previous input and gives NaN, which the callers turn into no
// value. (Averages that a seed made non-finite already carry on unchanged.)
[[maybe_unused]] inline double rsi_seeded_body(RsiState& s, double x) {
    const double d = x - s.prev;
    s.prev = x;
    const double ag = std::fma(s.avg_gain, s.period_minus_one, gain_of(d)) * s.inv_period;
    const double al = std::fma(s.avg_loss, s.period_minus_one, loss_of(d)) * s.inv_period;
    // One test on the hot path: a non-finite average shows in the total.
    if (!is_finite(al + ag)) [[unlikely]] {
        if (!(is_finite(ag) && is_finite(al)) && is_finite(s.avg_gain) && is_finite(s.avg_loss)) return NO_VALUE;
    }
    s.avg_gain = ag;
    s.avg_loss = al;
    const double out = rsi_of(ag, al);
    s.last_output = out;
    return out;
}

// The step of a seeded state, for routes built in a baseline and a fused
// multiply-add copy (run_route): inline, so that its fma is the instruction in
// the hardware copy. Same doubles as rsi_update once the state is seeded.
[[maybe_unused]] inline std::optional<double> rsi_seeded_step(RsiState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    const double r = rsi_seeded_body(s, x);
    if (r != r) [[unlikely]]
        return std::nullopt;
    return r;
}

}  // namespace
}  // namespace qx::detail

// Seeding and the per-element recurrence of the MACD one-pass paths, included
// by macd.cpp (library fma) and macd_avx2.cpp (hardware fma). Internal linkage
// on purpose: each translation unit keeps its own copy, compiled with its own
// instruction set, and the two copies produce identical doubles because fma
// rounds once either way.
#pragma once
#include <cmath>
#include <cstddef>
#include <optional>

#include "core/numeric.hpp"
#include "indicators/moving_averages/macd.hpp"

namespace qx::detail {
namespace {

// Writes NaN rows 0 .. W-1 and the first value row W = ns + ng - 2, forming
// every sum and fused step in the order of the per-element path. Returns the
// averages after row W (signal = the seed mean of the first ng macd values).
[[maybe_unused]] MacdFinal macd_seed(const double* x, double* out, const MacdParams& p) {
    const std::size_t w = p.ns + p.ng - 2;
    for (std::size_t i = 0; i < 3 * w; ++i) out[i] = NO_VALUE;
    double sf = -0.0;
    for (std::size_t j = 0; j < p.nf; ++j) sf = x[j] + sf;
    double fast = sf / static_cast<double>(p.nf);
    for (std::size_t j = p.nf; j < p.ns; ++j) fast = std::fma(p.af, x[j], p.cf * fast);
    double ss = -0.0;
    for (std::size_t j = 0; j < p.ns; ++j) ss = x[j] + ss;
    double slow = ss / static_cast<double>(p.ns);
    double g = (fast - slow) + -0.0;
    for (std::size_t j = p.ns; j <= w; ++j) {
        fast = std::fma(p.af, x[j], p.cf * fast);
        slow = std::fma(p.as, x[j], p.cs * slow);
        g = (fast - slow) + g;
    }
    const double macd = fast - slow;
    const double signal = g / static_cast<double>(p.ng);
    out[3 * w] = macd;
    out[3 * w + 1] = signal;
    out[3 * w + 2] = macd - signal;
    return {fast, slow, signal};
}

// The whole seeded shortcut: seed, then one fused step per average per row.
// The shortcut holds only for inputs of magnitude <= FRESH_ABS_LIMIT (nothing
// overflows then); that test runs in the same loop, off the carried chains,
// and a failing input gives nullopt (the rows written are then garbage and
// the caller computes them again step by step).
[[maybe_unused]] std::optional<MacdFinal> macd_fresh_body(const double* x, std::size_t n, double* out,
                                                          const MacdParams& p) {
    const std::size_t first = p.ns + p.ng - 1;
    bool bad = false;
    for (std::size_t j = 0; j < first; ++j) bad |= !(std::fabs(x[j]) <= FRESH_ABS_LIMIT);
    MacdFinal st = macd_seed(x, out, p);
    // Copies in locals: the stores to out cannot change them.
    const double af = p.af, cf = p.cf, as = p.as, cs = p.cs, ag = p.ag, cg = p.cg;
    double fast = st.fast, slow = st.slow, signal = st.signal;
    for (std::size_t j = first; j < n; ++j) {
        const double xj = x[j];
        bad |= !(std::fabs(xj) <= FRESH_ABS_LIMIT);
        fast = std::fma(af, xj, cf * fast);
        slow = std::fma(as, xj, cs * slow);
        const double macd = fast - slow;
        signal = std::fma(ag, macd, cg * signal);
        out[3 * j] = macd;
        out[3 * j + 1] = signal;
        out[3 * j + 2] = macd - signal;
    }
    if (bad) return std::nullopt;
    return MacdFinal{fast, slow, signal};
}

}  // namespace
}  // namespace qx::detail

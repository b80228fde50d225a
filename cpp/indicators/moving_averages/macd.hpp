// MACD family: the state shared by MACD, MACDFIX, MacdHistogram (and embedded
// by ElderImpulse), its step, the exact batch with its seeded one-pass
// shortcut, and the blocked fast batch.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/ema.hpp"

namespace qx {

using MacdTriple = std::array<double, 3>;  // (macd, signal, histogram)

struct MacdState {
    std::optional<MacdTriple> last_output;
    EmaState fast_ema;
    EmaState slow_ema;
    EmaState signal_ema;
    std::uint64_t fast_period = 0;
    std::uint64_t slow_period = 0;
    std::uint64_t signal_period = 0;

    bool is_fresh() const {
        return !last_output && fast_ema.is_fresh() && slow_ema.is_fresh() && signal_ema.is_fresh();
    }
    bool is_ready() const { return last_output.has_value(); }
    // The input number that gives the first triple.
    std::uint64_t warmup_period() const { return slow_period + signal_period - 1; }
    std::array<std::uint64_t, 3> periods() const { return {fast_period, slow_period, signal_period}; }
    void reset() {
        last_output.reset();
        fast_ema.reset();
        slow_ema.reset();
        signal_ema.reset();
    }
};

// MACD / MacdHistogram: zeros, then fast >= slow, then MAX_PERIOD.
Result<MacdState> macd_state_new(std::uint64_t fast, std::uint64_t slow, std::uint64_t signal);
// MACDFIX: seed lengths 12 and 26 with the fixed factors 0.15 and 0.075.
Result<MacdState> macdfix_state_new(std::uint64_t signal);

// One step; a non-finite x changes nothing.
inline std::optional<MacdTriple> macd_update(MacdState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    const auto p = ema_pair_update(s.fast_ema, s.slow_ema, x);
    if (!p) return std::nullopt;
    const double macd = p->fast - p->slow;
    if (!is_finite(macd)) return std::nullopt;
    const std::optional<double> g = ema_update(s.signal_ema, macd);
    if (!g) return std::nullopt;
    const MacdTriple t{macd, *g, macd - *g};
    s.last_output = t;
    return t;
}

// Exact batch into 3n doubles (rows macd, signal, histogram or NaN), bit for
// bit n steps. A fresh state over enough inputs of magnitude <= 1e300 takes the
// seeded one-pass shortcut.
void batch_macd(MacdState& s, std::span<const double> in, std::span<double> out);

// Fast batch: the blocked kernel on eligible input, otherwise batch_macd.
void macd_batch_fast_into(MacdState& s, std::span<const double> in, std::span<double> out);

// MacdHistogram's loop: the histogram per row, or NaN.

// Python-facing rows of (macd, signal, histogram).
inline void macd_batch(MacdState& s, std::span<const double> in, Rows<3> out) { batch_macd(s, in, out.data); }
inline void macd_batch_fast(MacdState& s, std::span<const double> in, Rows<3> out) {
    macd_batch_fast_into(s, in, out.data);
}

// MacdHistogram: the third column of MACD alone.
struct MacdHistogramState {
    MacdState macd;
    bool is_ready() const { return macd.is_ready(); }
    std::uint64_t warmup_period() const { return macd.warmup_period(); }
    void reset() { macd.reset(); }
    std::uint64_t fast_period() const { return macd.fast_period; }
    std::uint64_t slow_period() const { return macd.slow_period; }
    std::uint64_t signal_period() const { return macd.signal_period; }
};
Result<MacdHistogramState> macd_histogram_state_new(std::uint64_t fast, std::uint64_t slow, std::uint64_t signal);
inline std::optional<double> macd_histogram_update(MacdHistogramState& s, double x) {
    const auto t = macd_update(s.macd, x);
    if (!t) return std::nullopt;
    return (*t)[2];
}
void macd_histogram_batch(MacdHistogramState& s, std::span<const double> in, std::span<double> out);

namespace detail {

struct MacdParams {
    std::size_t nf, ns, ng;  // seed lengths
    double af, as, ag;       // smoothing factors
    double cf, cs, cg;       // stored complements
};

struct MacdFinal {
    double fast, slow, signal;
};

// Largest input magnitude of the seeded shortcut.
inline constexpr double FRESH_ABS_LIMIT = 1e300;

// The seeded shortcut: fills all n rows, bit for bit the per-element path, or
// gives nullopt when some input is NaN or beyond FRESH_ABS_LIMIT (the rows
// written are then not the per-element path's). Requires n >= ns + ng - 1.
std::optional<MacdFinal> macd_fresh_scalar(const double* x, std::size_t n, double* out, const MacdParams& p);
// The same code built with hardware fused multiply-add (identical doubles).
std::optional<MacdFinal> macd_fresh_fma(const double* x, std::size_t n, double* out, const MacdParams& p);

// The blocked computation: exact seeding, then 512-row blocks of eight-wide
// power-weighted groups. The scalar version forms every lane as the AVX2 one.
MacdFinal macd_kernel_scalar(const double* x, std::size_t n, double* out, const MacdParams& p);
MacdFinal macd_kernel_avx2(const double* x, std::size_t n, double* out, const MacdParams& p);

}  // namespace detail

}  // namespace qx

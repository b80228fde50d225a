// Know Sure Thing: four percentage rates of change, each smoothed by its own
// simple average and weighted 1, 2, 3 and 4 into one line, with a simple
// average of that line as signal. One price gives (kst, signal).
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/sma.hpp"
#include "indicators/momentum/mom_roc.hpp"

namespace qx {

struct KstState {
    RocState rate1, rate2, rate3, rate4;
    std::optional<double> signal_last;
    SmaState smooth1, smooth2, smooth3, smooth4;  // averages of rate1 .. rate4
    SmaState signal_sma;                          // average of the KST line
    std::uint64_t roc1 = 0, roc2 = 0, roc3 = 0, roc4 = 0;
    std::uint64_t sma1 = 0, sma2 = 0, sma3 = 0, sma4 = 0;
    std::uint64_t signal = 0;

    void reset();
    bool is_ready() const { return signal_last.has_value(); }
    // Smoothed rate i first exists on input roc_i + sma_i; the line needs all
    // four, and the signal `signal` line values.
    std::uint64_t warmup_period() const;
};

// Every length 0 -> PeriodZero (all nine tested first); then each above
// MAX_PERIOD -> InvalidPeriod, in argument order.
Result<KstState> kst_state_new(std::uint64_t roc1, std::uint64_t roc2, std::uint64_t roc3, std::uint64_t roc4,
                               std::uint64_t sma1, std::uint64_t sma2, std::uint64_t sma3, std::uint64_t sma4,
                               std::uint64_t signal);
// The classic lengths (10, 15, 20, 30, 10, 10, 10, 15, 9), which always pass.
Result<KstState> kst_classic();

namespace detail {

// A rate and its average: the average takes the rate only on steps where the
// rate gives one (and refuses it when it is not finite). NaN stands for "no
// value": an average that exists is never NaN (it only takes finite values, and
// a running sum that overflows stays an infinity of one sign). Plain doubles
// keep the four results in registers.
[[gnu::always_inline]] inline double smoothed_rate(RocState& rate, SmaState& smooth, double x) {
    const std::optional<double> r = roc_update(rate, x);
    if (!r) return NO_VALUE;
    const std::optional<double> v = sma_update(smooth, *r);
    return v ? *v : NO_VALUE;
}

}  // namespace detail

// Inline, so that the caller's call of the step is the only call.
[[gnu::always_inline]] inline std::optional<std::array<double, 2>> kst_update(KstState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    // All four stages step on every input, whatever the others give.
    const double s1 = detail::smoothed_rate(s.rate1, s.smooth1, x);
    const double s2 = detail::smoothed_rate(s.rate2, s.smooth2, x);
    const double s3 = detail::smoothed_rate(s.rate3, s.smooth3, x);
    const double s4 = detail::smoothed_rate(s.rate4, s.smooth4, x);
    if (std::isnan(s1) || std::isnan(s2) || std::isnan(s3) || std::isnan(s4)) return std::nullopt;
    const double k = ((s1 + (s2 + s2)) + 3.0 * s3) + 4.0 * s4;
    const std::optional<double> q = sma_update(s.signal_sma, k);
    if (!q) return std::nullopt;
    const double signal = *q;
    s.signal_last = signal;
    return std::array<double, 2>{k, signal};
}

// Exact batch: bit for bit the per-element step; n rows of (kst, signal).
void kst_batch(KstState& s, std::span<const double> in, Rows<2> out);


// KST prints its name alone.
inline const char* kst_repr(const KstState&) { return "KST"; }
}  // namespace qx

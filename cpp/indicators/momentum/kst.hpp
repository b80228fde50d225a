// Know Sure Thing: four percentage rates of change, each smoothed by its own
// simple average and weighted 1, 2, 3 and 4 into one line, with a simple
// average of that line as signal. One price gives (kst, signal).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/contract.hpp"
#include "core/core_error.hpp"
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

std::optional<std::array<double, 2>> kst_update(KstState& s, double x);
// Exact batch: bit for bit the per-element step; n rows of (kst, signal).
void kst_batch(KstState& s, std::span<const double> in, Rows<2> out);


// KST prints its name alone.
inline const char* kst_repr(const KstState&) { return "KST"; }
}  // namespace qx

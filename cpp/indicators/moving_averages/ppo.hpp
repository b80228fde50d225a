// Oscillators of a fast and a slow exponential average: APO (difference),
// PPO (percentage difference) and PpoHistogram (PPO minus its signal line).
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "indicators/base/ema.hpp"

namespace qx {

struct PpoState {
    std::optional<double> value;  // the last PPO output
    EmaState fast_ema;
    EmaState slow_ema;
    std::uint64_t fast = 0;
    std::uint64_t slow = 0;

    bool is_ready() const { return value.has_value(); }
    std::uint64_t warmup_period() const { return slow; }
    std::array<std::uint64_t, 2> periods() const { return {fast, slow}; }
    void reset() {
        value.reset();
        fast_ema.reset();
        slow_ema.reset();
    }
};

struct ApoState {
    std::uint64_t fast = 0;
    std::uint64_t slow = 0;
    EmaState fast_ema;
    EmaState slow_ema;

    bool is_ready() const { return slow_ema.seeded; }
    std::uint64_t warmup_period() const { return slow; }
    void reset() {
        fast_ema.reset();
        slow_ema.reset();
    }
};

struct PpoHistogramState {
    PpoState ppo;                     // the PPO line (keeps its own last value)
    std::optional<double> histogram;  // the last histogram output
    EmaState signal_ema;
    std::uint64_t signal = 0;

    bool is_ready() const { return histogram.has_value(); }
    std::uint64_t warmup_period() const { return ppo.slow + signal - 1; }
    std::uint64_t fast() const { return ppo.fast; }
    std::uint64_t slow() const { return ppo.slow; }
    void reset() {
        ppo.reset();
        histogram.reset();
        signal_ema.reset();
    }
};

Result<PpoState> ppo_state_new(std::uint64_t fast, std::uint64_t slow);
Result<ApoState> apo_state_new(std::uint64_t fast, std::uint64_t slow);
// The signal period is checked before the fast and slow periods.
Result<PpoHistogramState> ppo_histogram_state_new(std::uint64_t fast, std::uint64_t slow, std::uint64_t signal);

// ((f - s) * 100) / s, or +0.0 when s is a zero of either sign (a NaN s is not zero).
inline double ppo_of(double f, double s) {
    if (s == 0.0) return 0.0;
    return ((f - s) * 100.0) / s;
}

std::optional<double> ppo_update(PpoState& s, double x);
std::optional<double> apo_update(ApoState& s, double x);
std::optional<double> ppo_histogram_update(PpoHistogramState& s, double x);

void ppo_batch(PpoState& s, std::span<const double> in, std::span<double> out);
void apo_batch(ApoState& s, std::span<const double> in, std::span<double> out);
void ppo_histogram_batch(PpoHistogramState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx

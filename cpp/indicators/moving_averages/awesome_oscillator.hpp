// Awesome oscillator (fast minus slow simple average of the candle midpoint)
// and the two classes built on it: AwesomeOscillatorHistogram (AO minus the AO
// `sma_period` steps earlier) and AcceleratorOscillator (AO minus its SMA).
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/sma.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct AwesomeOscillatorState {
    SmaState fast_sma;
    SmaState slow_sma;
    std::uint64_t fast = 0;
    std::uint64_t slow = 0;

    bool is_ready() const { return slow_sma.is_ready(); }
    std::uint64_t warmup_period() const { return slow; }
    void reset() {
        fast_sma.reset();
        slow_sma.reset();
    }
};

struct AwesomeOscillatorHistogramState {
    WindowRing<double> history;  // the latest AO values, oldest first
    AwesomeOscillatorState ao;
    std::uint64_t fast = 0;
    std::uint64_t slow = 0;
    std::uint64_t sma_period = 0;
    bool ready = false;

    bool is_ready() const { return ready; }
    std::uint64_t warmup_period() const { return slow + sma_period; }
    void reset() {
        history.clear();
        ao.reset();
        ready = false;
    }
};

struct AcceleratorOscillatorState {
    AwesomeOscillatorState ao;
    SmaState signal_sma;
    std::uint64_t ao_fast = 0;
    std::uint64_t ao_slow = 0;
    std::uint64_t signal_period = 0;

    bool is_ready() const { return signal_sma.is_ready(); }
    std::uint64_t warmup_period() const { return ao_slow + signal_period - 1; }
    std::array<std::uint64_t, 3> params() const { return {ao_fast, ao_slow, signal_period}; }
    void reset() {
        ao.reset();
        signal_sma.reset();
    }
};

// Zeros, then fast >= slow ("AO fast period must be strictly less than slow"),
// then fast and slow against MAX_PERIOD.
Result<AwesomeOscillatorState> awesome_oscillator_state_new(std::uint64_t fast, std::uint64_t slow);
// `sma_period` has no upper limit; its history is reserved up front (MemoryError
// when that is impossible).
Result<AwesomeOscillatorHistogramState> awesome_oscillator_histogram_state_new(std::uint64_t fast,
                                                                                std::uint64_t slow,
                                                                                std::uint64_t sma_period);
Result<AcceleratorOscillatorState> accelerator_oscillator_state_new(std::uint64_t ao_fast, std::uint64_t ao_slow,
                                                                    std::uint64_t signal_period);

// Steps on a candle midpoint. Inline, like the steps they chain, so the
// values stay in registers.
inline std::optional<double> awesome_oscillator_step(AwesomeOscillatorState& s, double mid) {
    const std::optional<double> f = sma_update(s.fast_sma, mid);
    const std::optional<double> sl = sma_update(s.slow_sma, mid);
    if (!f || !sl) return std::nullopt;
    return *f - *sl;
}
inline std::optional<double> awesome_oscillator_histogram_step(AwesomeOscillatorHistogramState& s, double mid) {
    const std::optional<double> a = awesome_oscillator_step(s.ao, mid);
    if (!a) return std::nullopt;
    double oldest = 0.0;
    if (!s.history.push(*a, oldest)) return std::nullopt;
    s.ready = true;
    return *a - oldest;
}
inline std::optional<double> accelerator_oscillator_step(AcceleratorOscillatorState& s, double mid) {
    const std::optional<double> a = awesome_oscillator_step(s.ao, mid);
    if (!a) return std::nullopt;
    // sma_update passes over a non-finite AO value.
    const std::optional<double> g = sma_update(s.signal_sma, *a);
    if (!g) return std::nullopt;
    return *a - *g;
}

// update(candle): the candle is validated by the caller.
inline std::optional<double> awesome_oscillator_update(AwesomeOscillatorState& s, const Candle& c) {
    return awesome_oscillator_step(s, safe_midpoint(c.high, c.low));
}
inline std::optional<double> awesome_oscillator_histogram_update(AwesomeOscillatorHistogramState& s,
                                                                 const Candle& c) {
    return awesome_oscillator_histogram_step(s, safe_midpoint(c.high, c.low));
}
inline std::optional<double> accelerator_oscillator_update(AcceleratorOscillatorState& s, const Candle& c) {
    return accelerator_oscillator_step(s, safe_midpoint(c.high, c.low));
}

// batch(high, low): rows checked for finite high and low and low <= high; the
// first bad row fails after the earlier rows were applied.
Status awesome_oscillator_batch(AwesomeOscillatorState& s, std::span<const double> high,
                                std::span<const double> low, std::span<double> out);
Status awesome_oscillator_histogram_batch(AwesomeOscillatorHistogramState& s, std::span<const double> high,
                                          std::span<const double> low, std::span<double> out);
Status accelerator_oscillator_batch(AcceleratorOscillatorState& s, std::span<const double> high,
                                    std::span<const double> low, std::span<double> out);

// The check of one (high, low) row of a two-column candle batch, or nullptr.
inline const char* high_low_row_problem(double h, double l) {
    if (!is_finite(h) || !is_finite(l)) return candle_msg::PRICES_FINITE;
    if (l > h) return candle_msg::HIGH_GE_LOW;
    return nullptr;
}

}  // namespace qx

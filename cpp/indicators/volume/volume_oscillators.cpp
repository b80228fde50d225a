#include "indicators/volume/volume_oscillators.hpp"

#include "core/period.hpp"

namespace qx {

Result<VolumeOscillatorState> volume_oscillator_state_new(std::uint64_t fast, std::uint64_t slow) {
    if (fast == 0 || slow == 0) return CoreError::period_zero();
    if (fast >= slow) return CoreError::invalid_period("VolumeOscillator needs fast < slow");
    if (fast > MAX_PERIOD || slow > MAX_PERIOD) return max_period_error();
    auto f = sma_state_new(fast);
    if (!f.ok()) return f.error();
    auto sl = sma_state_new(slow);
    if (!sl.ok()) return sl.error();
    VolumeOscillatorState s;
    s.fast_avg = std::move(f).value();
    s.slow_avg = std::move(sl).value();
    s.fast = fast;
    s.slow = slow;
    return s;
}

Result<VolumeWeightedMacdState> volume_weighted_macd_state_new(std::uint64_t fast, std::uint64_t slow,
                                                               std::uint64_t signal) {
    if (fast == 0 || slow == 0 || signal == 0) return CoreError::period_zero();
    if (fast >= slow) return CoreError::invalid_period("fast period must be strictly less than slow period");
    if (fast > MAX_PERIOD || slow > MAX_PERIOD || signal > MAX_PERIOD) return max_period_error();
    auto f = vwma_state_new(fast);
    if (!f.ok()) return f.error();
    auto sl = vwma_state_new(slow);
    if (!sl.ok()) return sl.error();
    VolumeWeightedMacdState s;
    s.fast_avg = std::move(f).value();
    s.slow_avg = std::move(sl).value();
    s.signal_line = EmaState::with_period(signal);
    s.fast = fast;
    s.slow = slow;
    s.signal = signal;
    return s;
}

}  // namespace qx

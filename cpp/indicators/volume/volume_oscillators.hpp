// Volume oscillators: the percentage gap between a fast and a slow simple
// average of volume (VolumeOscillator), and a MACD whose legs are
// volume-weighted averages of the close (VolumeWeightedMacd).
//
// The averages' running sums keep the rounding residue of the volumes that
// have left them until their periodic re-summation, so a window that holds
// only zero volumes can read a residue (a slow average of 1e-17 made the
// oscillator -100). Both windows end at the newest candle, so one run of zero
// volumes up to it tells each apart: a window no longer than the run
// averages 0. The run is read only where the averages are combined; the sums
// stay as they are, so every other row keeps its bits. The legs of
// VolumeWeightedMacd keep their own runs (VwmaState).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/ema.hpp"
#include "indicators/base/percent_gap.hpp"
#include "indicators/base/sma.hpp"
#include "indicators/base/zero_run.hpp"
#include "indicators/moving_averages/vwma.hpp"

namespace qx {

struct VolumeOscillatorState {
    SmaState fast_avg;
    SmaState slow_avg;
    std::uint64_t fast = 0;
    std::uint64_t slow = 0;
    ZeroRun zero_volumes;  // zero volumes in a row, up to the newest

    bool is_ready() const { return slow_avg.filled == slow_avg.period; }
    std::uint64_t warmup_period() const { return slow; }
    std::array<std::uint64_t, 2> periods() const { return {fast, slow}; }
    void reset() {
        fast_avg.reset();
        slow_avg.reset();
        zero_volumes.clear();
    }
};

// Zero (either), then fast >= slow, then fast and slow above MAX_PERIOD.
Result<VolumeOscillatorState> volume_oscillator_state_new(std::uint64_t fast, std::uint64_t slow);

// The gap of the fast average f from the slow one b, in percent of b; 0.0
// when b is 0.
[[gnu::always_inline]] inline double volume_oscillator_gap(double f, double b) { return percent_gap(f, b); }

inline std::optional<double> volume_oscillator_update(VolumeOscillatorState& s, const Candle& c) {
    const std::optional<double> f = sma_update(s.fast_avg, c.volume);
    const std::optional<double> sl = sma_update(s.slow_avg, c.volume);
    s.zero_volumes.push(c.volume);
    if (!f || !sl) return std::nullopt;
    if (s.zero_volumes.covers(s.fast)) [[unlikely]]
        return volume_oscillator_gap(0.0, s.zero_volumes.covers(s.slow) ? 0.0 : *sl);
    return volume_oscillator_gap(*f, *sl);
}

// Column volume: the rows before the first bad volume run through the two
// averages' own exact batches, then combine row by row, then the rows whose
// fast window holds only zero volumes; the same values as the step.
Status volume_oscillator_column_batch(VolumeOscillatorState& s, std::span<const double> volume,
                                      std::span<double> out);

struct VolumeWeightedMacdState {
    VwmaState fast_avg;
    VwmaState slow_avg;
    std::optional<std::array<double, 3>> last;
    EmaState signal_line;
    std::uint64_t fast = 0;
    std::uint64_t slow = 0;
    std::uint64_t signal = 0;

    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return slow + signal - 1; }
    std::array<std::uint64_t, 3> periods() const { return {fast, slow, signal}; }
    void reset() {
        fast_avg.reset();
        slow_avg.reset();
        last.reset();
        signal_line.reset();
    }
};

// Zero (any), then fast >= slow, then fast, slow and signal above MAX_PERIOD.
Result<VolumeWeightedMacdState> volume_weighted_macd_state_new(std::uint64_t fast, std::uint64_t slow,
                                                               std::uint64_t signal);

// A non-finite MACD (two overflowed legs) leaves the signal line as it was.
inline std::optional<std::array<double, 3>> volume_weighted_macd_update(VolumeWeightedMacdState& s,
                                                                        const Candle& c) {
    const std::optional<double> fv = vwma_update(s.fast_avg, c.close, c.volume);
    const std::optional<double> sv = vwma_update(s.slow_avg, c.close, c.volume);
    if (!fv || !sv) return std::nullopt;
    const double macd = *fv - *sv;
    const std::optional<double> sig = ema_update(s.signal_line, macd);
    if (!sig) return std::nullopt;
    const std::array<double, 3> out{macd, *sig, macd - *sig};
    s.last = out;
    return out;
}

// Columns close, volume: the rows before the first bad one run through both
// legs' own exact batches, then the MACD line and its signal row by row; the
// same values as the step. `out` holds three columns per row.
Status volume_weighted_macd_column_batch(VolumeWeightedMacdState& s, std::span<const double> close,
                                         std::span<const double> volume, Rows<3> out);

}  // namespace qx

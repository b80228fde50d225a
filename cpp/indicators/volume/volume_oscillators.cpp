#include "indicators/volume/volume_oscillators.hpp"

#include "core/batch.hpp"
#include "core/candle_column_route.hpp"
#include "core/period.hpp"
#include "core/scratch.hpp"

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

Status volume_oscillator_column_batch(VolumeOscillatorState& s, std::span<const double> volume,
                                      std::span<double> out) {
    require_same_length(volume.size(), out.size());
    const ColumnSpans<Columns::Volume> cols{volume};
    const std::size_t k = first_bad_row<Columns::Volume>(cols);
    if (k > 0) {
        // Both averages take every valid volume and the fast one fills first,
        // so a row has a value exactly from the row that fills the slow one.
        const std::size_t need = s.slow_avg.period - s.slow_avg.filled;
        const std::size_t first = need > 0 ? need - 1 : 0;
        ScratchBorrow slow(k);
        double* sl = slow.data();
        const std::span<const double> in = volume.first(k);
        sma_batch(s.fast_avg, in, out.first(k));
        sma_batch(s.slow_avg, in, std::span<double>(sl, k));
        double* o = out.data();
        for (std::size_t i = 0; i < k && i < first; ++i) o[i] = NO_VALUE;
        for (std::size_t i = first; i < k; ++i) {
            const double f = o[i], b = sl[i];
            o[i] = b == 0.0 ? 0.0 : ((f - b) * 100.0) / b;
        }
    }
    if (k < volume.size()) return row_error<Columns::Volume>(cols, k);
    return Status::ok();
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

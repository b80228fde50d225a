/*
 * Builds the volume oscillator and volume-weighted MACD states with period checks, and runs each
 * over columns. The valid prefix before the first bad row is passed through the averages' own
 * batch routines, into the output and a scratch buffer, and then combined row by row. Any bad
 * row's error is returned after that prefix is written. The oscillator batch also rewrites rows
 * whose fast window holds only zero volumes, using the zero run kept in the state across calls.
 * The MACD batch steps copies of the signal average and last row, then stores them back.
 */
#include "indicators/volume/volume_oscillators.hpp"

#include <emmintrin.h>

#include "core/batch.hpp"
#include "core/candle_column_route.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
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
    // k is the number of leading valid rows; rows from k on are not written here.
    const std::size_t k = first_bad_row<Columns::Volume>(cols);
    if (k > 0) {
        // Both averages take every valid volume and the fast one fills first,
        // so a row has a value exactly from the row that fills the slow one.
        const std::size_t need = s.slow_avg.period - s.slow_avg.filled;
        // need counts the volumes the slow average still lacks; the row that supplies the last one
        // is need - 1. For example, slow 10 with 7 filled gives need 3 and first 2, so rows 0 and
        // 1 get NO_VALUE. With the slow average already full, first is 0.
        const std::size_t first = need > 0 ? need - 1 : 0;
        // The scratch buffer holds the slow average per row. The fast average goes straight into
        // out and is then overwritten by the gap.
        ScratchBorrow slow(k);
        double* sl = slow.data();
        const std::span<const double> in = volume.first(k);
        sma_batch(s.fast_avg, in, out.first(k));
        sma_batch(s.slow_avg, in, std::span<double>(sl, k));
        double* o = out.data();
        const double* v = in.data();
        const std::uint64_t slow_n = s.slow;
        ZeroRun& run = s.zero_volumes;
        const __m128d zero = _mm_setzero_pd();
        // The windows without volume are looked for in each stretch just
        // combined, while it is cached.
        for (std::size_t i = 0; i < k && i < first; ++i) o[i] = NO_VALUE;
        constexpr std::size_t STRETCH = 2048;
        for (std::size_t b = 0; b < k; b += STRETCH) {
            const std::size_t e = k - b > STRETCH ? b + STRETCH : k;
            // from is first clamped into [b, e]. Rows before it are warm-up rows: they are only
            // scanned for zero volumes, since those still count toward the run.
            const std::size_t from = first < b ? b : first < e ? first : e;
            bool any_zero = false;
            for (std::size_t i = b; i < from; ++i) any_zero |= v[i] == 0.0;
            // Two rows at a time, the division packed (each lane rounds as
            // the scalar division does).
            __m128d zeros = zero;
            std::size_t i = from;
            for (; i + 2 <= e; i += 2) {
                const __m128d f = _mm_loadu_pd(o + i), sv = _mm_loadu_pd(sl + i);
                // Zero volumes are gathered per lane and reduced once by the movemask after the
                // loop.
                zeros = _mm_or_pd(zeros, _mm_cmpeq_pd(_mm_loadu_pd(v + i), zero));
                _mm_storeu_pd(o + i, percent_gap_pair(f, sv));
            }
            any_zero |= _mm_movemask_pd(zeros) != 0;
            // With an odd stretch length, one row is left over.
            if (i < e) {
                any_zero |= v[i] == 0.0;
                o[i] = volume_oscillator_gap(o[i], sl[i]);
            }
            // Rows whose fast window holds only zeros get a fast value of exactly 0, and rows
            // before first keep NO_VALUE. The slow value becomes 0 only if the run also covers the
            // slow window, making the gap 0. For example, fast 3, slow 10 and a run of 5 give the
            // gap of 0 from a nonzero slow average, which is -100.
            for_each_zero_window(v + b, e - b, s.fast, run, any_zero, [&](std::size_t r) {
                if (b + r >= first) o[b + r] = volume_oscillator_gap(0.0, run.covers(slow_n) ? 0.0 : sl[b + r]);
            });
        }
    }
    // The error for row k is returned after every row before it has been written.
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

Status volume_weighted_macd_column_batch(VolumeWeightedMacdState& s, std::span<const double> close,
                                         std::span<const double> volume, Rows<3> out) {
    const std::size_t n = close.size();
    if (volume.size() != n) internal_error("every column must be equally long");
    if (out.data.size() != checked_mul(n, 3)) internal_error("batch output length must equal input length");
    const ColumnSpans<Columns::CloseVolume> cols{close, volume};
    const std::size_t k = first_bad_row<Columns::CloseVolume>(cols);
    if (k > 0) {
        // One scratch block of 2k values: the fast leg fills the first k, the slow leg the next k.
        ScratchBorrow legs(checked_mul(k, 2));
        const std::span<double> fast(legs.data(), k), slow(legs.data() + k, k);
        // Both legs take every valid row; a row where either has no value
        // gives a NaN difference, which the step turns away as well.
        (void)vwma_batch(s.fast_avg, close.first(k), volume.first(k), fast);
        (void)vwma_batch(s.slow_avg, close.first(k), volume.first(k), slow);
        run_route([&] {
            // The signal average and last row are stepped as local copies and written back only
            // after the loop.
            EmaState sig = s.signal_line;
            std::optional<std::array<double, 3>> last = s.last;
            for (std::size_t i = 0; i < k; ++i) {
                double* row = out.row(i);
                const double macd = fast[i] - slow[i];
                const std::optional<double> v = ema_update(sig, macd);
                // A row where either leg has no value gives a NaN MACD. The signal average then
                // yields nothing, the row is all NO_VALUE, and last keeps the previous row.
                if (!v) {
                    row[0] = row[1] = row[2] = NO_VALUE;
                    continue;
                }
                row[0] = macd;
                row[1] = *v;
                row[2] = macd - *v;
                last = std::array<double, 3>{row[0], row[1], row[2]};
            }
            s.signal_line = sig;
            s.last = last;
        });
    }
    // As in the oscillator batch, rows before k are complete before row k's error is returned.
    if (k < n) return row_error<Columns::CloseVolume>(cols, k);
    return Status::ok();
}

}  // namespace qx

/*
 * Builds the trade volume index state after checking min_tick, and runs volume-price trend over
 * close and volume columns in blocks of 2048 rows. A block with any invalid row hands every row
 * from that block's start to the row loop with vpt_update; a valid block forms its terms two rows
 * at a time with SSE2, adds them in row order, then stores total, last close and readiness in the
 * state.
 */
#include "indicators/volume/cumulative_volume.hpp"

#include <emmintrin.h>

#include "core/candle_columns.hpp"
#include "core/numeric.hpp"
#include "core/simd.hpp"

namespace qx {

Result<TradeVolumeIndexState> trade_volume_index_state_new(double min_tick) {
    // NaN and infinities fail is_finite; -0.0 passes, since -0.0 < 0.0 is false.
    if (!is_finite(min_tick) || min_tick < 0.0)
        return CoreError::invalid_parameter("trade volume index min_tick must be finite and non-negative");
    TradeVolumeIndexState s;
    s.min_tick = min_tick;
    return s;
}

Status vpt_column_batch(VolumeLineState& s, std::span<const double> close, std::span<const double> volume,
                        std::span<double> out) {
    constexpr std::size_t BLOCK = 2048;
    constexpr double LARGEST = 1.7976931348623157e308;
    const std::size_t n = close.size();
    if (volume.size() != n) internal_error("every column must be equally long");
    require_same_length(n, out.size());
    const double* c = close.data();
    const double* v = volume.data();
    double* o = out.data();
    const auto fallback = [&](std::size_t b) {
        const ColumnSpans<Columns::CloseVolume> rest{close.subspan(b), volume.subspan(b)};
        return candle_column_batch<Columns::CloseVolume>(s, rest, out.subspan(b), vpt_update);
    };
    for (std::size_t b = 0; b < n; b += BLOCK) {
        // For n = 5000 the blocks are [0, 2048), [2048, 4096) and [4096, 5000).
        const std::size_t e = n - b < BLOCK ? n : b + BLOCK;
        if (!validate_ohlcv_columns(close.subspan(b, e - b), close.subspan(b, e - b), close.subspan(b, e - b),
                                    close.subspan(b, e - b), volume.subspan(b, e - b), LARGEST))
            return fallback(b);
        std::size_t i = b;
        if (i == 0) {
            // The first row measures against the state's previous close (or none).
            o[0] = *vpt_update(s, Candle{c[0], c[0], c[0], c[0], v[0], 0});
            i = 1;
        }
        // v * ((c - pc) / pc), or v * 0 where pc is a zero of either sign, two
        // rows at a time, added in order as they come.
        const __m128d zero = _mm_setzero_pd();
        double total = s.value;
        for (; i + 2 <= e; i += 2) {
            const __m128d pc = _mm_loadu_pd(c + i - 1), cc = _mm_loadu_pd(c + i);
            // The equality mask is set where pc is 0.0 or -0.0, and andnot clears those lanes,
            // dropping the quotient of a zero division.
            const __m128d r = _mm_andnot_pd(_mm_cmpeq_pd(pc, zero), _mm_div_pd(_mm_sub_pd(cc, pc), pc));
            const __m128d a = _mm_mul_pd(_mm_loadu_pd(v + i), r);
            total = _mm_cvtsd_f64(a) + total;
            o[i] = total;
            total = _mm_cvtsd_f64(_mm_unpackhi_pd(a, a)) + total;
            o[i + 1] = total;
        }
        // Takes the odd row left over: in the first block i starts at 1, so row 2047 ends up here.
        for (; i < e; ++i) {
            const double pc = c[i - 1];
            total = v[i] * (pc != 0.0 ? (c[i] - pc) / pc : 0.0) + total;
            o[i] = total;
        }
        s.value = total;
        s.prev_close = c[e - 1];
        s.ready = true;
    }
    return Status::ok();
}

}  // namespace qx

// Running totals moved by each candle's close and volume against the previous
// candle's: on-balance volume, volume-price trend, the negative and positive
// volume indices, and the trade volume index.
#pragma once
#include <emmintrin.h>

#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/core_error.hpp"

namespace qx {

// The direction of the close is random, so a branch on it would miss about
// half the time, and the compiler turns a plain ?: on doubles back into one:
// these pick with comparison masks instead.
namespace detail {
// a > b ? x : (a < b ? y : z), every operand already computed.
inline double pick_by_order(double a, double b, double x, double y, double z) {
    const __m128d va = _mm_set_sd(a), vb = _mm_set_sd(b);
    const __m128d gt = _mm_cmpgt_sd(va, vb), lt = _mm_cmplt_sd(va, vb);
    const __m128d rest = _mm_andnot_pd(_mm_or_pd(gt, lt), _mm_set_sd(z));
    return _mm_cvtsd_f64(_mm_or_pd(_mm_or_pd(_mm_and_pd(gt, _mm_set_sd(x)), _mm_and_pd(lt, _mm_set_sd(y))), rest));
}
// cond ? x : y, for a condition that is true at random.
inline double pick(bool cond, double x, double y) {
    const __m128d m = _mm_castsi128_pd(_mm_set1_epi64x(-static_cast<long long>(cond)));
    return _mm_cvtsd_f64(_mm_or_pd(_mm_and_pd(m, _mm_set_sd(x)), _mm_andnot_pd(m, _mm_set_sd(y))));
}
}  // namespace detail

// OBV and VolumePriceTrend.
struct VolumeLineState {
    std::optional<double> prev_close;
    double value = 0.0;
    bool ready = false;

    bool is_ready() const { return ready; }
    std::uint64_t warmup_period() const { return 1; }
    std::optional<double> current() const {
        if (!ready) return std::nullopt;
        return value;
    }
    void reset() {
        prev_close.reset();
        value = 0.0;
        ready = false;
    }
};

inline Result<VolumeLineState> volume_line_state_new() { return VolumeLineState{}; }

// Adds the volume on a higher close, subtracts it on a lower one, written as
// one addition of a picked amount: subtracting v is adding -v, and adding
// -0.0 leaves every value as it is, -0.0 included.
inline std::optional<double> obv_update(VolumeLineState& s, const Candle& c) {
    if (s.prev_close) [[likely]] {
        const double pc = *s.prev_close;
        const double d = detail::pick_by_order(c.close, pc, c.volume, -c.volume, -0.0);
        s.value = s.value + d;
    }
    s.prev_close = c.close;
    s.ready = true;
    return s.value;
}

// Adds the volume times the relative change of the close; a zero previous
// close (of either sign) adds nothing.
inline std::optional<double> vpt_update(VolumeLineState& s, const Candle& c) {
    s.ready = true;
    if (s.prev_close) {
        const double pc = *s.prev_close;
        const double r = pc != 0.0 ? (c.close - pc) / pc : 0.0;
        s.value = c.volume * r + s.value;
    }
    s.prev_close = c.close;
    return s.value;
}

// The column batch of VolumePriceTrend: the rows and state of vpt_update row
// by row, bit for bit. A block's rows are checked together, its products
// v * r formed two rows at a time, then added in order; a block holding an
// invalid row goes through the row loop, which applies the rows before it
// and names its check.
Status vpt_column_batch(VolumeLineState& s, std::span<const double> close, std::span<const double> volume,
                        std::span<double> out);

// NVI and PVI. A reset starts again from 1000 whatever baseline the object
// was built with.
struct VolumeIndexState {
    std::optional<double> prev_close;
    std::optional<double> prev_volume;
    double value = 1000.0;
    bool ready = false;

    bool is_ready() const { return ready; }
    std::uint64_t warmup_period() const { return 1; }
    void reset() {
        prev_close.reset();
        prev_volume.reset();
        value = 1000.0;
        ready = false;
    }
};

// The baseline is taken as given (any double) as the starting value.
inline Result<VolumeIndexState> volume_index_state_new(double baseline) {
    VolumeIndexState s;
    s.value = baseline;
    return s;
}

// Moves the index by the close's relative change when the volume test holds
// (`Falling`: the volume fell, NVI; otherwise it rose, PVI); the previous close
// and volume follow every candle.
template <bool Falling>
inline std::optional<double> volume_index_update(VolumeIndexState& s, const Candle& c) {
    if (s.prev_close && s.prev_volume) [[likely]] {
        const double pc = *s.prev_close;
        const bool moved = pc != 0.0 && (Falling ? c.volume < *s.prev_volume : c.volume > *s.prev_volume);
        // Computed either way and kept only when the index moves.
        const double next = ((c.close - pc) / pc) * s.value + s.value;
        s.value = detail::pick(moved, next, s.value);
    }
    s.prev_close = c.close;
    s.prev_volume = c.volume;
    s.ready = true;
    return s.value;
}
inline std::optional<double> nvi_update(VolumeIndexState& s, const Candle& c) { return volume_index_update<true>(s, c); }
inline std::optional<double> pvi_update(VolumeIndexState& s, const Candle& c) { return volume_index_update<false>(s, c); }

struct TradeVolumeIndexState {
    std::optional<double> prev_close;
    bool ready = false;
    double min_tick = 0.25;
    double direction = 0.0;  // +1, -1, or 0 before the first move beyond min_tick
    double total = 0.0;

    bool is_ready() const { return ready; }
    std::uint64_t warmup_period() const { return 2; }
    void reset() {
        prev_close.reset();
        ready = false;
        direction = 0.0;
        total = 0.0;
    }
};

// NaN, infinite or negative min_tick -> InvalidParameter; zeros are accepted.
Result<TradeVolumeIndexState> trade_volume_index_state_new(double min_tick);

// The volume counted in the direction of the last move beyond min_tick; a
// move of exactly min_tick keeps the direction.
inline std::optional<double> trade_volume_index_update(TradeVolumeIndexState& s, const Candle& c) {
    if (!s.prev_close) {
        s.prev_close = c.close;
        return std::nullopt;
    }
    const double d = c.close - *s.prev_close;
    if (d > s.min_tick)
        s.direction = 1.0;
    else if (d < -s.min_tick)
        s.direction = -1.0;
    s.total = c.volume * s.direction + s.total;
    s.prev_close = c.close;
    s.ready = true;
    return s.total;
}

}  // namespace qx

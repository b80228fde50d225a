// Better volume: labels each bar by comparing its volume, volume x range and
// volume / range with those of the bars before it in a window of `period`.
#pragma once
#include <emmintrin.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "core/candle.hpp"
#include "core/core_error.hpp"

namespace qx {

// The window of the last `period` bars, one array per measure (so that a step
// writes each field straight into its slot): the volume, volume x range, and
// volume / range where the range is positive, -inf where it is not (the
// ratio is read only with a positive range, and -inf is never strictly
// beyond an extreme).
struct BetterVolumeState {
    std::optional<double> last_code;
    std::vector<double> volumes;
    std::vector<double> products;
    std::vector<double> ratios;
    std::uint64_t head = 0;  // the oldest slot once the window is full
    std::uint64_t len = 0;
    std::uint64_t period = 0;

    bool is_ready() const { return last_code.has_value(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        last_code.reset();
        volumes.clear();
        products.clear();
        ratios.clear();
        head = 0;
        len = 0;
    }
};

Result<BetterVolumeState> better_volume_state_new(std::uint64_t period);

// Codes: 4 climax and churn, +-3 climax (by the body's direction), 2 churn,
// 1 low volume, 0 otherwise. The bars before the current one are scanned
// afresh each time; the scan's result does not depend on the order it takes
// them (a zero of either sign only meets strict compares), so they are read
// in storage order, leaving out the slot just written. Strict compares, so a
// NaN is never taken as an extreme.
inline std::optional<double> better_volume_update(BetterVolumeState& s, const Candle& c) {
    constexpr double INF = std::numeric_limits<double>::infinity();
    const double range = c.high - c.low;
    const double product = c.volume * range;
    const double ratio = c.volume / range;
    const bool has_range = range > 0.0;
    std::uint64_t slot;
    if (s.len < s.period) {
        slot = s.len;
        s.volumes.push_back(c.volume);
        s.products.push_back(product);
        s.ratios.push_back(has_range ? ratio : -INF);
        s.len += 1;
        if (s.len < s.period) return std::nullopt;
    } else {
        slot = s.head;
        s.head = s.head + 1 == s.period ? 0 : s.head + 1;
        s.volumes[slot] = c.volume;
        s.products[slot] = product;
        s.ratios[slot] = has_range ? ratio : -INF;
    }
    // Two lanes at a time: max_pd(x, m) is x > m ? x : m, lane by lane.
    __m128d mp = _mm_set1_pd(-INF), mv = _mm_set1_pd(INF), mr = _mm_set1_pd(-INF);
    const double* vol = s.volumes.data();
    const double* prod = s.products.data();
    const double* rat = s.ratios.data();
    const auto scan = [&](std::uint64_t i, std::uint64_t to) {
        for (; i + 2 <= to; i += 2) {
            mp = _mm_max_pd(_mm_loadu_pd(prod + i), mp);
            mv = _mm_min_pd(_mm_loadu_pd(vol + i), mv);
            mr = _mm_max_pd(_mm_loadu_pd(rat + i), mr);
        }
        if (i < to) {
            // The low lane alone; the high lane keeps its extreme.
            mp = _mm_move_sd(mp, _mm_max_sd(_mm_load_sd(prod + i), mp));
            mv = _mm_move_sd(mv, _mm_min_sd(_mm_load_sd(vol + i), mv));
            mr = _mm_move_sd(mr, _mm_max_sd(_mm_load_sd(rat + i), mr));
        }
    };
    scan(0, slot);
    scan(slot + 1, s.len);
    const auto hi = [](__m128d m) { return _mm_cvtsd_f64(_mm_max_sd(_mm_unpackhi_pd(m, m), m)); };
    const auto lo = [](__m128d m) { return _mm_cvtsd_f64(_mm_min_sd(_mm_unpackhi_pd(m, m), m)); };
    const double max_product = hi(mp), min_volume = lo(mv), max_ratio = hi(mr);
    const bool climax = product > max_product;
    const bool churn = has_range && ratio > max_ratio;
    double code = 0.0;
    if (climax && churn) code = 4.0;
    else if (climax) code = c.close >= c.open ? 3.0 : -3.0;
    else if (churn) code = 2.0;
    else if (c.volume < min_volume) code = 1.0;
    s.last_code = code;
    return code;
}

}  // namespace qx

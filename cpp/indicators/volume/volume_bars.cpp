/*
 * Builds the per-bar volume states and runs the market facilitation index over columns. Valid row
 * blocks are divided four lanes at a time. The state then takes the newest row that had a volume,
 * so the batch leaves the same value as stepping each candle.
 */
#include "indicators/volume/volume_bars.hpp"

#include <cstring>

#include "core/batch.hpp"
#include "core/candle_column_route.hpp"
#include "core/candle_columns.hpp"
#include "core/fast_batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<VolumeBoxState> volume_box_state_new(std::uint64_t period) {
    auto avg = sma_state_new(period);  // 0 -> PeriodZero, above MAX_PERIOD -> InvalidPeriod
    // The period error from the simple average is passed on unchanged.
    if (!avg.ok()) return avg.error();
    VolumeBoxState s;
    s.volume_avg = std::move(avg).value();
    s.period = period;
    return s;
}

Result<MarketFacilitationIndexState> market_facilitation_index_state_new() {
    return MarketFacilitationIndexState{};
}

namespace {

using Lanes = double __attribute__((vector_size(32)));

// Rows [b, e) of checked candles: (high - low) / volume four rows at a time
// (each lane rounds as the scalar division does), NaN for a zero volume.
// Returns the last row with a volume (e when none has one).
[[gnu::always_inline]] inline std::size_t facilitation_rows(const double* h, const double* l, const double* v,
                                                            double* y, std::size_t b, std::size_t e) {
    const Lanes zero = {0.0, 0.0, 0.0, 0.0};
    const Lanes none = {NO_VALUE, NO_VALUE, NO_VALUE, NO_VALUE};
    std::size_t i = b;
    // memcpy loads and stores make no alignment assumption about the spans.
    for (; i + 4 <= e; i += 4) {
        Lanes hv, lv, vv;
        std::memcpy(&hv, h + i, sizeof hv);
        std::memcpy(&lv, l + i, sizeof lv);
        std::memcpy(&vv, v + i, sizeof vv);
        // A zero-volume lane gets NO_VALUE, matching the step's empty result for that row.
        const Lanes q = vv == zero ? none : (hv - lv) / vv;
        std::memcpy(y + i, &q, sizeof q);
    }
    // The remaining zero to three rows are handled one at a time.
    for (; i < e; ++i) y[i] = v[i] == 0.0 ? NO_VALUE : (h[i] - l[i]) / v[i];
    // The scan runs backward to find the newest row with a volume. With b 0, e 5, v[4] 0 and v[3]
    // 2, it returns 3.
    for (std::size_t k = e; k > b; --k)
        if (v[k - 1] != 0.0) return k - 1;
    return e;
}

}  // namespace

Status market_facilitation_index_batch(MarketFacilitationIndexState& s, std::span<const double> high,
                                       std::span<const double> low, std::span<const double> volume,
                                       std::span<double> out) {
    const std::size_t n = high.size();
    // All lengths are checked before any row is read.
    if (low.size() != n || volume.size() != n) internal_error("every column must be equally long");
    require_same_length(n, out.size());
    const double *h = high.data(), *l = low.data(), *v = volume.data();
    double* y = out.data();
    return valid_blocks_then_step<Columns::HighLowVolume>(
        s, {high, low, volume}, out, inline_step<market_facilitation_index_update>,
        [&](std::size_t b, std::size_t e) {
            const std::size_t last = facilitation_rows(h, l, v, y, b, e);
            // last equal to e means no row in the block had a volume, so the previous value and
            // readiness stay.
            if (last != e) {
                s.value = y[last];
                s.has_value = true;
            }
        });
}

Result<IntradayIntensityState> intraday_intensity_state_new() { return IntradayIntensityState{}; }

}  // namespace qx

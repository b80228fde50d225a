// Chaikin money flow: the money flow volumes of the last `period` candles
// over their volumes. Both sums move by the value entering and the value
// leaving and are never rebuilt for ordinary input; they are re-summed from
// their windows when huge input has made one non-finite, or when a candle
// whose flow or volume dwarfs every other in the window leaves it. A flat
// candle (or one closing at its midpoint) has no flow while its volume still
// counts, so the flows of a flat stretch are all zero while the shared test
// sees the volumes: the flows' count of terms other than zero holds their sum
// at exactly 0 there, and the class answers 0, as a fresh window of such
// candles does, not the residue of the flows that have left over the volume.
#pragma once
#include <array>
#include <cstdint>
#include <utility>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/running_sum.hpp"
#include "indicators/base/window_ring.hpp"
#include "indicators/volume/ad_line.hpp"

namespace qx {

struct CmfState {
    WindowRing<double> flows;    // money flow volumes, oldest first
    WindowRing<double> volumes;  // the same candles' volumes
    std::uint64_t period = 0;
    double flow_sum = 0.0;
    double volume_sum = 0.0;
    std::uint64_t flow_terms = 0;  // flows in the window other than zero

    bool is_ready() const { return flows.size() == period; }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        flows.clear();
        volumes.clear();
        flow_sum = 0.0;
        volume_sum = 0.0;
        flow_terms = 0;
    }
};

// 0 -> PeriodZero, above MAX_PERIOD -> InvalidPeriod; then both windows.
Result<CmfState> cmf_state_new(std::uint64_t period);


[[gnu::always_inline]] inline std::optional<double> cmf_update(CmfState& s, const Candle& c) {
    const double m = money_flow_volume(c.high, c.low, c.close, c.volume);
    double flow_left = 0.0, volume_left = 0.0;
    if (s.flows.push(m, flow_left)) s.flow_sum = s.flow_sum - flow_left;
    if (s.volumes.push(c.volume, volume_left)) s.volume_sum = s.volume_sum - volume_left;
    s.flow_sum = m + s.flow_sum;
    s.volume_sum = c.volume + s.volume_sum;
    // One test per candle, over the larger of |flow| and volume.
    guard_sums_by(
        std::pair{s.flows.view(), s.volumes.view()},
        [](const auto& w, auto&& f) {
            for (std::size_t k = 0, n = w.first.size(); k < n; ++k) f(magnitude_of(w.first[k], w.second[k]));
        },
        magnitude_of(flow_left, volume_left), magnitude_of(m, c.volume),
        [](const auto& w) { return std::array{window_sum(w.first), window_sum(w.second)}; }, s.flow_sum,
        s.volume_sum);
    s.flow_terms = count_nonzero(s.flow_terms, m, flow_left);
    hold_sum(s.flow_terms, s.flow_sum);
    if (s.flows.size() < s.period) return std::nullopt;
    if (s.volume_sum == 0.0) return 0.0;
    return s.flow_sum / s.volume_sum;
}

// The column batch: the rows of update(candle) over the columns, the same
// doubles.
Status cmf_batch(CmfState& s, std::span<const double> high, std::span<const double> low,
                 std::span<const double> close, std::span<const double> volume, std::span<double> out);

}  // namespace qx

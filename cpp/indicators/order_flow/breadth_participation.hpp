// Volume-line and participation breadth: the advance/decline volume line, the
// tick index, and the percentages of members above their average or on a
// buy signal (the members' own averages and signals come from the caller).
#pragma once
#include <optional>

#include "indicators/order_flow/breadth_advance_decline.hpp"

namespace qx {

// AdVolumeLine and CumulativeVolumeIndex.
inline std::optional<double> ad_volume_line_step(BreadthLineState& s, const CrossSection& cs) {
    const BreadthVolumes v = breadth_volumes(cs);
    s.line = s.line + (v.advancing - v.declining);
    s.ready = true;
    return s.line;
}

inline std::optional<double> tick_index_step(BreadthReadyState& s, const CrossSection& cs) {
    const BreadthCounts c = breadth_counts(cs);
    s.ready = true;
    return as_double(c.advancing) - as_double(c.declining);
}

inline std::optional<double> percent_above_ma_step(BreadthReadyState& s, const CrossSection& cs) {
    s.ready = true;
    return as_double(count_on(cs.above_ma)) * 100.0 / as_double(cs.members());
}

inline std::optional<double> bullish_percent_index_step(BreadthReadyState& s, const CrossSection& cs) {
    s.ready = true;
    return as_double(count_on(cs.on_buy_signal)) * 100.0 / as_double(cs.members());
}

}  // namespace qx

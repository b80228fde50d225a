// New-high/new-low breadth: the difference of the counts, and the moving
// average of the record-high percent.
#pragma once
#include <cstdint>
#include <optional>

#include "core/core_error.hpp"
#include "indicators/base/sma.hpp"
#include "indicators/order_flow/breadth_advance_decline.hpp"

namespace qx {

inline std::optional<double> new_highs_new_lows_step(BreadthReadyState& s, const CrossSection& cs) {
    const std::uint64_t h = count_on(cs.new_high), l = count_on(cs.new_low);
    s.ready = true;
    return as_double(h) - as_double(l);
}

// H * 100 / max(H + L, 1), in [0, 100].
inline double record_high_percent(std::uint64_t h, std::uint64_t l) {
    return as_double(h) * 100.0 / as_double(floor_one(h + l));
}

inline std::optional<double> high_low_index_step(SmaState& s, const CrossSection& cs) {
    return sma_update(s, record_high_percent(count_on(cs.new_high), count_on(cs.new_low)));
}

}  // namespace qx

// DumplingTop: the mirror of FryPanBottom (fry_pan_bottom.hpp). Over the last
// `period` closes, the highest one (its first occurrence) lies in the middle
// half of the window and the newest close stands below the oldest one and
// below that high: -1.0, else 0.0.
#pragma once
#include <cstdint>
#include <optional>

#include "indicators/candles/fry_pan_bottom.hpp"

namespace qx {

using DumplingTopState = BowlState<false>;

inline Result<DumplingTopState> dumpling_top_state_new(std::uint64_t period) {
    return bowl_state_new<false>(period, "dumpling top needs period >= 5");
}
inline std::optional<double> dumpling_top_update(DumplingTopState& s, const Candle& c) {
    return bowl_step(s, c.close);
}

}  // namespace qx

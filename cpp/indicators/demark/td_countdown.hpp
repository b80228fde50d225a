// TD countdown: the TD sequential machine reporting its countdown alone.
#pragma once
#include <optional>

#include "indicators/demark/td_sequential.hpp"

namespace qx {

[[gnu::always_inline]] inline std::optional<double> td_countdown_step(TdSequentialState& s, const Candle& c) {
    if (!td_sequential_advance(s, c)) return std::nullopt;
    return s.win.signed_count(s.buy_count, s.sell_count);
}

}  // namespace qx

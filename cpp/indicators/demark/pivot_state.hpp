// The whole state of the stateless level classes (DeMark pivots, TD range
// projection, floor pivots): a flag that records whether any candle has been
// seen. The levels of a candle depend on that candle alone.
#pragma once
#include <cstdint>

#include "core/core_error.hpp"

namespace qx {

struct PivotState {
    bool ready = false;

    bool is_ready() const { return ready; }
    std::uint64_t warmup_period() const { return 1; }
    void reset() { ready = false; }
};

inline Result<PivotState> pivot_state_new() { return PivotState{}; }

}  // namespace qx

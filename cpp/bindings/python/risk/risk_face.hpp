// The texts every risk class description shares: the two-series methods'
// signatures and the text of their unequal series.
#pragma once
#include "indicators/risk/risk_frame.hpp"

namespace qx::py {

inline constexpr const char* PAIR_UPDATE = "update($self, asset, benchmark)";
inline constexpr const char* PAIR_BATCH = "batch($self, asset, benchmark)";

}  // namespace qx::py

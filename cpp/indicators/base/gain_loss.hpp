// The split of a price change into its gain and loss parts, shared by the RSI
// and CMO windows. Written as comparisons so an unchanged price (or a NaN
// change) gives +0.0 in both parts.
#pragma once

namespace qx {

inline double gain_of(double d) { return d > 0.0 ? d : 0.0; }
inline double loss_of(double d) { return -d > 0.0 ? -d : 0.0; }

}  // namespace qx

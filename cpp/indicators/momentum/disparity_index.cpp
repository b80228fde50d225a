#include "indicators/momentum/disparity_index.hpp"

#include <utility>

#include "core/batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<DisparityIndexState> disparity_index_state_new(std::uint64_t period) {
    auto sma = sma_state_new(period);
    if (!sma) return sma.error();
    DisparityIndexState s;
    s.average = std::move(sma).value();
    s.period = period;
    return s;
}

void disparity_index_batch(DisparityIndexState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    sma_batch(s.average, in, out);
    // A row holds NaN exactly where the average gave nothing (or gave NaN,
    // which the percentage would pass through unchanged).
    for (std::size_t i = 0; i < in.size(); ++i) {
        const double m = out[i];
        if (m == m) out[i] = disparity_of(in[i], m);
    }
}

}  // namespace qx

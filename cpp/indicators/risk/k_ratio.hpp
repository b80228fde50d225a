// KRatio: the slope of the least-squares line through the cumulative sum of
// the last `period` returns (against positions 1 .. n), over the slope's
// standard error. The whole regression is recomputed from the window for
// every value; every operation is a separate rounded double operation.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct KRatioState {
    WindowRing<double> ring;  // capacity `period`, oldest first
    std::uint64_t period = 0;

    bool is_ready() const { return ring.size() == period; }
    std::uint64_t warmup_period() const { return period; }
    void reset() { ring.clear(); }
};

// Below 3 (0 included) -> "k-ratio needs period >= 3"; above MAX_PERIOD.
Result<KRatioState> k_ratio_state_new(std::uint64_t period);

// The statistic of a full ring; 0.0 when the cumulative curve fits its line
// exactly (no residual).
double k_ratio_of_window(const WindowRing<double>& ring);

inline std::optional<double> k_ratio_update(KRatioState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.ring.push(x);
    if (s.ring.size() < s.period) return std::nullopt;
    return k_ratio_of_window(s.ring);
}

void k_ratio_batch(KRatioState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx

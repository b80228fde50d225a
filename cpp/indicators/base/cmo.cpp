#include "indicators/base/cmo.hpp"

#include "core/batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

Result<CmoState> cmo_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    CmoState s;
    s.period = period;
    s.window.reserve(static_cast<std::size_t>(period));
    return s;
}

std::optional<double> cmo_update(CmoState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    if (!s.has_prev) {
        s.has_prev = true;
        s.prev = x;
        return std::nullopt;
    }
    const double d = x - s.prev;
    s.prev = x;
    const bool full = s.window.size() == s.period;
    if (full) {
        const auto& old = s.window[s.head];
        s.sum_gain = s.sum_gain - old.first;
        s.sum_loss = s.sum_loss - old.second;
    }
    // Written as comparisons so an unchanged price stores +0.0 in both parts.
    const double gain = d > 0.0 ? d : 0.0;
    const double loss = -d > 0.0 ? -d : 0.0;
    if (full) {
        s.window[s.head] = {gain, loss};
        s.head = (s.head + 1 == s.period) ? 0 : s.head + 1;
    } else {
        s.window.emplace_back(gain, loss);  // within the reserved room
    }
    s.sum_gain = s.sum_gain + gain;
    s.sum_loss = s.sum_loss + loss;
    if (s.window.size() < s.period) return std::nullopt;
    const double total = s.sum_gain + s.sum_loss;
    // Only an exact zero maps to 0; a NaN total propagates.
    const double out = total == 0.0 ? 0.0 : ((s.sum_gain - s.sum_loss) * 100.0) / total;
    s.value = out;
    return out;
}

void cmo_batch(CmoState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, cmo_update);
}

}  // namespace qx

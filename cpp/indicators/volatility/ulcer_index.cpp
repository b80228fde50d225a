#include "indicators/volatility/ulcer_index.hpp"

#include <cmath>

#include "core/batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

Result<UlcerIndexState> ulcer_index_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    UlcerIndexState s;
    s.q_cap = checked_add(period, 1);
    s.max_queue.reset(new UlcerIndexState::Entry[static_cast<std::size_t>(s.q_cap)]);
    s.sq_drawdowns = WindowRing<double>(period);
    s.period = period;
    return s;
}

std::optional<double> ulcer_index_update(UlcerIndexState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    const std::uint64_t t = ++s.inputs;
    const std::uint64_t cap = s.q_cap;
    auto at = [&](std::uint64_t i) -> UlcerIndexState::Entry& {
        std::uint64_t k = s.q_front + i;
        if (k >= cap) k -= cap;
        return s.max_queue[k];
    };
    // The newer of two equal values survives.
    while (s.q_len != 0 && at(s.q_len - 1).value <= x) s.q_len -= 1;
    at(s.q_len) = {t, x};
    s.q_len += 1;
    const std::uint64_t oldest = t >= s.period - 1 ? t - (s.period - 1) : 0;
    while (s.max_queue[s.q_front].input < oldest) {
        s.q_front = (s.q_front + 1 == cap) ? 0 : s.q_front + 1;
        s.q_len -= 1;
    }
    if (t < s.period) return std::nullopt;
    const double m = s.max_queue[s.q_front].value;
    const double d = ((x - m) * 100.0) / m;
    const double sq = m == 0.0 ? 0.0 : d * d;
    double gone;
    if (s.sq_drawdowns.push(sq, gone)) s.sq_sum = s.sq_sum - gone;
    s.sq_sum = sq + s.sq_sum;
    if (++s.since_resum == s.period) {
        double acc = -0.0;
        s.sq_drawdowns.for_each([&](double v) { acc = acc + v; });
        s.sq_sum = acc;
        s.since_resum = 0;
    }
    if (!s.sq_drawdowns.full()) return std::nullopt;
    // Cancellation in the running sum can leave it just below zero where the
    // true value is 0: read that as 0 rather than taking a NaN root.
    const double sum = s.sq_sum < 0.0 ? 0.0 : s.sq_sum;
    const double out = std::sqrt(sum / static_cast<double>(s.period));
    s.value = out;
    return out;
}

void ulcer_index_batch(UlcerIndexState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, ulcer_index_update);
}

}  // namespace qx

#include "indicators/moving_averages/evwma.hpp"

#include <vector>

#include "core/batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

Result<EvwmaState> evwma_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    EvwmaState s;
    s.period = period;
    s.pairs = WindowRing<std::pair<double, double>>(period);
    return s;
}

std::optional<double> evwma_update(EvwmaState& s, double price, double volume) {
    std::pair<double, double> old;
    if (s.pairs.push({price, volume}, old)) s.sum_volume = s.sum_volume - old.second;
    s.sum_volume = s.sum_volume + volume;
    const auto volume_of = [](const std::pair<double, double>& p) { return p.second; };
    guard_sums(
        s.pairs, old, std::pair{price, volume}, volume_of,
        [](const auto& r) { return window_sum(r, [](const std::pair<double, double>& p) { return p.second; }); },
        s.sum_volume);
    if (!s.pairs.full()) return std::nullopt;
    const double total = s.sum_volume;
    // No volume in the window (or a running sum drifted to zero or just below):
    // never divide, keep the last value or start at the close.
    if (total <= 0.0) {
        if (s.value) return *s.value;
        s.value = price;
        return price;
    }
    const double prev = s.value ? *s.value : price;
    const double out = (price * volume + (total - volume) * prev) / total;
    // An average that overflow made non-finite would stay so for good: such a
    // candle gives nothing and the average carries on from the last value.
    if (!is_finite(out)) return std::nullopt;
    s.value = out;
    return out;
}

std::optional<double> evwma_update_candle(EvwmaState& s, const Candle& c) {
    return evwma_update(s, c.close, c.volume);
}

}  // namespace qx

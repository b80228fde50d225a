#include "indicators/moving_averages/median_ma.hpp"

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

Result<MedianMaState> median_ma_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    MedianMaState s;
    s.period = period;
    s.window = SortedWindow(static_cast<std::size_t>(period));
    return s;
}

std::optional<double> median_ma_update(MedianMaState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.window.push(x);
    if (!s.window.is_full()) return std::nullopt;
    const std::size_t n = s.window.size();
    const std::size_t h = n / 2;
    if (n % 2 == 1) return s.window.sorted_at(h);
    // Two huge values of one sign must not overflow to infinity.
    return safe_midpoint(s.window.sorted_at(h - 1), s.window.sorted_at(h));
}

void median_ma_batch(MedianMaState& s, std::span<const double> in, std::span<double> out) {
    run_flat([&] { local_batch(s, in, out, inline_step<median_ma_update>); });
}

}  // namespace qx

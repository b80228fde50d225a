#include "indicators/trend/vortex.hpp"

#include <cmath>

#include "core/period.hpp"
#include "core/true_range.hpp"
#include "indicators/trend/routed_batch.hpp"

namespace qx {

Result<VortexState> vortex_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    VortexState s;
    s.window = WindowRing<VortexTriple>(period);
    s.period = period;
    return s;
}

std::optional<std::array<double, 2>> vortex_update(VortexState& s, const Candle& c) {
    const bool had_prev = s.has_prev;
    const double ph = s.prev_high, pl = s.prev_low, pc = s.prev_close;
    s.has_prev = true;
    s.prev_high = c.high;
    s.prev_low = c.low;
    s.prev_close = c.close;
    if (!had_prev) return std::nullopt;
    const VortexTriple t{std::fabs(c.high - pl), std::fabs(c.low - ph), true_range(c.high, c.low, pc)};
    VortexTriple old;
    if (s.window.push(t, old)) {
        s.sum_plus = s.sum_plus - old.plus;
        s.sum_minus = s.sum_minus - old.minus;
        s.sum_tr = s.sum_tr - old.tr;
    }
    s.sum_plus = s.sum_plus + t.plus;
    s.sum_minus = s.sum_minus + t.minus;
    s.sum_tr = s.sum_tr + t.tr;
    guard_sums(
        s.window, old, t, [](const VortexTriple& v) { return magnitude_of(magnitude_of(v.plus, v.minus), v.tr); },
        [](const auto& r) {
            return std::array{window_sum(r, [](const VortexTriple& v) { return v.plus; }),
                              window_sum(r, [](const VortexTriple& v) { return v.minus; }),
                              window_sum(r, [](const VortexTriple& v) { return v.tr; })};
        },
        s.sum_plus, s.sum_minus, s.sum_tr);
    if (!s.window.full()) return std::nullopt;
    std::array<double, 2> r{0.0, 0.0};
    if (s.sum_tr != 0.0) r = {s.sum_plus / s.sum_tr, s.sum_minus / s.sum_tr};
    s.last = r;
    return r;
}

Status vortex_batch(VortexState& s, std::span<const double> high, std::span<const double> low,
                    std::span<const double> close, Rows<2> out) {
    return routed_candle_batch<Columns::HighLowClose, vortex_update>(s,
        ColumnSpans<Columns::HighLowClose>{high, low, close}, out);
}

}  // namespace qx
